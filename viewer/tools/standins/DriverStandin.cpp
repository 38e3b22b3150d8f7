// Stand-in for the Windows driver tools the driver manager runs: the PnP
// utility, devcon, the GigE filter installer and the CameraLink scripts. One
// program, copied under each tool's name; it answers as the real tool does
// on the commands the driver manager gives and keeps the driver state in the
// settings file.
#include "DriverStandinState.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

const char kServiceName[] = "ZurGEVFilter";
const char kCLKey[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\XDMA\\Parameters";
const char kCameraInstance[] = "USB\\VID_2B6A&PID_0101\\6&1F2E3D4C&0&1";
// The Windows code of a full disk.
constexpr int kDiskFull = 112;

// The tools share this one buffered stream; main flushes it before it reports a failed write on
// stderr.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Lists, adds or deletes a driver package, the last in an older and a newer spelling. Arguments
// are matched by exact count and position, so an extra or misplaced one ends at "Invalid command
// line."
int pnputil(const QStringList& args, DriverStandinState& state)
{
    out() << "Microsoft PnP Utility\n\n";
    if (args == QStringList{"/e"}) {
        out() << "Published name :            oem3.inf\n"
                 "Driver package provider :   Generic Network Vendor\n"
                 "Class :                     Network adapters\n"
                 "Driver version and date :   06/21/2006 10.0.19041.1\n"
                 "Signer name :               Microsoft Windows\n\n";
        // The second entry is printed only while a package is stored, so after a delete the list
        // holds oem3.inf alone.
        const QString published = state.u3vPackage();
        if (!published.isEmpty())
            out() << "Published name :            " << published << "\n"
                  << "Driver package provider :   " << DriverStandinState::kU3VProvider << "\n"
                  << "Class :                     libusb-win32 devices\n"
                  << "Driver version and date :   01/15/2019 1.2.6.0\n"
                  << "Signer name :               Kiv Vision\n\n";
        return 0;
    }
    if (args.size() == 3 && args[0] == "-i" && args[1] == "-a") {
        // The inf must exist as a file, but its content is not read: whichever file is named, the
        // package becomes oem7.inf and the one camera instance replaces the stored device list.
        if (!QFileInfo(args[2]).isFile()) {
            out() << "Adding the driver package failed : The system cannot find the file specified.\n";
            return 2;
        }
        state.setU3VPackage(QStringLiteral("oem7.inf"));
        state.setU3VDevices({QString::fromLatin1(kCameraInstance)});
        out() << "Processing inf :            " << QFileInfo(args[2]).fileName() << "\n"
              << "Successfully installed the driver on a device on the system.\n"
              << "Driver package added successfully.\nPublished name : oem7.inf\n";
        return 0;
    }
    QString name;
    if (args.size() == 3 && args[0] == "-f" && args[1] == "-d")
        name = args[2];
    else if (args.size() == 3 && args[0] == "/delete-driver" && args[2] == "/force")
        name = args[1];
    else {
        out() << "Invalid command line.\n";
        return 87;
    }
    // Only the stored package can be deleted: while oem7.inf is stored, a request for oem3.inf
    // returns 2 although /e lists it. The isEmpty test keeps an empty argument from matching when
    // no package is stored.
    if (name.isEmpty() || name != state.u3vPackage()) {
        out() << "Failed to delete driver package: The system cannot find the file specified.\n";
        return 2;
    }
    // The device list is left alone; the camera instance goes only through devcon's remove.
    state.setU3VPackage(QString());
    out() << "Driver package deleted successfully.\n";
    return 0;
}

int devcon(const QStringList& args, DriverStandinState& state)
{
    if (args == QStringList{"rescan"}) {
        out() << "Scanning for new hardware.\nScanning completed.\n";
        return 0;
    }
    if (args == QStringList{"find", "USB*"}) {
        const QStringList devices = state.u3vDevices();
        out() << "USB\\ROOT_HUB30\\4&2A5C6C0&0&0                               : USB Root Hub (USB 3.0)\n";
        // The root hub above is printed even with no camera stored, hence the + 1 in the total:
        // one stored camera gives 2 matching devices.
        for (const QString& id : devices)
            out() << id << "                       : ZURRodudu USB3 Vision Camera\n";
        out() << devices.size() + 1 << " matching device(s) found.\n";
        return 0;
    }
    if (args.size() == 3 && args[0] == "/r" && args[1] == "remove" && args[2].startsWith('@')) {
        QStringList devices = state.u3vDevices();
        // The instance id follows an '@', which mid(1) strips; the rest must equal a stored id
        // exactly. A count of 0 means it is not stored, and the state is then left unwritten.
        if (devices.removeAll(args[2].mid(1)) == 0) {
            out() << "No devices were removed.\n";
            return 1;
        }
        state.setU3VDevices(devices);
        out() << args[2].mid(1) << "                       : Removed\n1 device(s) were removed.\n";
        return 0;
    }
    out() << "devcon failed.\n";
    return 2;
}

// Installing again over an installed service still returns 0, while uninstalling an absent one
// returns 1.
int gevInstaller(const QStringList& args, DriverStandinState& state)
{
    const bool installed = state.isServiceInstalled(kServiceName);
    if (args == QStringList{"/Install", "/hide"}) {
        state.setServiceInstalled(kServiceName, true);
        return 0;
    }
    if (args == QStringList{"/Uninstall", "/hide"}) {
        if (!installed)
            return 1;
        state.setServiceInstalled(kServiceName, false);
        return 0;
    }
    // Succeeds without changing the state.
    if (args == QStringList{"/DelOemInf"})
        return 0;
    return 87;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The name the program was started under picks the tool, compared with its extension and case:
    // "devcon.exe" matches, "Devcon.exe" does not.
    const QString tool = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    QStringList args = app.arguments();
    // The first entry is the program itself; the tools compare the whole list, so no command would
    // match with it left in.
    args.removeFirst();
    DriverStandinState state;
    int result = 87;
    if (tool == "pnputil.exe")
        result = pnputil(args, state);
    else if (tool == "devcon.exe")
        result = devcon(args, state);
    else if (tool == "ZurGEVFilterInstall.exe")
        result = gevInstaller(args, state);
    else if (tool == "InstallCLDMADrv.bat" || tool == "UnInstallCLDMADrv.bat") {
        // Both scripts write the same value, true for the install name and false for the other;
        // their arguments are ignored.
        state.setRegistryValue(kCLKey, "MSG_MODE", tool == "InstallCLDMADrv.bat");
        result = 0;
    } else {
        std::fprintf(stderr, "unknown driver tool\n");
    }
    out().flush();
    // Checked after the tool has made its changes, so a failed write overrides even a result of 0.
    if (!state.writeFailure().isEmpty()) {
        // What the tool did is not remembered: it failed, as on a full disk.
        std::fprintf(stderr, "the driver state cannot be written: %s\n", qPrintable(state.writeFailure()));
        return kDiskFull;
    }
    return result;
}
