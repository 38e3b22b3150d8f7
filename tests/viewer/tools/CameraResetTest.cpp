/*
 * Drives the camera reset dialog through its child widgets and watches the one signal it gives
 * out, confirmResetCamera. Each test starts DeviceLogic on settings in its own temporary folder
 * and opens the simulated cameras it needs before building the dialog, which lists the open ones.
 * Confirm sends the chosen camera and a backup folder, while cancel and close only hide the
 * dialog.
 */
#include "CameraResetDialog.h"
#include "CameraResetWidget.h"
#include "DeviceLogic.h"
#include "TestSupport.h"
#include "ToggleSwitch.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>

namespace {

class CameraResetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be set before Init, so that DeviceLogic works with a settings file of this test
        // alone.
        setenv("KIV_DEVICELOGIC_SETTINGS", dir.file("DeviceLogic.ini").c_str(), 1);
        ASSERT_EQ(DeviceLogic::Init(), DeviceLogic::DL_OK);
    }
    void TearDown() override { DeviceLogic::UnInit(); }
    // Finds a widget by its object name and gives null if there is none of that type, so renaming
    // one in the form breaks these tests.
    template <class T>
    static T* child(QWidget& w, const char* name)
    {
        return w.findChild<T*>(QLatin1String(name));
    }
    kivtest::TempDir dir;
};

TEST_F(CameraResetTest, NoOpenCameraLeavesConfirmDisabled)
{
    CameraResetWidget w;
    EXPECT_EQ(child<QComboBox>(w, "comboBox")->count(), 0);
    // There is no camera to name in the signal, so only cancelling is possible.
    EXPECT_FALSE(child<QPushButton>(w, "btnConfirm")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(w, "btnCancel")->isEnabled());
}

TEST_F(CameraResetTest, ConfirmAnnouncesCameraAndFolderOnlyWithBackupOn)
{
    ASSERT_EQ(DeviceLogic::OpenCamera("Sim3D-0002"), DeviceLogic::DL_OK);
    ASSERT_EQ(DeviceLogic::OpenCamera("Sim3D-0001"), DeviceLogic::DL_OK);
    CameraResetDialog dialog;
    EXPECT_EQ(dialog.text(), "Camera Reset");
    CameraResetWidget& w = *dialog.widget();
    auto* cameras = child<QComboBox>(w, "comboBox");
    auto* folder = child<QLineEdit>(w, "lineEdit");
    auto* select = child<QPushButton>(w, "btnSelect");
    auto* sw = child<ToggleSwitch>(w, "btnEnable");
    ASSERT_EQ(cameras->count(), 2);
    EXPECT_TRUE(folder->isReadOnly());
    EXPECT_EQ(folder->text(), QCoreApplication::applicationDirPath());
    EXPECT_FALSE(folder->isEnabled());
    EXPECT_FALSE(select->isEnabled());

    QSignalSpy announced(&dialog, &CameraResetDialog::confirmResetCamera);
    dialog.show();
    // The second entry is chosen so that a dialog that just sends the first would fail. The
    // expected name is read from the box, which leaves the order of the list open.
    cameras->setCurrentIndex(1);
    child<QPushButton>(w, "btnConfirm")->click();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0][0].toString(), cameras->itemText(1));
    // The field shows the program's folder at this point, but with the switch off an empty text is
    // sent in its place.
    EXPECT_EQ(announced[0][1].toString(), "");
    EXPECT_FALSE(dialog.isVisible());

    // Switch on: the folder is offered, a cancelled choice keeps it.
    QTest::mouseClick(sw, Qt::LeftButton);
    ASSERT_TRUE(sw->isChecked());
    EXPECT_TRUE(folder->isEnabled());
    EXPECT_TRUE(select->isEnabled());
    // Called directly, so no file dialog opens; the empty text in the next call is what a
    // cancelled choice yields.
    w.selectFolder(QString::fromStdString(dir.path()));
    w.selectFolder(QString());
    EXPECT_EQ(folder->text().toStdString(), dir.path());
    // The first confirm hid the dialog. The same object is shown again and must keep the folder
    // and the switch.
    dialog.show();
    child<QPushButton>(w, "btnConfirm")->click();
    ASSERT_EQ(announced.size(), 2);
    EXPECT_EQ(announced[1][1].toString().toStdString(), dir.path());

    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_FALSE(folder->isEnabled());
    EXPECT_FALSE(select->isEnabled());
}

TEST_F(CameraResetTest, CancelAndCloseAnnounceNothing)
{
    ASSERT_EQ(DeviceLogic::OpenCamera("Sim3D-0001"), DeviceLogic::DL_OK);
    CameraResetDialog dialog;
    QSignalSpy announced(&dialog, &CameraResetDialog::confirmResetCamera);
    dialog.show();
    child<QPushButton>(*dialog.widget(), "btnCancel")->click();
    EXPECT_FALSE(dialog.isVisible());
    dialog.show();
    // Emits the signal itself rather than clicking the title bar; the dialog's own connection to
    // it has to do the hiding.
    emit dialog.onCloseButtonClicked();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(announced.size(), 0);
}

} // namespace
