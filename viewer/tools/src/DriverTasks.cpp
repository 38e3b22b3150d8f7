/*
 * Installs, removes and detects the GigE, USB and CameraLink drivers by running command-line
 * tools, and notes the outcome in the DriverFlags it was given. Every run goes through m_runner
 * with the same time limit and is logged by logRun. Success is judged differently per driver: USB
 * by the tool's exit and the package listing, GigE by its service at first and by the installer's
 * exit later, CameraLink by a registry value. The install and remove methods wait for their tools,
 * so they belong on a worker thread.
 */
#include "DriverTasks.h"

#include "DriverStandinState.h"
#include "DriverToolRunner.h"
#include "KivFastLoggerPrivate.h"
#include "ThreadPool.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

const char* const DriverTasks::kGigeService = "ZurGEVFilter";
const char* const DriverTasks::kCLRegistryKey = "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\XDMA\\Parameters";

namespace {

const char kClassText[] = "libusb-win32";
const char kDeviceText[] = "ZURRodudu";

QString local8(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes);
}

void logLine(KIVNS::KivFastLoggerPrivate::TextLevel level, const QString& text)
{
    KIVNS::KivFastLoggerPrivate::LogText(level, "Morvane", (QStringLiteral("Driver manager: ") + text).toStdString());
}

// A tool's run as the log tells it: the command, how it ended and, when it
// failed, what it wrote as its error.
void logRun(const QString& program, const QStringList& arguments, const DriverToolRunner::Run& run)
{
    QString command = QDir::toNativeSeparators(program);
    if (!arguments.isEmpty())
        command += QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (run.succeeded()) {
        logLine(KIVNS::KivFastLoggerPrivate::TextInfo, command + QStringLiteral(" ended with 0"));
        return;
    }
    // Tested in this order because each answer depends on the one before: a tool that never
    // started cannot time out, and an exit code means something only for a run that finished.
    QString how = !run.started   ? QStringLiteral(" did not start")
                  : !run.finished ? QStringLiteral(" did not end in time and was stopped")
                                  : QStringLiteral(" ended with %1").arg(run.exitCode);
    const QString error = local8(run.error).trimmed();
    if (!error.isEmpty())
        how += QStringLiteral(": ") + error;
    logLine(KIVNS::KivFastLoggerPrivate::TextWarning, command + how);
}

} // namespace

DriverTasks::DriverTasks(std::shared_ptr<DriverToolRunner> runner, QString programDir, DriverFlags& flags)
    : m_runner(std::move(runner)), m_dir(std::move(programDir)), m_flags(flags)
{
}

QString DriverTasks::pnpUtil() const
{
    return m_dir + "/pnputil.exe";
}

QString DriverTasks::devcon() const
{
    return m_dir + "/Drivers/U3V/devcon.exe";
}

QString DriverTasks::u3vInf() const
{
    return m_dir + "/Drivers/U3V/U3VTLZUR.inf";
}

QString DriverTasks::gigeInstaller(bool windows10) const
{
    return m_dir + (windows10 ? "/Drivers/GEV/amd64/Win10/ZurGEVFilterInstall.exe"
                              : "/Drivers/GEV/amd64/Win7_8/ZurGEVFilterInstall.exe");
}

QString DriverTasks::clInstallScript() const
{
    return m_dir + "/Drivers/CLDMA/Win10_x64/InstallCLDMADrv.bat";
}

QString DriverTasks::clUninstallScript() const
{
    return m_dir + "/Drivers/CLDMA/Win10_x64/UnInstallCLDMADrv.bat";
}

// Windows 11 also carries version 10.0 and so gets the Win10 installer; other versions get the
// Win7_8 one.
bool DriverTasks::isWindows10() const
{
    const auto [major, minor] = m_runner->windowsVersion();
    return major == 10 && minor == 0;
}

bool DriverTasks::isCLDriverInstalled() const
{
    return m_runner->hasRegistryValue(QString::fromLatin1(kCLRegistryKey), QStringLiteral("MSG_MODE"));
}

bool DriverTasks::isGigeDriverInstalled() const
{
    return m_runner->isServiceInstalled(QString::fromLatin1(kGigeService));
}

// The target lies in the program directory, not in the working directory of the process. An old
// target is removed first because QFile::copy does not overwrite. The source must therefore never
// be the target itself.
bool DriverTasks::copyToCurrentDir(const QString& source, const QString& fileName) const
{
    const QString target = m_dir + QDir::separator() + fileName;
    if (QFile::exists(target))
        QFile::remove(target);
    if (QFile::exists(source) && QFile::copy(source, target))
        return true;
    logLine(KIVNS::KivFastLoggerPrivate::TextWarning,
            QStringLiteral("%1 not copied to %2")
                .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target)));
    return false;
}

// The output is handed over even when the run failed, so callers have to look at the returned
// value first. Pass null when the output is not needed.
bool DriverTasks::runCommand(const QString& program, const QStringList& arguments, QByteArray* output) const
{
    const DriverToolRunner::Run run = m_runner->run(program, arguments, kToolTimeoutMs);
    if (output)
        *output = run.output;
    logRun(program, arguments, run);
    return run.succeeded();
}

// Relies on the line order of the listing: published name, then provider, then class. Each line
// before the provider is kept as the possible name, and the line after it has to contain the class
// text. Only the first package of the provider is judged. The name is also written when nothing
// matches, so it counts only if the result is true.
bool DriverTasks::findDriverPackage(const QString& provider, const QString& classText, QString* publishedName) const
{
    QByteArray output;
    if (!runCommand(pnpUtil(), {"/e"}, &output))
        return false;
    const QStringList lines = local8(output).split(QLatin1Char('\n'));
    QString name;
    bool found = false;
    for (const QString& line : lines) {
        if (found) {
            if (!line.contains(classText))
                found = false;
            break;
        }
        if (line.contains(provider))
            found = true;
        else
            name = line;
    }
    // Cuts away the label before the name: "Published name : oem12.inf" has its first o in
    // oem12.inf, which is what remains. The carriage return left by the split is removed below.
    const int o = name.indexOf(QLatin1Char('o'));
    if (o >= 0)
        name = name.mid(o);
    name.remove(QLatin1Char('\n'));
    name.remove(QLatin1Char('\r'));
    if (publishedName)
        *publishedName = name;
    return found;
}

bool DriverTasks::findU3VPackage(QString* publishedName) const
{
    return findDriverPackage(QString::fromLatin1(DriverStandinState::kU3VProvider), QString::fromLatin1(kClassText),
                             publishedName);
}

// Reports pnputil's result alone; the rescan follows even after a failure and does not affect it.
bool DriverTasks::installInfPackage(const QString& infPath) const
{
    const bool ok = runCommand(pnpUtil(), {"-i", "-a", infPath}, nullptr);
    devconRescan();
    return ok;
}

void DriverTasks::devconRescan() const
{
    runCommand(devcon(), {"rescan"}, nullptr);
}

// Only ever raises the flag: a missing package or a failed listing leaves the former value.
void DriverTasks::usbDetect()
{
    if (findU3VPackage(nullptr))
        m_flags.usbInstalled = true;
}

void DriverTasks::usbInstall(ThreadPool& pool)
{
    if (findU3VPackage(nullptr))
        return;
    // The exit status gives a first answer, and the queued detection can still raise the flag if
    // the package is listed despite a failed exit.
    m_flags.usbInstalled = installInfPackage(u3vInf());
    pool.enqueue([this] { usbDetect(); });
}

// Deletes the package first, then removes the matching devices one by one. If the delete fails,
// the devices and the flag stay as they are. The rescan at the end runs in both cases.
void DriverTasks::usbRemove()
{
    QString published;
    if (!findU3VPackage(&published))
        return;
    // A forced delete only ever names a package of the store, never a line
    // that happened to stand before the provider.
    static const QRegularExpression kPublished(QStringLiteral("^oem[0-9]+\\.inf$"));
    if (!kPublished.match(published).hasMatch()) {
        logLine(KIVNS::KivFastLoggerPrivate::TextWarning,
                QStringLiteral("the USB3 Vision driver is not removed: \"%1\" names no driver package of the store")
                    .arg(published));
        return;
    }
    const auto [major, minor] = m_runner->windowsVersion();
    // For oem12.inf, version 6.1 gets "-f -d oem12.inf" and other versions get "/delete-driver
    // oem12.inf /force".
    const QStringList remove = major == 6 && minor == 1 ? QStringList{"-f", "-d", published}
                                                        : QStringList{"/delete-driver", published, "/force"};
    if (runCommand(pnpUtil(), remove, nullptr)) {
        QByteArray output;
        if (runCommand(devcon(), {"find", "USB*"}, &output)) {
            const QStringList devices = local8(output).split(QLatin1Char('\n')).filter(QLatin1String(kDeviceText));
            for (const QString& line : devices) {
                // devcon prints the instance id, a colon and the description, so the part before
                // the first colon is the id.
                const QString id = line.section(QLatin1Char(':'), 0, 0).trimmed();
                // The whole instance id names exactly one device; wildcards
                // would let the tool's output pick many.
                if (id.isEmpty() || id.contains(QLatin1Char('*')) || id.contains(QLatin1Char('?'))
                    || id.contains(QLatin1Char(' '))) {
                    logLine(KIVNS::KivFastLoggerPrivate::TextWarning,
                            QStringLiteral("\"%1\" is not removed: it names no single device").arg(line.trimmed()));
                    continue;
                }
                // The @ makes devcon take the text as an instance id, and /r allows a restart if
                // the removal needs one. The result is only logged, so one failing device does not
                // keep the others from being tried.
                runCommand(devcon(), {"/r", "remove", QLatin1Char('@') + id}, nullptr);
            }
        }
        // Only now: a row redrawn while the devices were still going would
        // offer Install in the middle of the removal.
        m_flags.usbInstalled = false;
    }
    devconRescan();
}

void DriverTasks::gigeInstall(bool windows10)
{
    m_flags.gigeInstalled = runCommand(gigeInstaller(windows10), {"/Install", "/hide"}, nullptr);
}

// The package cleanup runs only after a successful uninstall. Its own result is logged but does
// not keep the flag from being cleared.
void DriverTasks::gigeUninstall(bool windows10)
{
    if (!runCommand(gigeInstaller(windows10), {"/Uninstall", "/hide"}, nullptr))
        return;
    runCommand(gigeInstaller(windows10), {"/DelOemInf"}, nullptr);
    m_flags.gigeInstalled = false;
}

void DriverTasks::runScript(const QString& script)
{
    logRun(script, {}, m_runner->run(script, {}, kToolTimeoutMs));
    // The registry says what the script did, whatever it answered.
    m_flags.clInstalled = isCLDriverInstalled();
}

void DriverTasks::clInstall()
{
    runScript(clInstallScript());
}

void DriverTasks::clUninstall()
{
    runScript(clUninstallScript());
}
