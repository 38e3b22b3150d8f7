#include "CNoticePopup.h"
#include "CSkinnedWindow.h"
#include "DeviceLogic.h"
#include "DriverInstallDialog.h"
#include "DriverInstallWidget.h"
#include "DriverStandinState.h"
#include "FakeToolRunner.h"
#include "FullFolder.h"
#include "SwitchButton.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <cstdlib>

namespace {

using KIVNS::CNoticePopup;

class DriverInstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("KIV_DEVICELOGIC_SETTINGS", dir.file("DeviceLogic.ini").c_str(), 1);
        ASSERT_EQ(DeviceLogic::Init(), DeviceLogic::DL_OK);
        // Takes the place of the popup's user: each box is kept as "title|text|first button" and
        // answered with 0, so a test can compare it as one string.
        CNoticePopup::setTestHook([this](CNoticePopup& box) {
            notices.push_back(box.title() + "|" + box.text() + "|" + box.buttonText(0));
            return 0;
        });
        programDir = QString::fromStdString(dir.path());
    }
    void TearDown() override
    {
        // The hook captures this fixture and must not outlive it.
        CNoticePopup::setTestHook(nullptr);
        DeviceLogic::UnInit();
    }
    // Creates the folders on the way first. The content does not matter to the tests with the fake
    // runner, which only need the file to exist.
    void placeDriverFile(const QString& relative)
    {
        QDir().mkpath(QFileInfo(programDir + "/" + relative).path());
        kivtest::writeFileBytes((programDir + "/" + relative).toStdString(), "tool");
    }
    template <class T>
    static T* child(QWidget& w, const QString& name)
    {
        return w.findChild<T*>(name);
    }
    // Polls a condition while handling events, since a finished task changes a row only when its
    // event is processed. Sleeping here instead would leave the row as it was. Gives false after
    // ms milliseconds.
    static bool waitFor(const std::function<bool()>& done, int ms = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    // "<status>/<button text>/<button enabled>/<switch on>/<switch enabled>" of a row.
    static QString row(QWidget& w, const char* prefix)
    {
        // The prefix fills the object names: "USB" gives btnUSBInstall, btnUSBEnable and
        // lbUSBStatus.
        auto* install = child<QPushButton>(w, QString("btn%1Install").arg(prefix));
        auto* sw = child<SwitchButton>(w, QString("btn%1Enable").arg(prefix));
        return child<QLabel>(w, QString("lb%1Status").arg(prefix))->text() + "/" + install->text() + "/"
               + (install->isEnabled() ? "on" : "off") + "/" + (sw->isSwitchOn() ? "on" : "off") + "/"
               + (sw->isEnabled() ? "on" : "off");
    }

    kivtest::TempDir dir;
    QString programDir;
    std::vector<QString> notices;
    // Shared with the widget, so a test can change the answers after the widget is built.
    std::shared_ptr<FakeToolRunner> runner = std::make_shared<FakeToolRunner>();
};

TEST_F(DriverInstallTest, RowsShowInstalledStateUseAndSwitches)
{
    struct Case {
        const char* name;
        std::vector<std::string> cameras;
        bool card;
        uint64_t layers;
        bool gigeService;
        const char* gige;
        const char* usb;
        const char* cl;
        const char* cxp;
    };
    // In the second case 0xF turns all four switches on, while the open camera and card lock both
    // button and switch in the Gige and CL rows. The CoaxPress button is off in every case. In the
    // third, 0x8000 alone turns no switch on.
    const Case cases[] = {
        {"nothing open", {}, false, 0, false, "UnInstalled/Install/on/off/on", "UnInstalled/Install/on/off/on",
         "UnInstalled/Install/on/off/on", "UnInstalled/Install/off/off/on"},
        {"simulated camera, card, all layers", {"Sim3D-0001"}, true, 0xF, true, "Installed/UnInstall/off/on/off",
         "UnInstalled/Install/on/on/on", "UnInstalled/Install/off/on/off", "UnInstalled/Install/off/on/on"},
        {"only the written CameraLink bit", {}, false, 0x8000, false, "UnInstalled/Install/on/off/on",
         "UnInstalled/Install/on/off/on", "UnInstalled/Install/on/off/on", "UnInstalled/Install/off/off/on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& id : c.cameras) {
            ASSERT_EQ(DeviceLogic::OpenCamera(id), DeviceLogic::DL_OK);
        }
        if (c.card) {
            ASSERT_EQ(DeviceLogic::OpenCard("SimCL-0"), DeviceLogic::DL_OK);
        }
        ASSERT_EQ(DeviceLogic::SetTLTypeList(c.layers), DeviceLogic::DL_OK);
        // Set before the widget is built, because the rows are read right after construction
        // without handling any events.
        runner->serviceInstalled = c.gigeService;
        {
            DriverInstallWidget w(runner, programDir, nullptr);
            EXPECT_EQ(row(w, "Gige"), c.gige);
            EXPECT_EQ(row(w, "USB"), c.usb);
            EXPECT_EQ(row(w, "CL"), c.cl);
            EXPECT_EQ(row(w, "CoaxPress"), c.cxp);
        }
        // Devices stay open across cases otherwise, and would lock rows in the next one. The
        // widget is already gone by now.
        for (const std::string& id : c.cameras)
            DeviceLogic::CloseCamera(id);
        if (c.card)
            DeviceLogic::CloseCard("SimCL-0");
    }
}

TEST_F(DriverInstallTest, SwitchesWriteTheirOwnBitOnly)
{
    // Starts at 0x12: the USB bit 0x2, and 0x10, which belongs to none of the four switches and
    // must survive each click.
    ASSERT_EQ(DeviceLogic::SetTLTypeList(0x10 | 0x2), DeviceLogic::DL_OK);
    {
        DriverInstallWidget w(runner, programDir, nullptr);
        child<SwitchButton>(w, "btnCLEnable")->click();
        // 0x12 plus 0x8000 for CL.
        EXPECT_EQ(DeviceLogic::GetTLTypeList(), 0x8012u);
        child<SwitchButton>(w, "btnUSBEnable")->click();
        // USB was on, so its click clears 0x2: 0x8012 becomes 0x8010.
        EXPECT_EQ(DeviceLogic::GetTLTypeList(), 0x8010u);
        child<SwitchButton>(w, "btnCoaxPressEnable")->click();
        child<SwitchButton>(w, "btnGigeEnable")->click();
        // CoaxPress adds 0x8 and Gige 0x1, which makes 0x8019.
        EXPECT_EQ(DeviceLogic::GetTLTypeList(), 0x8019u);
    }
    // The CameraLink switch is shown from bit 0x4, not the bit it wrote.
    DriverInstallWidget again(runner, programDir, nullptr);
    EXPECT_FALSE(child<SwitchButton>(again, "btnCLEnable")->isSwitchOn());
    EXPECT_TRUE(child<SwitchButton>(again, "btnGigeEnable")->isSwitchOn());
}

// A switch whose setting cannot be kept says so and shows the search as it
// stays; the settings file keeps its bytes.
TEST_F(DriverInstallTest, ASwitchThatCannotBeKeptSaysSoAndFallsBack)
{
    // 16 is 0x10, so the Gige bit 0x1 starts out clear.
    const std::string old = "[Device]\nTLTypeList=16\n";
    kivtest::FullFolder full({{"DeviceLogic.ini", old}});
    // SetUp has already started DeviceLogic on the other folder. It has to be shut down and
    // started again for the new path to count; TearDown then ends this second start.
    DeviceLogic::UnInit();
    setenv("KIV_DEVICELOGIC_SETTINGS", full.file("DeviceLogic.ini").c_str(), 1);
    ASSERT_EQ(DeviceLogic::Init(), DeviceLogic::DL_OK);
    ASSERT_EQ(DeviceLogic::GetTLTypeList(), 0x10u);
    DriverInstallWidget w(runner, programDir, nullptr);
    auto* gige = child<SwitchButton>(w, "btnGigeEnable");
    ASSERT_FALSE(gige->isSwitchOn());

    gige->click();
    // The click itself turned the switch on; the widget has to set it back once saving has failed.
    EXPECT_FALSE(gige->isSwitchOn());
    // The box says why: the file that cannot be written, and the disk's words.
    ASSERT_EQ(notices.size(), 1u);
    const QString cannot = "Error|Settings could not be saved!\n" + QString::fromStdString(full.file("DeviceLogic.ini"))
        + " cannot be written: ";
    EXPECT_TRUE(notices[0].startsWith(cannot)) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].endsWith("|OK")) << notices[0].toStdString();
    // The 3 is the length of "|OK". Anything beyond it is the reason given by the system, whose
    // wording is not fixed here.
    EXPECT_GT(notices[0].size(), cannot.size() + 3) << notices[0].toStdString();
    // The value in memory stays at 0x10 too, not only the file.
    EXPECT_EQ(DeviceLogic::GetTLTypeList(), 0x10u);
    EXPECT_TRUE(kivtest::readFileBytes(full.file("DeviceLogic.ini")) == old);

    // From here on the folder can be written. The same widget must recover: the click gives 0x10
    // plus 0x1, and no second box appears.
    full.makeRoom();
    gige->click();
    EXPECT_TRUE(gige->isSwitchOn());
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(DeviceLogic::GetTLTypeList(), 0x11u);
}

TEST_F(DriverInstallTest, MissingDriverFilesAreNamedAndQueueNothing)
{
    DriverInstallWidget w(runner, programDir, nullptr);
    const char* folders[] = {"GEV", "U3V", "CLDMA", "CXP"};
    const char* buttons[] = {"btnGigeInstall", "btnUSBInstall", "btnCLInstall", "btnCoaxPressInstall"};
    // The CoaXPress button is always disabled; its handler answers the same.
    for (int i = 0; i < 4; ++i) {
        // A disabled button ignores click(), so the fourth handler is called by name through the
        // meta-object system.
        if (i < 3)
            child<QPushButton>(w, buttons[i])->click();
        else
            QMetaObject::invokeMethod(&w, "on_CXPInstall_clicked");
        // The box comes up during the click, so there is one more notice after each round without
        // handling events.
        ASSERT_EQ(notices.size(), size_t(i + 1));
        EXPECT_EQ(notices.back(),
                  QString("Info|Can`t find the driver file.\n\n%1/Drivers/%2|OK").arg(programDir, folders[i]));
    }
    // The row must not be stuck at "Installing..." when nothing was queued.
    EXPECT_EQ(row(w, "USB"), "UnInstalled/Install/on/off/on");
    QCoreApplication::processEvents();
    // Only the detection queued at construction ran.
    EXPECT_EQ(runner->calls(), std::vector<QString>({"pnputil.exe /e"}));
}

TEST_F(DriverInstallTest, InstallClicksQueueTasksAndTheRowsFollow)
{
    placeDriverFile("Drivers/U3V/devcon.exe");
    placeDriverFile("Drivers/GEV/amd64/Win10/ZurGEVFilterInstall.exe");
    placeDriverFile("Drivers/CLDMA/Win10_x64/InstallCLDMADrv.bat");
    placeDriverFile("pnputil.exe");
    DriverInstallWidget w(runner, programDir, nullptr);
    // Lets the detection from construction finish first. Otherwise it could pick up the answer set
    // below and show USB as installed before the click.
    ASSERT_TRUE(waitFor([&] { return runner->calls().size() == 1; }));

    // Plays the effect of an install: once the add command has run, the listing command names the
    // package. The detection after the install then finds what the one at construction did not.
    runner->onRun = [this](const QString& call) {
        if (call.startsWith("pnputil.exe -i -a"))
            runner->answer("pnputil.exe /e", FakeToolRunner::output(
                                                 "Published name : oem7.inf\nhttps://kiv.example.com\nlibusb-win32\n"));
    };
    child<QPushButton>(w, "btnUSBInstall")->click();
    // Read before any event is handled, so this is the state between click and result: the old
    // status, with the button locked against a second click.
    EXPECT_EQ(row(w, "USB"), "UnInstalled/Installing.../off/off/on");
    ASSERT_TRUE(waitFor([&] { return row(w, "USB").startsWith("Installed/"); }));

    child<QPushButton>(w, "btnGigeInstall")->click();
    EXPECT_EQ(row(w, "Gige"), "UnInstalled/Installing.../off/off/on");
    ASSERT_TRUE(waitFor([&] { return row(w, "Gige") == "Installed/UnInstall/on/off/on"; }));
    // The PnP tool was copied beside the program first.
    EXPECT_TRUE(QFileInfo::exists(programDir + "/pnputiltool.exe"));

    // Set before the click, so that the check after the install finds the driver.
    runner->registryValue = true;
    child<QPushButton>(w, "btnCLInstall")->click();
    // Unlike the USB and Gige buttons, this one stays enabled while its task is pending.
    EXPECT_TRUE(child<QPushButton>(w, "btnCLInstall")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return row(w, "CL").startsWith("Installed/"); }));
    EXPECT_TRUE(notices.empty());
}

// The real thing: the stand-in tools beside the test program, run as processes.
TEST_F(DriverInstallTest, StandInToolsInstallAndRemoveThroughProcesses)
{
    // Built without a runner or folder, so the dialog uses its own, which start real processes.
    DriverInstallDialog dialog;
    EXPECT_EQ(dialog.text(), "Driver Manager");
    QWidget& w = *dialog.widget();
    ASSERT_TRUE(waitFor([&] { return row(w, "USB").startsWith("UnInstalled/"); }));

    child<QPushButton>(w, "btnUSBInstall")->click();
    ASSERT_TRUE(waitFor([&] { return row(w, "USB") == "Installed/UnInstall/on/off/on"; }));
    // Looks at what the tools themselves recorded, independently of the rows. One object serves
    // the whole test and gives the current state at each call.
    DriverStandinState state;
    EXPECT_EQ(state.u3vPackage(), "oem7.inf");
    EXPECT_EQ(state.u3vDevices().size(), 1);

    // The same button now removes, as its text says "UnInstall". The full row is awaited so that
    // the click does not fall into the locked phase.
    child<QPushButton>(w, "btnUSBInstall")->click();
    ASSERT_TRUE(waitFor([&] { return row(w, "USB") == "UnInstalled/Install/on/off/on"; }));
    // Removal has to take away both the package and the device that uses it.
    EXPECT_EQ(state.u3vPackage(), "");
    EXPECT_TRUE(state.u3vDevices().isEmpty());

    child<QPushButton>(w, "btnGigeInstall")->click();
    ASSERT_TRUE(waitFor([&] { return row(w, "Gige").startsWith("Installed/"); }));
    EXPECT_TRUE(state.isServiceInstalled("ZurGEVFilter"));
    child<QPushButton>(w, "btnGigeInstall")->click();
    ASSERT_TRUE(waitFor([&] { return row(w, "Gige").startsWith("UnInstalled/"); }));

    child<QPushButton>(w, "btnCLInstall")->click();
    ASSERT_TRUE(waitFor([&] { return row(w, "CL").startsWith("Installed/"); }));
    child<QPushButton>(w, "btnCLInstall")->click();
    ASSERT_TRUE(waitFor([&] { return row(w, "CL").startsWith("UnInstalled/"); }));
    // None of the six runs may have raised a box, which would have been caught by the hook and
    // otherwise gone unnoticed.
    EXPECT_TRUE(notices.empty());
}

} // namespace
