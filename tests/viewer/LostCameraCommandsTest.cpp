#include "CommandTool.h"
#include "DeviceFinderPanel.h"
#include "CSkinnedWindow.h"
#include "DeviceLogic.h"
#include "FirmwareImage.h"
#include "FirmwareUpgradeDialog.h"
#include "FirmwareUpgradeWidget.h"
#include "PropertyGridPane.h"

#include "LongAttributeFile.h"
#include "TestSupport.h"
#include "WaitFor.h"
#include "WindowCommandsFixture.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kCamera = "Sim3D-0001";

// The maintenance commands that talk to a camera over many device calls.
enum class Command { ExportOverAnOldFile, ExportToANewFile, Import, FirmwareUpgrade };

struct Row {
    const char* name;
    Command command;
    // Answered device accesses before the simulated cable is pulled; 0: the
    // camera stays connected.
    int cutAfter;
    // What the operator is shown: a box's first lines, or the done hint's
    // text; %1 is the camera.
    const char* shown;
    // A line of the log window; %1 is the camera.
    const char* logged;
};

const Row kRows[] = {
    {"ExportOverAnOldFileLost", Command::ExportOverAnOldFile, 20,
     "Attribute export failed!\n%1 lost its connection: disconnect it and connect it again.",
     "[ERROR] %1 lost its connection: disconnect it and connect it again."},
    {"ExportToANewFileLost", Command::ExportToANewFile, 20,
     "Attribute export failed!\n%1 lost its connection: disconnect it and connect it again.",
     "[ERROR] %1 lost its connection: disconnect it and connect it again."},
    {"ImportLost", Command::Import, 10,
     "Attribute import incomplete!\n%1 lost its connection: disconnect it and connect it again.",
     "[ERROR] %1 lost its connection: disconnect it and connect it again."},
    {"FirmwareUpgradeLost", Command::FirmwareUpgrade, 10,
     "%1 lost its connection during the upgrade: cancel this dialog, disconnect the camera in the device panel "
     "and connect it again, then upgrade again.",
     "[ERROR] Firmware upgrade of camera %1 failed: the camera lost its connection"},
    {"ExportOverAnOldFileConnected", Command::ExportOverAnOldFile, 0, "Attribute exported successfully!",
     "Attributes of %1 exported to "},
    {"ExportToANewFileConnected", Command::ExportToANewFile, 0, "Attribute exported successfully!",
     "Attributes of %1 exported to "},
    {"ImportConnected", Command::Import, 0, "Attribute imported successfully!",
     "Attributes of %1 imported from "},
    {"FirmwareUpgradeConnected", Command::FirmwareUpgrade, 0, "Upgrade success, please restart the camera.",
     "%1 firmware 7.7.7 written"},
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// The window on the simulated devices with one camera open and focused.
class LostCameraCommands : public kivtest::WindowCommandsFixture, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        WindowCommandsFixture::SetUp();
        KIVNS::CSkinnedWindow::setTestHook([this](KIVNS::CSkinnedWindow& dialog) {
            if (auto* upgrade = qobject_cast<FirmwareUpgradeDialog*>(&dialog))
                runUpgrade(*upgrade->widget());
            return 0;
        });
        ASSERT_EQ(DeviceLogic::OpenCamera(kCamera), DeviceLogic::DL_OK);
        ASSERT_NO_FATAL_FAILURE(focus(kCamera));
        // The parameter panel has read the camera before the cut is armed:
        // the accesses counted are the command's own.
        ASSERT_TRUE(waitFor([this] { return window->propertyGrid()->nodeMap() != nullptr; }));
        // So have the device panel's reports of the window's first search.
        ASSERT_TRUE(waitFor([this] {
            for (const auto& device : window->deviceFinder()->devices())
                if (device.id == QLatin1String(kCamera) && device.open)
                    return true;
            return false;
        }));
        QApplication::processEvents();
    }
    void TearDown() override
    {
        DeviceLogic::CloseCamera(kCamera);
        KIVNS::CSkinnedWindow::setTestHook(nullptr);
        WindowCommandsFixture::TearDown();
    }

    // Arms the cut, if any, as late as it can be: right before the command.
    void armCut() const
    {
        if (cutAfter > 0) {
            ASSERT_EQ(DeviceLogic::SetCameraNodeValue(kCamera, "SimCableCutAfter", std::to_string(cutAfter)),
                      DeviceLogic::DL_OK);
        }
    }
    // Confirms the upgrade with the chosen image and waits for its end.
    void runUpgrade(FirmwareUpgradeWidget& widget)
    {
        widget.selectFile(image);
        armCut();
        widget.findChild<QPushButton*>(QStringLiteral("btnConfirm"))->click();
        upgradeEnded = waitFor([&] { return !widget.isUpgrading() && (!boxes.isEmpty() || !waits.isEmpty()); });
        progress = widget.findChild<QProgressBar*>(QStringLiteral("progressBar"))->value();
    }
    static std::string version()
    {
        return DeviceLogic::GetCameraInfo(kCamera, DeviceLogic::CAM_INFO_FIRMWARE_VERSION);
    }
    // The files of the test's folder.
    QStringList files() const
    {
        return QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QString image;
    int cutAfter = 0;
    bool upgradeEnded = false;
    int progress = -1;
};

} // namespace

// A camera that stops answering partway through a command fails it: the
// operator is told the camera was lost, the log says so as an error, an old
// file stays as it was and no new one is left; nothing claims success. A
// camera that stays connected gets the command done.
TEST_P(LostCameraCommands, ACameraLostPartwayFailsTheCommandAndReplacesNoFile)
{
    const Row& row = GetParam();
    const QString camera = QString::fromLatin1(kCamera);
    const bool cut = row.cutAfter > 0;
    CommandTool& tools = *CommandTool::instance();

    // An old export of the camera, with a name the camera no longer has.
    ASSERT_EQ(DeviceLogic::SetCameraNodeValue(kCamera, "DeviceUserID", "before"), DeviceLogic::DL_OK);
    answer = path("cam.camcfg");
    if (row.command == Command::ExportOverAnOldFile || row.command == Command::Import) {
        if (row.command == Command::Import)
            kivtest::writeFileBytes(answer.toStdString(), longAttributeFile(20));
        else
            tools.m_exportAttributeAction->trigger();
        ASSERT_TRUE(QFileInfo::exists(answer));
        // That export's hint and log line are gone before the command.
        ASSERT_TRUE(waitFor([&] { return doneHints().isEmpty(); }));
    }
    const std::string old = QFileInfo::exists(answer) ? kivtest::readFileBytes(answer.toStdString()) : std::string();
    ASSERT_EQ(DeviceLogic::SetCameraNodeValue(kCamera, "DeviceUserID", "after"), DeviceLogic::DL_OK);
    const std::string firmwareBefore = version();
    std::vector<uint8_t> bytes = DeviceLogic::FirmwareImage::Make(std::vector<uint8_t>(5000, 7), 0, "7.7.7");
    kivtest::writeFileBytes(dir.file("firmware.bin"), std::string(bytes.begin(), bytes.end()));
    image = path("firmware.bin");
    const QStringList before = files();

    boxes.clear();
    waits.clear();
    window->journal()->clear();
    cutAfter = row.cutAfter;
    switch (row.command) {
    case Command::ExportOverAnOldFile:
    case Command::ExportToANewFile:
        ASSERT_NO_FATAL_FAILURE(armCut());
        tools.m_exportAttributeAction->trigger();
        // The command got past its start: the camera was lost while it ran.
        EXPECT_EQ(waits, QStringList{"Exporting attribute..."});
        break;
    case Command::Import:
        ASSERT_NO_FATAL_FAILURE(armCut());
        tools.m_importAttributeAction->trigger();
        EXPECT_EQ(waits.value(0), "Importing attribute...");
        break;
    case Command::FirmwareUpgrade:
        tools.m_firmwareUpgradeAction->trigger();
        ASSERT_TRUE(upgradeEnded);
        if (cut) {
            EXPECT_GT(progress, 0);
            EXPECT_LT(progress, 100);
        }
        break;
    }

    const QString shown = QString::fromLatin1(row.shown).arg(camera);
    const QString logged = QString::fromLatin1(row.logged).arg(camera);
    // The device layer's lines reach the log window from its report thread.
    EXPECT_TRUE(waitFor([&] { return journalHas(logged); }))
        << logged.toStdString() << " not in:\n" << window->journal()->lines().join('\n').toStdString();
    if (cut) {
        ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
        EXPECT_TRUE(boxes[0].startsWith(shown)) << boxes[0].toStdString();
        EXPECT_TRUE(doneHints().isEmpty()) << doneHints().join(',').toStdString();
        EXPECT_TRUE(window->journal()->lines().filter(QStringLiteral("exported to")).isEmpty());
        EXPECT_FALSE(journalHas(QStringLiteral("firmware 7.7.7 written")));
        // The old file as it was, and nothing new beside it.
        EXPECT_EQ(files(), before);
        if (!old.empty()) {
            EXPECT_EQ(kivtest::readFileBytes(answer.toStdString()), old);
        } else {
            EXPECT_FALSE(QFileInfo::exists(answer));
        }
    } else {
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        if (row.command == Command::FirmwareUpgrade) {
            EXPECT_TRUE(waits.contains(shown)) << waits.join(',').toStdString();
        } else {
            EXPECT_TRUE(doneHints().join(',').contains(shown)) << doneHints().join(',').toStdString();
        }
        if (row.command == Command::ExportOverAnOldFile || row.command == Command::ExportToANewFile) {
            const std::string written = kivtest::readFileBytes(answer.toStdString());
            EXPECT_NE(written.find(">after<"), std::string::npos);
        }
    }
    // Connected again, the camera shows what it holds.
    ASSERT_EQ(DeviceLogic::CloseCamera(kCamera), DeviceLogic::DL_OK);
    ASSERT_EQ(DeviceLogic::OpenCamera(kCamera), DeviceLogic::DL_OK);
    if (row.command == Command::FirmwareUpgrade) {
        EXPECT_EQ(version(), cut ? firmwareBefore : std::string("7.7.7"));
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, LostCameraCommands, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
