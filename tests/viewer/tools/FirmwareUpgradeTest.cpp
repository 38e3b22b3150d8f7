/*
 * Works the firmware upgrade form and its dialog through their child widgets, against a simulated
 * camera, and checks what the user gets to see. SetUp() points the settings at a temporary folder,
 * opens the camera and installs hooks that collect notices and hints in the fixture. An upgrade
 * ends some time after the click on Confirm, so tests wait for an entry in those lists before they
 * check the outcome.
 */
#include "CHintToast.h"
#include "CNoticePopup.h"
#include "CSkinnedWindow.h"
#include "DeviceLogic.h"
#include "FirmwareImage.h"
#include "FirmwareUpgradeDialog.h"
#include "FirmwareUpgradeWidget.h"
#include "FullFolder.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTranslator>

#include <cstdlib>
#include <vector>

namespace {

using KIVNS::CHintToast;
using KIVNS::CNoticePopup;
using KIVNS::CSkinnedWindow;

// The id of the camera that SetUp() opens. The advice texts of the lost-camera test spell it out,
// so they have to change with it.
constexpr const char* kCamera = "Sim3D-0001";

class FirmwareUpgradeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before Init() for the settings to be taken from the test's own folder; no
        // choice stored by one test then reaches the next.
        setenv("KIV_DEVICELOGIC_SETTINGS", dir.file("DeviceLogic.ini").c_str(), 1);
        ASSERT_EQ(DeviceLogic::Init(), DeviceLogic::DL_OK);
        ASSERT_EQ(DeviceLogic::OpenCamera(kCamera), DeviceLogic::DL_OK);
        // Each box is kept as title, text and first button, joined with bars, for example
        // "Error|...|Confirm". The hook's return value is the answer to the box.
        CNoticePopup::setTestHook([this](CNoticePopup& box) {
            notices.push_back(box.title() + "|" + box.text() + "|" + box.buttonText(0));
            noticeLevels.push_back(box.level());
            return noticeAnswer;
        });
        CHintToast::setTestHook([this](CHintToast& hint) { hints.push_back(hint.text()); });
    }
    void TearDown() override
    {
        // Both hooks hold a pointer to this fixture and must be gone before it is destroyed.
        CNoticePopup::setTestHook(nullptr);
        CHintToast::setTestHook(nullptr);
        DeviceLogic::UnInit();
    }
    // Writes an image with 1000 bytes of content and version 3.1, and returns its full path. The
    // platform number matches the index in the form's platform list. A corrupt image differs only
    // in its first byte.
    QString firmware(const char* name, int platform, bool corrupt = false)
    {
        std::vector<uint8_t> bytes = DeviceLogic::FirmwareImage::Make(std::vector<uint8_t>(1000, 7), platform, "3.1");
        if (corrupt)
            bytes[0] = 'X';
        kivtest::writeFileBytes(dir.file(name), std::string(bytes.begin(), bytes.end()));
        return QString::fromStdString(dir.file(name));
    }
    // Finds a widget by its object name and type, and gives null if either does not match, so
    // renaming a widget in the form breaks the tests here.
    template <class T>
    static T* child(QWidget& w, const char* name)
    {
        return w.findChild<T*>(QLatin1String(name));
    }

    kivtest::TempDir dir;
    std::vector<QString> notices;
    std::vector<int> noticeLevels;
    std::vector<QString> hints;
    // What the hook answers to a notice: 0 takes Confirm, 1 takes Cancel.
    int noticeAnswer = 0;
};

TEST_F(FirmwareUpgradeTest, PlatformChoiceIsStoredAndRestored)
{
    {
        // This form is gone before the second one is built, so the index 1 seen there can only
        // come from the stored setting.
        FirmwareUpgradeWidget w;
        auto* platform = child<QComboBox>(w, "comboBoxPlatform");
        ASSERT_EQ(platform->count(), 2);
        EXPECT_EQ(platform->itemText(0), "ZUR-QMR");
        EXPECT_EQ(platform->itemText(1), "ZUR-QMR2-MultiBoot");
        EXPECT_EQ(platform->currentIndex(), 0);
        platform->setCurrentIndex(1);
        EXPECT_EQ(DeviceLogic::GetParamterInfo(DeviceLogic::PARAM_FIRMWARE_PLATFORM), "1");
    }
    FirmwareUpgradeWidget again;
    EXPECT_EQ(child<QComboBox>(again, "comboBoxPlatform")->currentIndex(), 1);
}

// A platform choice that cannot be kept says so and why, and is not taken:
// the upgrade checks files against the stored platform, which the list shows
// again; the settings file keeps its bytes.
TEST_F(FirmwareUpgradeTest, APlatformChoiceThatCannotBeKeptSaysSo)
{
    const std::string old = "[Parameters]\n34=0\n";
    kivtest::FullFolder full({{"DeviceLogic.ini", old}});
    // SetUp() has already started the library on the temporary folder. It has to be shut down and
    // started again to work with the file on the full disk.
    DeviceLogic::UnInit();
    setenv("KIV_DEVICELOGIC_SETTINGS", full.file("DeviceLogic.ini").c_str(), 1);
    ASSERT_EQ(DeviceLogic::Init(), DeviceLogic::DL_OK);
    FirmwareUpgradeWidget w;
    auto* platform = child<QComboBox>(w, "comboBoxPlatform");

    platform->setCurrentIndex(1);
    // Exactly one box: putting the list back to index 0 must not count as another choice and raise
    // a second.
    ASSERT_EQ(notices.size(), 1u);
    const QString cannot = "Error|Settings could not be saved!\n" + QString::fromStdString(full.file("DeviceLogic.ini"))
        + " cannot be written: ";
    EXPECT_TRUE(notices[0].startsWith(cannot)) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].endsWith("|Confirm")) << notices[0].toStdString();
    // The ending "|Confirm" has 8 characters, so a longer text means that a reason stands between
    // "cannot be written: " and the button.
    EXPECT_GT(notices[0].size(), cannot.size() + 8) << notices[0].toStdString();
    EXPECT_EQ(noticeLevels, (std::vector<int>{3}));
    EXPECT_EQ(platform->currentIndex(), 0);
    EXPECT_EQ(DeviceLogic::GetParamterInfo(DeviceLogic::PARAM_FIRMWARE_PLATFORM), "0");
    EXPECT_TRUE(kivtest::readFileBytes(full.file("DeviceLogic.ini")) == old);

    // With room on the disk the same choice is taken, and the count of notices stays at 1.
    full.makeRoom();
    platform->setCurrentIndex(1);
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(platform->currentIndex(), 1);
    EXPECT_EQ(DeviceLogic::GetParamterInfo(DeviceLogic::PARAM_FIRMWARE_PLATFORM), "1");
}

TEST_F(FirmwareUpgradeTest, ConfirmWaitsForAUsableFile)
{
    FirmwareUpgradeWidget w;
    w.setCameraId(kCamera);
    auto* confirm = child<QPushButton>(w, "btnConfirm");
    EXPECT_EQ(child<QComboBox>(w, "comboBox")->count(), 1);
    EXPECT_FALSE(confirm->isEnabled());

    // An empty file, a missing file and a folder each keep Confirm disabled and raise one notice,
    // which makes the three counted below.
    kivtest::writeFileBytes(dir.file("empty.bin"), "");
    for (const QString& bad : {QString::fromStdString(dir.file("empty.bin")),
                               QString::fromStdString(dir.file("missing.bin")), QString::fromStdString(dir.path())}) {
        w.selectFile(bad);
        EXPECT_FALSE(confirm->isEnabled()) << bad.toStdString();
    }
    EXPECT_EQ(notices.size(), 3u);
    w.selectFile(firmware("good.bin", 0));
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_EQ(child<QTextEdit>(w, "textEdit")->toPlainText().toStdString(), dir.file("good.bin"));

    // A good file is not enough by itself: without a camera id Confirm stays disabled.
    FirmwareUpgradeWidget noCamera;
    noCamera.selectFile(firmware("good.bin", 0));
    EXPECT_FALSE(child<QPushButton>(noCamera, "btnConfirm")->isEnabled());
}

TEST_F(FirmwareUpgradeTest, SuccessfulUpgradeShowsProgressAndTheSuccessHint)
{
    FirmwareUpgradeWidget w;
    w.setCameraId(kCamera);
    w.selectFile(firmware("good.bin", 0));
    child<QPushButton>(w, "btnConfirm")->click();
    // Checked straight after the click, before the event loop runs again, so the form has to lock
    // its controls within the click itself.
    EXPECT_TRUE(w.isUpgrading());
    EXPECT_FALSE(child<QPushButton>(w, "btnConfirm")->isEnabled());
    EXPECT_FALSE(child<QComboBox>(w, "comboBoxPlatform")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !hints.empty(); }));
    EXPECT_EQ(hints.front(), "Upgrade success, please restart the camera.");
    EXPECT_TRUE(notices.empty());
    // This is the version that firmware() writes into the image, so it shows that the camera took
    // the file.
    EXPECT_EQ(DeviceLogic::GetCameraInfo(kCamera, DeviceLogic::CAM_INFO_FIRMWARE_VERSION), "3.1");
    // After the end Confirm is back, the platform waits for another file.
    EXPECT_TRUE(child<QPushButton>(w, "btnConfirm")->isEnabled());
    EXPECT_FALSE(child<QComboBox>(w, "comboBoxPlatform")->isEnabled());
    // The bar shows the end without waiting for another tick of its timer.
    EXPECT_EQ(child<QProgressBar>(w, "progressBar")->value(), 100);
}

TEST_F(FirmwareUpgradeTest, FailuresSayWhatWentWrongInTheErrorBox)
{
    FirmwareUpgradeWidget w;
    w.setCameraId(kCamera);
    const QString corrupt = firmware("corrupt.bin", 0, true);
    const QString other = firmware("other-platform.bin", 1);
    const QString good = firmware("good.bin", 0);
    struct Case {
        QString file;
        bool grabbing;
        QString text;
    };
    // The first two are refused for the file: one has a damaged first byte, the other was made for
    // platform 1 while the form stands at 0. The third file is good and is refused only because
    // the camera is grabbing.
    const Case cases[] = {
        {corrupt, false, corrupt + " is not a firmware image for the platform ZUR-QMR."},
        {other, false, other + " is not a firmware image for the platform ZUR-QMR."},
        {good, true, "The camera is grabbing images. Stop grabbing first, then upgrade again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Emptied for each case so that front() is this case's notice. The levels are not emptied,
        // which is why back() is read there.
        notices.clear();
        if (c.grabbing)
            ASSERT_EQ(DeviceLogic::StartGrab(kCamera), DeviceLogic::DL_OK);
        w.selectFile(c.file);
        child<QPushButton>(w, "btnConfirm")->click();
        ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
        // The error box of the whole program: its level, title and button.
        EXPECT_EQ(notices.front(), "Error|" + c.text + "|Confirm");
        EXPECT_EQ(noticeLevels.back(), 3);
        EXPECT_TRUE(hints.empty());
        EXPECT_FALSE(w.isUpgrading());
        // A failed upgrade must not leave the bar looking finished.
        EXPECT_LT(child<QProgressBar>(w, "progressBar")->value(), 100);
        if (c.grabbing)
            DeviceLogic::StopGrab(kCamera);
    }
}

// A camera that lost its connection takes no upgrade. The dialog, which
// keeps the device panel's menu from opening while it is up, says so beside
// its disabled Confirm, and what to do in the order it can be done, in
// either language.
TEST_F(FirmwareUpgradeTest, ALostCameraIsToldWhatToDoInTheOrderItCanBeDone)
{
    // The simulated camera loses its connection through this node while it stays open in
    // DeviceLogic.
    ASSERT_EQ(DeviceLogic::SetCameraNodeValue(kCamera, "SimConnected", "0"), DeviceLogic::DL_OK);
    const struct {
        const char* catalogue;
        const char* advice;
    } rows[] = {
        {nullptr, "Sim3D-0001 lost its connection: cancel this dialog, then disconnect the camera in the device "
                  "panel and connect it again."},
        {"MorvaneTools_zh.qm", "Sim3D-0001 已断开连接：请先取消此对话框，再在设备列表中断开相机并重新连接。"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.catalogue ? row.catalogue : "English");
        // Declared ahead of the form, so it is destroyed after it; it is also gone before the next
        // row starts.
        QTranslator translator;
        if (row.catalogue) {
            ASSERT_TRUE(translator.load(row.catalogue, QCoreApplication::applicationDirPath()));
            QCoreApplication::installTranslator(&translator);
        }
        FirmwareUpgradeWidget w;
        w.setCameraId(kCamera);
        // The file is good, so the lost connection is the only thing left that can keep Confirm
        // disabled.
        w.selectFile(firmware("good.bin", 0));
        EXPECT_EQ(child<QLabel>(w, "lbCameraState")->text(), QString::fromUtf8(row.advice));
        EXPECT_FALSE(child<QPushButton>(w, "btnConfirm")->isEnabled());
    }
}

TEST_F(FirmwareUpgradeTest, DialogClosesAtOnceWhenIdleAndAsksWhileUpgrading)
{
    // TearDown() does not reset this hook, so the test has to clear it at its end.
    CSkinnedWindow::setTestHook([](CSkinnedWindow&) { return 0; });
    auto* parent = new QWidget;
    auto* dialog = new FirmwareUpgradeDialog(parent);
    EXPECT_EQ(dialog->text(), "Firmware Upgrade");
    EXPECT_TRUE(dialog->isIconHidden());
    dialog->setCameraId(kCamera);
    dialog->show();
    // Emitting the signal stands for a press on the close button.
    emit dialog->onCloseButtonClicked();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(notices.empty());

    // Cancel in the confirmation keeps the upgrade and the dialog.
    dialog->show();
    FirmwareUpgradeWidget* w = dialog->widget();
    w->selectFile(firmware("good.bin", 0));
    // The answer is set before the click on Cancel because the hook returns it while the question
    // is being asked.
    noticeAnswer = 1;
    child<QPushButton>(*w, "btnConfirm")->click();
    child<QPushButton>(*w, "btnCancel")->click();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Info|Would you like to end this upgrade session?|Confirm");
    EXPECT_TRUE(dialog->isVisible());
    // The success hint still arrives, which shows that declining the question left the upgrade
    // running.
    ASSERT_TRUE(waitFor([&] { return !hints.empty(); }));

    // Confirm there ends the upgrade, closes, and shows no result.
    notices.clear();
    hints.clear();
    noticeAnswer = 0;
    child<QPushButton>(*w, "btnConfirm")->click();
    emit dialog->onCloseButtonClicked();
    EXPECT_FALSE(w->isUpgrading());
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(notices.size(), 1u);
    // Gives a result that was already queued the chance to arrive; the notice count has to stay at
    // 1 and the hints empty even then.
    QCoreApplication::processEvents();
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_TRUE(hints.empty());
    CSkinnedWindow::setTestHook(nullptr);
    delete parent;
}

// The form is deleted right after the click, with no wait for the upgrade. Running the event loop
// afterwards would bring up a late hint or notice if the worker could still report one.
TEST_F(FirmwareUpgradeTest, DestroyingTheWidgetMidUpgradeEndsTheWorker)
{
    auto* w = new FirmwareUpgradeWidget;
    w->setCameraId(kCamera);
    w->selectFile(firmware("good.bin", 0));
    child<QPushButton>(*w, "btnConfirm")->click();
    delete w;
    QCoreApplication::processEvents();
    EXPECT_TRUE(hints.empty());
    EXPECT_TRUE(notices.empty());
}

} // namespace

namespace {

TEST_F(FirmwareUpgradeTest, ChineseCatalogueBesideTheProgramTranslatesTheForms)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load("MorvaneTools_zh.qm", QCoreApplication::applicationDirPath()));
    // Installed before the dialog is built, so the forms pick up the Chinese texts as they are
    // created.
    QCoreApplication::installTranslator(&translator);
    FirmwareUpgradeDialog dialog;
    EXPECT_EQ(dialog.text(), QString::fromUtf8("固件升级"));
    EXPECT_EQ(child<QPushButton>(*dialog.widget(), "btnConfirm")->text(), QString::fromUtf8("确认"));
    // Switching the language at run time sets the texts again.
    QCoreApplication::removeTranslator(&translator);
    // The widgets hear of the language change through events, so these have to be handled before
    // the texts are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(child<QPushButton>(*dialog.widget(), "btnConfirm")->text(), "Confirm");
    EXPECT_EQ(dialog.text(), "Firmware Upgrade");
    // Setting the texts again must not add the platform entries a second time.
    EXPECT_EQ(child<QComboBox>(*dialog.widget(), "comboBoxPlatform")->count(), 2);
}

} // namespace
