#include "CameraWnd.h"
#include "CommandTool.h"
#include "CSkinnedWindow.h"
#include "CToolWidget.h"
#include "CellTitleCheck.h"
#include "DeviceFinderPanel.h"
#include "DeviceLogic.h"
#include "FirmwareImage.h"
#include "FirmwareUpgradeDialog.h"
#include "FirmwareUpgradeWidget.h"
#include "FooterStrip.h"
#include "KivViewerImageWnd.h"

#include "TestSupport.h"
#include "WaitFor.h"
#include "WindowCommandsFixture.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The window on the simulated devices, shown, as the operator sees it.
class CameraStateViews : public kivtest::WindowCommandsFixture {
protected:
    void SetUp() override
    {
        WindowCommandsFixture::SetUp();
        window->show();
        ASSERT_TRUE(waitFor([this] { return !window->deviceFinder()->devices().isEmpty(); }));
    }
    void TearDown() override
    {
        KIVNS::CSkinnedWindow::setTestHook(nullptr);
        WindowCommandsFixture::TearDown();
    }

    KIVNS::KivViewerImageWnd& cells() const { return *window->cameraWnd()->imageWnd(); }
    QString title(const QString& camera) const { return cells().cellTitle(cells().cellOf(camera)); }
    // The device panel's state column of a device.
    QString panelState(const QString& id) const
    {
        QTreeWidgetItem* item = window->deviceFinder()->itemOf(id);
        return item ? item->text(KIVNS::DeviceFinderPanel::StateColumn) : QString();
    }
    // Connects a camera and grabs from it as the device panel asks, until
    // its cell shows a frame.
    void grab(const QString& camera)
    {
        emit window->deviceFinder()->Cam_StartGrab(camera);
        ASSERT_TRUE(waitFor([&] { return cells().shownFrames(cells().cellOf(camera)) >= 1; }));
    }
    // Clears the simulated camera's connection, and waits until the panel
    // says so.
    void pullCable(const QString& camera)
    {
        ASSERT_EQ(DeviceLogic::SetCameraNodeValue(camera.toStdString(), "SimConnected", "0"), DeviceLogic::DL_OK);
        ASSERT_TRUE(waitFor([&] { return panelState(camera) == QLatin1String("Offline"); }));
    }
};

} // namespace

// Two cameras grab in four cells; one loses its connection. The panel, the
// status bar and its cell name it offline, and a layout that hides its cell
// names it as grabbing nowhere.
TEST_F(CameraStateViews, AnOfflineCameraIsNamedOfflineOrNotAtAll)
{
    const QString kept = QStringLiteral("Sim3D-0001");
    const QString lost = QStringLiteral("Sim3D-0002");
    CommandTool::instance()->m_fourLayoutAction->trigger();
    for (const QString& camera : {kept, lost}) {
        emit window->deviceFinder()->Cam_Connect(camera);
        ASSERT_NO_FATAL_FAILURE(grab(camera));
    }
    ASSERT_EQ(cells().cellOf(lost), 1);
    ASSERT_NO_FATAL_FAILURE(pullCable(lost));

    EXPECT_TRUE(waitFor([&] { return title(lost) == lost + QStringLiteral("  Offline"); })) << title(lost).toStdString();
    EXPECT_TRUE(title(kept).startsWith(kept + QStringLiteral("  "))) << title(kept).toStdString();
    // The rate comes once the frames shown span a whole second.
    EXPECT_TRUE(waitFor([&] { return title(kept).endsWith(QStringLiteral(" fps")); })) << title(kept).toStdString();
    EXPECT_TRUE(waitFor([&] { return window->footer()->deviceText().contains(QStringLiteral("grabbing 1, offline 1")); }))
        << window->footer()->deviceText().toStdString();

    CommandTool::instance()->m_singleLayoutAction->trigger();
    // The layout comes to the cells as DeviceLogic's report.
    ASSERT_TRUE(waitFor([&] { return cells().cellCount() == 1; }));
    QApplication::processEvents();
    for (KIVNS::CHintToast* hint : cells().findChildren<KIVNS::CHintToast*>())
        EXPECT_FALSE(hint->isVisible() && hint->text().contains(lost)) << hint->text().toStdString();
    EXPECT_EQ(panelState(lost), QStringLiteral("Offline"));
    for (const QString& camera : {kept, lost})
        DeviceLogic::CloseCamera(camera.toStdString());
}

// A CameraLink camera grabs behind its frame grabber. However it is closed,
// through the grabber or itself, its cell keeps the last picture and its
// title says the camera is closed, with no frame rate.
TEST_F(CameraStateViews, AClosedCameraLinkCamerasCellSaysClosed)
{
    QString card;
    QString camera;
    for (const auto& device : window->deviceFinder()->devices())
        if (device.card && device.type == DeviceLogic::CARD_TYPE_CAMERALINK && !device.cameraId.isEmpty()) {
            card = device.id;
            camera = device.cameraId;
        }
    ASSERT_FALSE(camera.isEmpty());
    struct Way {
        const char* name;
        std::function<void()> close;
    };
    const Way ways[] = {
        {"grabber disconnected", [&] { emit window->deviceFinder()->Card_Disconnect(card); }},
        {"camera disconnected", [&] { emit window->deviceFinder()->CLCam_Disconnect(camera); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        emit window->deviceFinder()->Card_Connect(card);
        emit window->deviceFinder()->CLCam_Connect(camera, QString(), QString());
        ASSERT_EQ(DeviceLogic::GetCameraInfo(camera.toStdString(), DeviceLogic::CAM_INFO_OPENED), "1");
        ASSERT_NO_FATAL_FAILURE(grab(camera));
        EXPECT_TRUE(waitFor([&] { return title(camera).endsWith(QStringLiteral(" fps")); }))
            << title(camera).toStdString();

        way.close();
        EXPECT_EQ(DeviceLogic::GetCameraInfo(camera.toStdString(), DeviceLogic::CAM_INFO_OPENED), "0");
        EXPECT_TRUE(waitFor([&] { return title(camera) == camera + QStringLiteral("  Closed"); }))
            << title(camera).toStdString();
        EXPECT_NE(cells().cellCanvas(cells().cellOf(camera)), nullptr);
        EXPECT_TRUE(waitFor([&] { return panelState(camera) == QLatin1String("Closed"); }))
            << panelState(camera).toStdString();
        emit window->deviceFinder()->Card_Disconnect(card);
    }
}

namespace {

// Where the operator sees the view cells.
enum class Seen { InTheWindow, InFullScreen };

void PrintTo(Seen seen, std::ostream* os)
{
    *os << (seen == Seen::InTheWindow ? "InTheWindow" : "InFullScreen");
}

class ShownAgain : public CameraStateViews, public ::testing::WithParamInterface<Seen> {};

} // namespace

// Two Layout: three cameras grab, the third in the cell the layout hides.
// It loses its connection while out of sight; Four Layout shows its cell,
// which names it offline from the moment it is shown, with the buttons that
// apply to it.
TEST_P(ShownAgain, ACellNamesItsCamerasStateFromTheMomentItIsShown)
{
    const QString cameras[] = {QStringLiteral("Sim3D-0001"), QStringLiteral("Sim3D-0002"),
                               QStringLiteral("Sim3D-0003")};
    const QString& hidden = cameras[2];
    CommandTool::instance()->m_twoLayoutAction->trigger();
    ASSERT_TRUE(waitFor([&] { return cells().cellCount() == 2; }));
    for (const QString& camera : cameras)
        emit window->deviceFinder()->Cam_Connect(camera);
    ASSERT_NO_FATAL_FAILURE(grab(cameras[0]));
    ASSERT_NO_FATAL_FAILURE(grab(cameras[1]));
    emit window->deviceFinder()->Cam_StartGrab(hidden);
    ASSERT_EQ(DeviceLogic::GetCameraInfo(hidden.toStdString(), DeviceLogic::CAM_INFO_GRABBING), "1");
    const int cell = cells().cellOf(hidden);
    ASSERT_EQ(cell, 2);
    if (GetParam() == Seen::InFullScreen) {
        emit CommandTool::instance()->m_fullScreenTool->clicked();
        ASSERT_FALSE(window->isVisible());
        ASSERT_TRUE(cells().isVisible());
    }
    ASSERT_NO_FATAL_FAILURE(pullCable(hidden));

    CommandTool::instance()->m_fourLayoutAction->trigger();
    // The layout comes to the cells as DeviceLogic's report; the cell is
    // looked at as soon as it is shown.
    ASSERT_TRUE(waitFor([&] { return cells().cellCount() == 4; }));
    EXPECT_EQ(cells().cellTitle(cell).toStdString(), hidden.toStdString() + "  Offline");
    EXPECT_FALSE(cells().buttonEnabled(cell, KIVNS::KivViewerImageWnd::StartButton));
    // A camera that lost its connection while grabbing still stops.
    EXPECT_EQ(cells().buttonEnabled(cell, KIVNS::KivViewerImageWnd::StopButton),
              DeviceLogic::GetCameraInfo(hidden.toStdString(), DeviceLogic::CAM_INFO_GRABBING) == "1");
    EXPECT_EQ(panelState(hidden).toStdString(), "Offline");

    if (GetParam() == Seen::InFullScreen)
        window->setFullScreen(false);
    for (const QString& camera : cameras)
        DeviceLogic::CloseCamera(camera.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Views, ShownAgain, ::testing::Values(Seen::InTheWindow, Seen::InFullScreen),
                         [](const ::testing::TestParamInfo<Seen>& info) {
                             return ::testing::PrintToString(info.param);
                         });

// A stopped camera's title keeps the size of its last frame and shows no
// rate from the moment its start button applies; grabbing again brings the
// rate back.
TEST_F(CameraStateViews, AStoppedCamerasTitleShowsNoRate)
{
    const QString camera = QStringLiteral("Sim3D-0001");
    emit window->deviceFinder()->Cam_Connect(camera);
    ASSERT_NO_FATAL_FAILURE(grab(camera));
    const int cell = cells().cellOf(camera);
    ASSERT_TRUE(waitFor([&] { return cells().shownFrameRate(cell) > 0; }));
    EXPECT_TRUE(title(camera).endsWith(QStringLiteral(" fps"))) << title(camera).toStdString();

    emit window->deviceFinder()->Cam_StopGrab(camera);
    ASSERT_TRUE(waitFor([&] { return cells().buttonEnabled(cell, KIVNS::KivViewerImageWnd::StartButton); }));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Sim3D-0001  \\d+x\\d+$")).match(title(camera)).hasMatch())
        << title(camera).toStdString();
    EXPECT_FALSE(cells().buttonEnabled(cell, KIVNS::KivViewerImageWnd::StopButton));

    // A new grab clears the cell: the size and rate come with its first frame.
    ASSERT_NO_FATAL_FAILURE(grab(camera));
    EXPECT_TRUE(waitFor([&] { return title(camera).endsWith(QStringLiteral(" fps")); })) << title(camera).toStdString();
    DeviceLogic::CloseCamera(camera.toStdString());
}

// The 9- and 16-cell layouts at the window's first size and at its smallest:
// a title too long for its cell gives up the frame size, then the start the
// camera's name shares with the others shown, then characters of the rest,
// so that no two cells read alike (Sim3D-0001 and SimCL3D-0001 share their
// start and their end, and their end with empty cell 11); the rate of a grabbing camera and the state of an
// offline one stay whole, and a stopped camera keeps its name.
TEST_F(CameraStateViews, NarrowCellsTellTheirCamerasApartAndKeepTheStateAndTheRate)
{
    const QString grabbing = QStringLiteral("Sim3D-0001");
    const QString lineScan = QStringLiteral("SimCL3D-0001");
    const QString offline = QStringLiteral("Sim3D-0002");
    const QString stopped = QStringLiteral("Sim3D-0003");
    QString card;
    for (const auto& device : window->deviceFinder()->devices())
        if (device.card && device.type == DeviceLogic::CARD_TYPE_CAMERALINK && device.cameraId == lineScan)
            card = device.id;
    ASSERT_FALSE(card.isEmpty());
    emit window->deviceFinder()->Card_Connect(card);
    emit window->deviceFinder()->CLCam_Connect(lineScan, QString(), QString());
    for (const QString& camera : {grabbing, lineScan, offline, stopped}) {
        if (camera != lineScan)
            emit window->deviceFinder()->Cam_Connect(camera);
        ASSERT_NO_FATAL_FAILURE(grab(camera));
    }
    ASSERT_NO_FATAL_FAILURE(pullCable(offline));
    emit window->deviceFinder()->Cam_StopGrab(stopped);
    ASSERT_TRUE(waitFor([&] {
        return title(offline).endsWith(QStringLiteral("  Offline"))
            && QRegularExpression(QStringLiteral("^Sim3D-0003  \\d+x\\d+$")).match(title(stopped)).hasMatch();
    })) << title(stopped).toStdString();

    struct Layout {
        QAction* action;
        int cells;
    };
    for (const bool smallest : {false, true}) {
        SCOPED_TRACE(smallest ? "smallest window" : "first window");
        // The window keeps to its least size.
        if (smallest)
            window->resize(1, 1);
        QApplication::processEvents();
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(window->width()).arg(window->height()).toStdString());
        for (const Layout& layout : {Layout{CommandTool::instance()->m_nineLayoutAction, 9},
                                     Layout{CommandTool::instance()->m_sixteenLayoutAction, 16}}) {
            SCOPED_TRACE(layout.cells);
            layout.action->trigger();
            ASSERT_TRUE(waitFor([&] { return cells().cellCount() == layout.cells; }));
            // The cells shown again measure their rates anew.
            ASSERT_TRUE(waitFor([&] {
                return title(grabbing).endsWith(QStringLiteral(" fps")) && title(lineScan).endsWith(QStringLiteral(" fps"));
            })) << title(grabbing).toStdString();
            QApplication::processEvents();
            const kivtest::TitlesSeen seen = kivtest::expectTitlesTellCamerasApart(cells());
            // The empty cells' titles too ("Cell 11" beside Sim3D-0001).
            kivtest::expectEveryTitleReadsApart(cells());
            // Any font leaves a line of the first window's cells room enough
            // to tell these cameras apart.
            if (!smallest) {
                EXPECT_EQ(seen.toldApart, 4);
            }
        }
    }
    for (const QString& camera : {grabbing, offline, stopped})
        DeviceLogic::CloseCamera(camera.toStdString());
    emit window->deviceFinder()->Card_Disconnect(card);
}

namespace {

// A firmware upgrade of a camera that loses its connection partway.
class LostUpgrade : public CameraStateViews {
protected:
    static constexpr const char* kCamera = "Sim3D-0001";

    void SetUp() override
    {
        CameraStateViews::SetUp();
        const QString camera = QString::fromLatin1(kCamera);
        emit window->deviceFinder()->Cam_Connect(camera);
        ASSERT_NO_FATAL_FAILURE(focus(kCamera));
        // A picture in its cell, then idle: an upgrade needs it stopped.
        ASSERT_NO_FATAL_FAILURE(grab(camera));
        emit window->deviceFinder()->Cam_StopGrab(camera);
        ASSERT_TRUE(waitFor([&] { return CommandTool::instance()->m_firmwareUpgradeAction->isEnabled(); }));
        std::vector<uint8_t> bytes = DeviceLogic::FirmwareImage::Make(std::vector<uint8_t>(5000, 7), 0, "7.7.7");
        kivtest::writeFileBytes(dir.file("firmware.bin"), std::string(bytes.begin(), bytes.end()));
    }
    void TearDown() override
    {
        DeviceLogic::CloseCamera(kCamera);
        CameraStateViews::TearDown();
    }

    // Runs the upgrade from the menu; the cable is pulled after ten device
    // accesses. `inDialog` looks at the dialog once the upgrade has failed.
    void upgrade(const std::function<void(FirmwareUpgradeDialog&)>& inDialog)
    {
        bool ran = false;
        KIVNS::CSkinnedWindow::setTestHook([&](KIVNS::CSkinnedWindow& dialog) {
            auto* upgrade = qobject_cast<FirmwareUpgradeDialog*>(&dialog);
            if (!upgrade)
                return 0;
            FirmwareUpgradeWidget& widget = *upgrade->widget();
            widget.selectFile(path("firmware.bin"));
            EXPECT_EQ(DeviceLogic::SetCameraNodeValue(kCamera, "SimCableCutAfter", "10"), DeviceLogic::DL_OK);
            widget.findChild<QPushButton*>(QStringLiteral("btnConfirm"))->click();
            ran = waitFor([&] { return !widget.isUpgrading() && !boxes.isEmpty(); });
            inDialog(*upgrade);
            return 0;
        });
        CommandTool::instance()->m_firmwareUpgradeAction->trigger();
        ASSERT_TRUE(ran);
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes.front().startsWith(QStringLiteral("Sim3D-0001 lost its connection during the upgrade")))
            << boxes.front().toStdString();
    }
};

} // namespace

// Seen in Full Screen, the camera's cell says that the camera is offline,
// as its panel does.
TEST_F(LostUpgrade, TheCellInFullScreenSaysOffline)
{
    const QString camera = QString::fromLatin1(kCamera);
    emit CommandTool::instance()->m_fullScreenTool->clicked();
    ASSERT_TRUE(cells().window()->isFullScreen() || cells().window() != window.get());
    ASSERT_NO_FATAL_FAILURE(upgrade([](FirmwareUpgradeDialog&) {}));
    EXPECT_TRUE(waitFor([&] { return title(camera) == camera + QStringLiteral("  Offline"); }))
        << title(camera).toStdString();
    EXPECT_TRUE(waitFor([&] { return panelState(camera) == QLatin1String("Offline"); }));
    window->setFullScreen(false);
}

// The failure box opens over the dialog that asked, and Confirm stays
// disabled while the camera is offline, the reason beside it.
TEST_F(LostUpgrade, TheFailureBoxLiesOverTheDialogAndConfirmWaitsForTheCamera)
{
    QRect box;
    const QWidget* boxParent = nullptr;
    KIVNS::CNoticePopup::setTestHook([&](KIVNS::CNoticePopup& shown) {
        boxes << shown.text();
        box = shown.frameGeometry();
        boxParent = shown.parentWidget();
        return 0;
    });
    QRect dialogRect;
    bool confirmEnabled = true;
    QString reason;
    bool reasonShown = false;
    const FirmwareUpgradeDialog* asked = nullptr;
    ASSERT_NO_FATAL_FAILURE(upgrade([&](FirmwareUpgradeDialog& dialog) {
        asked = &dialog;
        dialogRect = dialog.frameGeometry();
        FirmwareUpgradeWidget& widget = *dialog.widget();
        // Reports of the lost camera that come later change nothing.
        QApplication::processEvents();
        confirmEnabled = widget.findChild<QPushButton*>(QStringLiteral("btnConfirm"))->isEnabled();
        auto* note = widget.findChild<QLabel*>(QStringLiteral("lbCameraState"));
        reason = note ? note->text() : QString();
        reasonShown = note && note->isVisible();
    }));
    EXPECT_EQ(boxParent, asked);
    EXPECT_TRUE(dialogRect.contains(box.center())) << "box at " << box.x() << "," << box.y() << ", dialog at "
                                                   << dialogRect.x() << "," << dialogRect.y();
    EXPECT_FALSE(confirmEnabled);
    EXPECT_TRUE(reasonShown);
    EXPECT_EQ(reason, QStringLiteral("Sim3D-0001 lost its connection: cancel this dialog, then disconnect the camera "
                                     "in the device panel and connect it again."));
}
