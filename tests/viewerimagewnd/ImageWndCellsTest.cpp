#include "CHintToast.h"
#include "DeviceLists.h"
#include "DeviceLogic.h"
#include "ImageWndFixture.h"
#include "KivViewerImageWnd.h"

#include "WaitFor.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace KIVNS;

using namespace imagewnd;

TEST_F(ImageWndTest, CellsAreHandedOutAndKeptPerCamera)
{
    KivViewerImageWnd wnd;
    wnd.resize(400, 300);
    wnd.setCellCount(4);
    EXPECT_EQ(wnd.initRangeImageDisplay(QString()), -1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(wnd.initRangeImageDisplay(QStringLiteral("c%1").arg(i)), 0);
    EXPECT_EQ(wnd.initRangeImageDisplay(QStringLiteral("c2")), 0);
    EXPECT_EQ(wnd.cellOf(QStringLiteral("c2")), 2);
    // No free cell: a camera that does not grab gives its cell away.
    EXPECT_EQ(wnd.initRangeImageDisplay(QStringLiteral("c4")), 0);
    EXPECT_EQ(wnd.cellOf(QStringLiteral("c4")), 0);
    EXPECT_EQ(wnd.cellOf(QStringLiteral("c0")), -1);
    // A camera left outside a smaller layout comes back into sight.
    wnd.setCellCount(16);
    wnd.initRangeImageDisplay(QStringLiteral("far"));
    EXPECT_EQ(wnd.cellOf(QStringLiteral("far")), 4);
    wnd.setCellCount(4);
    // Out of sight, its frames are not coloured at all.
    wnd.OnFrame(rangeFrame("far"));
    QApplication::processEvents();
    EXPECT_EQ(wnd.shownFrames(4), 0u);
    wnd.initRangeImageDisplay(QStringLiteral("far"));
    EXPECT_LT(wnd.cellOf(QStringLiteral("far")), 4);
    // Other layouts are refused.
    wnd.setCellCount(3);
    EXPECT_EQ(wnd.cellCount(), 4);
}

TEST_F(ImageWndTest, CellButtonsAskForStartAndStop)
{
    KivViewerImageWnd wnd;
    prepare(wnd, {600, 400}, 4, {"a", "b"});
    QSignalSpy spy(&wnd, &KivViewerImageWnd::wndButtonclick);
    QTest::mouseClick(&wnd, Qt::LeftButton, {}, wnd.buttonRect(1, KivViewerImageWnd::StartButton).center());
    // A camera that does not grab has nothing to stop.
    EXPECT_FALSE(wnd.buttonEnabled(0, KivViewerImageWnd::StopButton));
    QTest::mouseClick(&wnd, Qt::LeftButton, {}, wnd.buttonRect(0, KivViewerImageWnd::StopButton).center());
    // A cell without a camera has no buttons.
    EXPECT_TRUE(wnd.buttonRect(2, KivViewerImageWnd::StartButton).isEmpty());
    QTest::mouseClick(&wnd, Qt::LeftButton, {}, wnd.cellRect(2).center());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(0).at(1).toString(), QStringLiteral("b"));
    EXPECT_EQ(spy.at(0).at(2).value<KivViewerImageWnd::ButtonType>(), KivViewerImageWnd::StartButton);
    // Queued delivery needs the type to be known by name.
    EXPECT_NE(QMetaType::type("KivViewerImageWnd::ButtonType"), int(QMetaType::UnknownType));
}

// The start and stop buttons of a cell follow its camera's state: the one
// that does not apply looks disabled and does nothing. A closed camera that
// keeps its cell starts nothing; one that lost its connection can only be
// stopped, and once stopped not started again.
TEST_F(ImageWndTest, CellButtonsShowWhichApplies)
{
    startDeviceLogic();
    DeviceLists lists;
    const std::string camera = lists.firstCamera();
    ASSERT_FALSE(camera.empty());
    KivViewerImageWnd wnd;
    prepare(wnd, {640, 480}, 1, {});
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), 0);
    ASSERT_EQ(wnd.initRangeImageDisplay(QString::fromStdString(camera)), 0);
    QSignalSpy spy(&wnd, &KivViewerImageWnd::wndButtonclick);
    const QRect start = wnd.buttonRect(0, KivViewerImageWnd::StartButton);
    const QRect stop = wnd.buttonRect(0, KivViewerImageWnd::StopButton);
    // The middle of each button's mark: saturated while it applies, grey
    // otherwise.
    auto saturated = [&](const QRect& button) {
        const QColor c(wnd.grab().toImage().pixel(button.center()));
        return c.saturation() > 100;
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        bool start, stop;
    };
    const Step steps[] = {
        {"open, idle", [] {}, true, false},
        {"grabbing", [&] { ASSERT_EQ(DeviceLogic::StartGrab(camera), 0); }, false, true},
        {"stopped", [&] { DeviceLogic::StopGrab(camera); }, true, false},
        {"closed, keeping its cell", [&] { DeviceLogic::CloseCamera(camera); }, false, false},
        {"open again, grabbing",
         [&] {
             ASSERT_EQ(DeviceLogic::OpenCamera(camera), 0);
             ASSERT_EQ(DeviceLogic::StartGrab(camera), 0);
         },
         false, true},
        {"grabbing, connection lost",
         [&] {
             ASSERT_EQ(DeviceLogic::SetCameraNodeValue(camera, "SimConnected", "0"), 0);
             ASSERT_TRUE(waitFor([&] { return DeviceLogic::GetCameraInfo(camera, DeviceLogic::CAM_INFO_ONLINE) == "0"; },
                                 5000));
         },
         false, true},
        {"stopped, connection lost", [&] { DeviceLogic::StopGrab(camera); }, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ASSERT_TRUE(waitFor(
            [&] {
                return wnd.buttonEnabled(0, KivViewerImageWnd::StartButton) == step.start
                    && wnd.buttonEnabled(0, KivViewerImageWnd::StopButton) == step.stop;
            },
            5000));
        EXPECT_EQ(saturated(start), step.start);
        EXPECT_EQ(saturated(stop), step.stop);
        spy.clear();
        QTest::mouseClick(&wnd, Qt::LeftButton, {}, start.center());
        QTest::mouseClick(&wnd, Qt::LeftButton, {}, stop.center());
        ASSERT_EQ(spy.count(), int(step.start) + int(step.stop));
        if (spy.count() == 1) {
            EXPECT_EQ(spy.at(0).at(2).value<KivViewerImageWnd::ButtonType>(),
                      step.start ? KivViewerImageWnd::StartButton : KivViewerImageWnd::StopButton);
        }
    }
    DeviceLogic::CloseCamera(camera);
}

// A camera that starts grabbing while every cell of the layout grabs gets a
// cell outside it, and the operator a hint naming the layout that shows it.
TEST_F(ImageWndTest, ACameraOutsideTheLayoutIsAnnounced)
{
    startDeviceLogic();
    DeviceLists lists;
    ASSERT_FALSE(lists.firstCamera().empty());
    std::vector<std::string> cameras;
    for (const std::string& id : lists.cameras())
        if (cameras.size() < 2 && DeviceLogic::GetCameraInfo(id, DeviceLogic::CAM_INFO_TL_TYPE) != "4")
            cameras.push_back(id);
    ASSERT_EQ(cameras.size(), 2u);
    KivViewerImageWnd wnd;
    prepare(wnd, {640, 480}, 1, {});
    for (const std::string& id : cameras) {
        ASSERT_EQ(DeviceLogic::OpenCamera(id), 0);
        ASSERT_EQ(wnd.initRangeImageDisplay(QString::fromStdString(id)), 0);
        ASSERT_EQ(DeviceLogic::StartGrab(id), 0);
        if (id == cameras.front()) {
            ASSERT_TRUE(waitFor([&] { return wnd.shownFrames(0) >= 1; }, 10000));
        }
    }
    EXPECT_EQ(wnd.cellOf(QString::fromStdString(cameras[1])), 1);
    CHintToast* hint = nullptr;
    EXPECT_TRUE(waitFor([&] { return (hint = wnd.findChild<CHintToast*>()) != nullptr; }, 10000));
    for (const std::string& id : cameras)
        DeviceLogic::StopGrab(id);
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QString::fromStdString(cameras[1])
                                + QStringLiteral(" grabs outside the current layout: Layout > Two Layout shows it."));
    // Once per camera: its later frames bring no second hint.
    QTest::qWait(300);
    EXPECT_EQ(wnd.findChildren<CHintToast*>().size(), 1);
    for (const std::string& id : cameras)
        DeviceLogic::CloseCamera(id);
}

// A smaller layout that takes a grabbing camera out of sight says so, as
// for a camera that starts outside the layout, and tells how the layout
// that shows it is reached: through the Layout menu for 2 and 4 cells, the
// stored setting for 9 and 16. Cameras that do not grab go without a word.
TEST_F(ImageWndTest, ALayoutThatHidesAGrabbingCameraSaysHowToSeeIt)
{
    startDeviceLogic();
    DeviceLists lists;
    const std::string camera = lists.firstCamera();
    ASSERT_FALSE(camera.empty());
    const QString id = QString::fromStdString(camera);
    struct Case {
        int from, to;
        // Cells before the camera's, and after it, taken by idle cameras.
        int before, after;
        QString hint;
    };
    const Case cases[] = {
        {2, 1, 1, 0, id + QStringLiteral(" grabs outside the current layout: Layout > Two Layout shows it.")},
        {4, 2, 3, 0, id + QStringLiteral(" grabs outside the current layout: Layout > Four Layout shows it.")},
        {16, 4, 4, 3,
         id + QStringLiteral(" grabs outside the current layout: the 9-cell layout shows it. The Layout menu does not "
                             "offer it: set ImgLayout in the group View of Morvane/DeviceLogic.ini to 9 while Morvane "
                             "is closed.")},
        {16, 9, 12, 0,
         id + QStringLiteral(" grabs outside the current layout: the 16-cell layout shows it. The Layout menu does not "
                             "offer it: set ImgLayout in the group View of Morvane/DeviceLogic.ini to 16 while "
                             "Morvane is closed.")},
    };
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        KivViewerImageWnd wnd;
        prepare(wnd, {800, 600}, c.from, {});
        for (int i = 0; i < c.before; ++i)
            ASSERT_EQ(wnd.initRangeImageDisplay(QStringLiteral("idle%1").arg(i)), 0);
        ASSERT_EQ(wnd.initRangeImageDisplay(id), 0);
        for (int i = 0; i < c.after; ++i)
            ASSERT_EQ(wnd.initRangeImageDisplay(QStringLiteral("idle%1").arg(c.before + i)), 0);
        ASSERT_EQ(wnd.cellOf(id), c.before);
        ASSERT_EQ(DeviceLogic::StartGrab(camera), 0);
        ASSERT_TRUE(waitFor([&] { return wnd.shownFrames(c.before) >= 1; }, 10000));
        wnd.setCellCount(c.to);
        const QList<CHintToast*> hints = wnd.findChildren<CHintToast*>();
        DeviceLogic::StopGrab(camera);
        ASSERT_EQ(hints.size(), 1);
        EXPECT_TRUE(hints.front()->isVisible());
        EXPECT_EQ(hints.front()->text(), c.hint);
        // Back in sight and stopped: no hint on the way out. The first one
        // may have timed out meanwhile on a slow machine.
        const QPointer<CHintToast> first = hints.front();
        wnd.setCellCount(c.from);
        ASSERT_TRUE(waitFor([&] { return !wnd.buttonEnabled(c.before, KivViewerImageWnd::StopButton); }, 5000));
        wnd.setCellCount(c.to);
        QList<CHintToast*> later = wnd.findChildren<CHintToast*>();
        later.removeAll(first.data());
        EXPECT_TRUE(later.isEmpty());
    }
    DeviceLogic::CloseCamera(camera);

    // Two grabbing cameras hidden at once: one hint names both.
    std::vector<std::string> two;
    for (const std::string& other : lists.cameras())
        if (two.size() < 2 && DeviceLogic::GetCameraInfo(other, DeviceLogic::CAM_INFO_TL_TYPE) != "4")
            two.push_back(other);
    ASSERT_EQ(two.size(), 2u);
    KivViewerImageWnd wnd;
    prepare(wnd, {800, 600}, 4, {QStringLiteral("idle0"), QStringLiteral("idle1")});
    for (const std::string& other : two) {
        ASSERT_EQ(DeviceLogic::OpenCamera(other), 0);
        ASSERT_EQ(wnd.initRangeImageDisplay(QString::fromStdString(other)), 0);
        ASSERT_EQ(DeviceLogic::StartGrab(other), 0);
    }
    ASSERT_TRUE(waitFor([&] { return wnd.shownFrames(2) >= 1 && wnd.shownFrames(3) >= 1; }, 10000));
    wnd.setCellCount(1);
    const QList<CHintToast*> hints = wnd.findChildren<CHintToast*>();
    for (const std::string& other : two)
        DeviceLogic::CloseCamera(other);
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints.front()->text(), QString::fromStdString(two[0] + ", " + two[1])
                                         + QStringLiteral(" grab outside the current layout: Layout > Four Layout "
                                                          "shows them."));
}

TEST_F(ImageWndTest, FollowsTheStoredLayout)
{
    startDeviceLogic();
    ASSERT_EQ(DeviceLogic::SetImgLayout(DeviceLogic::LAYOUT_2), 0);
    KivViewerImageWnd wnd;
    EXPECT_EQ(wnd.cellCount(), 2);
    ASSERT_EQ(DeviceLogic::SetImgLayout(DeviceLogic::LAYOUT_9), 0);
    EXPECT_TRUE(waitFor([&] { return wnd.cellCount() == 9; }, 5000));
}
