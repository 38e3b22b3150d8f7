/*
 * Runs the driver manager's tasks against canned tool output and compares the commands they send,
 * the order of those commands and the installed flags they leave behind. A typical test plans
 * answers in a FakeToolRunner, calls a DriverTasks method, then reads the recorded calls or the
 * DriverFlags that the test and the tasks share. The tasks get their runner at construction, so a
 * test that swaps the runner builds new tasks with it. The last test leaves the fake aside and
 * starts real programs through ProcessToolRunner.
 */
#include "DriverTasks.h"
#include "FakeToolRunner.h"
#include "KivFastLoggerPrivate.h"
#include "ProcessToolRunner.h"
#include "ThreadPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two packages, of which only the second has both the wanted provider and the libusb-win32 class,
// so a search that stops at the first entry would give oem3.inf instead of oem7.inf. The lines end
// in CR LF, and neither character may stay on the name that is read.
const char kListing[] = "Microsoft PnP Utility\r\n\r\n"
                        "Published name :            oem3.inf\r\n"
                        "Driver package provider :   Other\r\n"
                        "Class :                     Network adapters\r\n\r\n"
                        "Published name :            oem7.inf\r\n"
                        "Driver package provider :   https://kiv.example.com\r\n"
                        "Class :                     libusb-win32 devices\r\n\r\n";

// Only the second line is a camera that can be removed. The hub lacks the ZURRodudu name, the
// third line's id is a pattern and the fourth has no id; the log test expects a warning for each
// of the last two.
const char kDevices[] =
    "USB\\ROOT_HUB30\\4&2A5C6C0&0&0                    : USB Root Hub (USB 3.0)\n"
    "USB\\VID_2B6A&PID_0101\\6&1F2E3D4C&0&1            : ZURRodudu USB3 Vision Camera\n"
    "USB\\VID_2B6A&PID_*                               : ZURRodudu pattern\n"
    "                                                  : ZURRodudu without id\n"
    "2 matching device(s) found.\n";

class DriverTasksTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeToolRunner> runner = std::make_shared<FakeToolRunner>();
    DriverFlags flags;
    // Declared last because its initializer uses runner and flags, and members are built in the
    // order of their declaration.
    DriverTasks tasks{runner, "/opt/morvane", flags};
};

TEST_F(DriverTasksTest, PackageSearchReadsTheListing)
{
    // The expected name stands apart from the result: a search may fail and still write a name, as
    // the "wrong class" case does.
    struct Case {
        const char* name;
        const char* listing;
        int exitCode;
        bool found;
        const char* published;
    };
    // The expected names fit a cut at the first small o of the line before the provider, or of the
    // last line if no provider is found: "last: something" gives "omething", and text that ends
    // with a line feed gives an empty name. A line without that letter, such as the one with
    // XYZ.INF, comes back whole.
    const Case cases[] = {
        {"listed", kListing, 0, true, "oem7.inf"},
        {"wrong class", "Published name : oem5.inf\nDriver package provider : https://kiv.example.com\nClass : Other\n",
         0, false, "oem5.inf"},
        {"no provider, ends with a line feed", "Published name : oem5.inf\nProvider : Other\n", 0, false, ""},
        {"no provider, last line kept", "Published name : oem5.inf\nlast: something", 0, false, "omething"},
        {"provider first", "https://kiv.example.com\nlibusb-win32\n", 0, true, ""},
        {"provider last", "Published name : oem9.inf\nhttps://kiv.example.com", 0, true, "oem9.inf"},
        {"no o in the name", "Published name : XYZ.INF\r\nhttps://kiv.example.com\nlibusb-win32 devices\n", 0, true,
         "Published name : XYZ.INF"},
        {"tool failed", kListing, 1, false, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner->answer("pnputil.exe /e", FakeToolRunner::output(c.listing, c.exitCode));
        // Set anew for each case, so that the failed tool run can show that the name is not
        // written when the exit code is 1.
        QString published = "untouched";
        EXPECT_EQ(tasks.findDriverPackage("https://kiv.example.com", "libusb-win32", &published), c.found);
        EXPECT_EQ(published, c.published);
    }
    // The recorded calls hold only the file name, so the folder given to the tasks is checked
    // through programs().
    EXPECT_EQ(runner->programs().front(), "/opt/morvane/pnputil.exe");
}

TEST_F(DriverTasksTest, UsbRemovalDeletesThePackageAndTheCameras)
{
    // The calls are compared as a whole list, so a missing, extra or misplaced command fails the
    // case.
    struct Case {
        const char* name;
        std::pair<int, int> version;
        const char* listing;
        std::vector<QString> calls;
        bool installedAfter;
    };
    // The camera's instance id goes to devcon with a leading @, and the rescan comes after the
    // removal.
    const std::vector<QString> removal = {"devcon.exe find USB*", "devcon.exe /r remove @USB\\VID_2B6A&PID_0101\\6&1F2E3D4C&0&1",
                                          "devcon.exe rescan"};
    auto with = [&](QString del) {
        std::vector<QString> v = {"pnputil.exe /e", del};
        v.insert(v.end(), removal.begin(), removal.end());
        return v;
    };
    // Version 6.1 gets the -f -d switches, 6.2 and 10.0 get /delete-driver. When the listing gives
    // no name of the form oem7.inf for the provider, the task ends after the listing and the flag
    // stays set.
    const Case cases[] = {
        {"windows 10", {10, 0}, kListing, with("pnputil.exe /delete-driver oem7.inf /force"), false},
        {"windows 6.1", {6, 1}, kListing, with("pnputil.exe -f -d oem7.inf"), false},
        {"windows 6.2", {6, 2}, kListing, with("pnputil.exe /delete-driver oem7.inf /force"), false},
        {"not listed", {10, 0}, "Published name : oem3.inf\n", {"pnputil.exe /e"}, true},
        {"not a store name", {10, 0}, "Published name : C:\\Windows\\inf\\usb.inf\nhttps://kiv.example.com\nlibusb-win32\n",
         {"pnputil.exe /e"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh runner starts with an empty record; without it the calls of earlier cases would
        // be compared too.
        runner = std::make_shared<FakeToolRunner>();
        runner->answer("devcon.exe find USB*", FakeToolRunner::output(kDevices));
        runner->answer("pnputil.exe /e", FakeToolRunner::output(c.listing));
        runner->version = c.version;
        DriverTasks t(runner, "/opt/morvane", flags);
        // Set before each removal, so a false afterwards can only come from the removal itself.
        flags.usbInstalled = true;
        t.usbRemove();
        EXPECT_EQ(runner->calls(), c.calls);
        EXPECT_EQ(flags.usbInstalled, c.installedAfter);
    }
    // A failed delete keeps the flag and still rescans.
    runner = std::make_shared<FakeToolRunner>();
    runner->answer("pnputil.exe /e", FakeToolRunner::output(kListing));
    runner->answer("pnputil.exe /delete-driver oem7.inf /force", FakeToolRunner::output("", 5));
    DriverTasks failing(runner, "/opt/morvane", flags);
    flags.usbInstalled = true;
    failing.usbRemove();
    // With exit code 5 from the delete, neither find nor remove is run: the cameras are left alone
    // while their package is still there.
    EXPECT_EQ(runner->calls(), std::vector<QString>({"pnputil.exe /e", "pnputil.exe /delete-driver oem7.inf /force",
                                                     "devcon.exe rescan"}));
    EXPECT_TRUE(flags.usbInstalled);
    // devcon is started from the Drivers/U3V folder, unlike pnputil, which lies directly in the
    // program folder.
    EXPECT_EQ(runner->programs().back(), "/opt/morvane/Drivers/U3V/devcon.exe");
}

// What the tools did goes to the program's log, not to the standard error:
// each run with how it ended, a failure as a warning with the tool's error
// text, and what the removal left alone with why.
TEST_F(DriverTasksTest, TheToolRunsAreLoggedAtTheirLevel)
{
    std::vector<std::string> lines;
    // Records of other modules are dropped, since the lines are compared as an exact list. The
    // hook writes to a local vector and so has to be cleared before the test returns.
    KIVNS::KivFastLoggerPrivate::SetCaptureHook([&lines](const KIVNS::KivLogRecord& record) {
        if (record.module == "Morvane")
            lines.push_back(record.tag + ' ' + record.function);
    });
    runner->answer("pnputil.exe /e", FakeToolRunner::output(kListing));
    runner->answer("devcon.exe find USB*", FakeToolRunner::output(kDevices));
    // The error text ends in CR LF, which the expected log line no longer has.
    DriverToolRunner::Run refused = FakeToolRunner::output("", 5);
    refused.error = "Access is denied.\r\n";
    runner->answer("devcon.exe /r remove @USB\\VID_2B6A&PID_0101\\6&1F2E3D4C&0&1", refused);
    // A run that started but did not finish is logged as stopped, whatever its exit code: here
    // that code is 0.
    DriverToolRunner::Run late = FakeToolRunner::output("");
    late.finished = false;
    runner->answer("devcon.exe rescan", late);
    runner->version = {10, 0};
    tasks.usbRemove();
    // The second removal gets a listing without a store name. Since "Published name : usb.inf" has
    // no small o, the warning quotes the whole line, and no further tool is run.
    runner->answer("pnputil.exe /e",
                   FakeToolRunner::output("Published name : usb.inf\nhttps://kiv.example.com\nlibusb-win32\n"));
    tasks.usbRemove();
    KIVNS::KivFastLoggerPrivate::SetCaptureHook({});

    const std::vector<std::string> expected = {
        "INFO Driver manager: /opt/morvane/pnputil.exe /e ended with 0",
        "INFO Driver manager: /opt/morvane/pnputil.exe /delete-driver oem7.inf /force ended with 0",
        "INFO Driver manager: /opt/morvane/Drivers/U3V/devcon.exe find USB* ended with 0",
        "WARN Driver manager: /opt/morvane/Drivers/U3V/devcon.exe /r remove @USB\\VID_2B6A&PID_0101\\6&1F2E3D4C&0&1 "
        "ended with 5: Access is denied.",
        "WARN Driver manager: \"USB\\VID_2B6A&PID_*                               : ZURRodudu pattern\" is not "
        "removed: it names no single device",
        "WARN Driver manager: \": ZURRodudu without id\" is not removed: it names no single device",
        "WARN Driver manager: /opt/morvane/Drivers/U3V/devcon.exe rescan did not end in time and was stopped",
        "INFO Driver manager: /opt/morvane/pnputil.exe /e ended with 0",
        "WARN Driver manager: the USB3 Vision driver is not removed: \"Published name : usb.inf\" names no driver "
        "package of the store",
    };
    EXPECT_EQ(lines, expected);
}

// Each pool lives in a block of its own that ends before the checks, which rely on the queued work
// being done by then.
TEST_F(DriverTasksTest, UsbInstallSkipsAnInstalledPackageAndDetectsAfterwards)
{
    {
        ThreadPool pool(1);
        runner->answer("pnputil.exe /e", FakeToolRunner::output(kListing));
        tasks.usbInstall(pool);
    }
    EXPECT_EQ(runner->calls(), std::vector<QString>({"pnputil.exe /e"}));
    // Finding the package already there only skips the install; this path does not set the flag.
    EXPECT_FALSE(flags.usbInstalled);

    runner = std::make_shared<FakeToolRunner>();
    DriverTasks t(runner, "/opt/morvane", flags);
    runner->answer("pnputil.exe /e", FakeToolRunner::output("nothing\n"));
    // Makes the install take effect: the first listing has no package, and the one after the -i -a
    // call does. The last pnputil.exe /e in the expected calls is that second look, after which
    // the flag is set.
    runner->onRun = [this](const QString& call) {
        if (call.startsWith("pnputil.exe -i -a"))
            runner->answer("pnputil.exe /e", FakeToolRunner::output(kListing));
    };
    {
        ThreadPool pool(1);
        t.usbInstall(pool);
    }
    EXPECT_EQ(runner->calls(),
              std::vector<QString>({"pnputil.exe /e", "pnputil.exe -i -a /opt/morvane/Drivers/U3V/U3VTLZUR.inf",
                                    "devcon.exe rescan", "pnputil.exe /e"}));
    EXPECT_TRUE(flags.usbInstalled);
}

TEST_F(DriverTasksTest, GigeAndCameraLinkTasksFollowWhatTheToolsDid)
{
    const QString installer = "/opt/morvane/Drivers/GEV/amd64/Win7_8/ZurGEVFilterInstall.exe";
    EXPECT_EQ(tasks.gigeInstaller(false), installer);
    // Exit code 3 means the install did not succeed, so the flag has to stay false until the next
    // attempt returns 0.
    runner->answer("ZurGEVFilterInstall.exe /Install /hide", FakeToolRunner::output("", 3));
    tasks.gigeInstall(false);
    EXPECT_FALSE(flags.gigeInstalled);
    runner->answer("ZurGEVFilterInstall.exe /Install /hide", FakeToolRunner::output(""));
    tasks.gigeInstall(false);
    EXPECT_TRUE(flags.gigeInstalled);

    // The clean-up's failure does not keep the driver marked installed.
    runner->answer("ZurGEVFilterInstall.exe /DelOemInf", FakeToolRunner::output("", 1));
    runner->answer("ZurGEVFilterInstall.exe /Uninstall /hide", FakeToolRunner::output("", 1));
    tasks.gigeUninstall(false);
    EXPECT_TRUE(flags.gigeInstalled);
    // The clean-up is still planned to fail with 1 here, so the flag follows the result of
    // /Uninstall alone.
    runner->answer("ZurGEVFilterInstall.exe /Uninstall /hide", FakeToolRunner::output(""));
    tasks.gigeUninstall(false);
    EXPECT_FALSE(flags.gigeInstalled);
    for (const QString& program : runner->programs())
        EXPECT_EQ(program, installer);

    // The CameraLink scripts are judged by the registry afterwards: two
    // installs in a row leave the driver installed, a failing one changes nothing.
    runner->registryValue = true;
    tasks.clInstall();
    tasks.clInstall();
    EXPECT_TRUE(flags.clInstalled);
    runner->answer("UnInstallCLDMADrv.bat", FakeToolRunner::output("", 1));
    tasks.clUninstall();
    EXPECT_TRUE(flags.clInstalled);
    // The script still fails with 1; only the registry answer has changed, and that alone clears
    // the flag.
    runner->registryValue = false;
    tasks.clUninstall();
    EXPECT_FALSE(flags.clInstalled);
}

TEST_F(DriverTasksTest, WindowsVersionAndProbes)
{
    // Only 10.0 counts as Windows 10: 6.3 is too low, and 10.1 is refused as well because the
    // minor number has to match.
    for (auto [version, win10] : std::vector<std::pair<std::pair<int, int>, bool>>{
             {{10, 0}, true}, {{6, 3}, false}, {{6, 1}, false}, {{10, 1}, false}}) {
        runner->version = version;
        EXPECT_EQ(tasks.isWindows10(), win10);
    }
    // Only the service answer is switched on, and the registry answer keeps its false. The GigE
    // probe turns true and the CameraLink probe does not, so the two are told apart.
    runner->serviceInstalled = true;
    EXPECT_TRUE(tasks.isGigeDriverInstalled());
    EXPECT_FALSE(tasks.isCLDriverInstalled());
}

TEST(ProcessToolRunner, StartsOnlyNamedFilesAndStopsLateTools)
{
    ProcessToolRunner runner;
    // A bare name is refused even where the system could find sh on its search path; a full path
    // to a file that does not exist does not start either.
    EXPECT_FALSE(runner.run("sh", {"-c", "exit 0"}, 1000).started);
    EXPECT_FALSE(runner.run("/no/such/tool", {}, 1000).started);

    const DriverToolRunner::Run echo = runner.run("/bin/echo", {"a;b", "$HOME"}, 60000);
    EXPECT_TRUE(echo.succeeded());
    // Arguments reach the tool as they are: no shell reads them.
    EXPECT_EQ(echo.output, "a;b $HOME\n");

    // This tool starts and ends normally, but its nonzero exit code keeps the run from counting as
    // a success.
    EXPECT_FALSE(runner.run("/bin/false", {}, 60000).succeeded());

    // The run has a limit of 3 seconds and the tool would sleep for 120, so returning in under 60
    // shows that run() did not wait for the tool's own end.
    const auto start = std::chrono::steady_clock::now();
    // Room for a busy machine to start the tool; it is stopped long before
    // it would end by itself.
    const DriverToolRunner::Run late = runner.run("/bin/sleep", {"120"}, 3000);
    EXPECT_TRUE(late.started);
    EXPECT_FALSE(late.finished);
    EXPECT_FALSE(late.succeeded());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

} // namespace
