#include "CellTitleCheck.h"
#include "DeviceLists.h"
#include "DeviceLogic.h"
#include "ImageWndFixture.h"
#include "KivViewerImageWnd.h"

#include "TestSupport.h"
#include "WaitFor.h"

#include <QApplication>
#include <QPaintEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace KIVNS;

using namespace imagewnd;

// A grab's title gives a rate once the frames its cell showed span a whole
// interval, never one of a part of it: not at first, not after the grab
// starts again. A stream that falls silent for an interval has the rate 0.
// Frames that come without their arrival time are timed as they arrive.
TEST_F(ImageWndTest, ATitleGivesARateOnlyForAWholeIntervalOfFrames)
{
    startDeviceLogic();
    DeviceLists lists;
    const std::string camera = lists.firstCamera();
    ASSERT_FALSE(camera.empty());
    ASSERT_NO_FATAL_FAILURE(openQuiet(camera));
    std::atomic<int64_t> now{kClockBase};
    KivViewerImageWnd wnd;
    wnd.setRateClock([&now] { return now.load(); });
    prepare(wnd, {640, 480}, 1, {QString::fromStdString(camera)});
    ASSERT_NO_FATAL_FAILURE(startQuiet(wnd, camera));
    const DeviceLogic::GrabFrame frame = rangeFrame(camera);
    const QString unrated = QString::fromStdString(camera) + QStringLiteral("  200x100");
    auto rated = [&](const char* rate) { return unrated + QStringLiteral("  ") + QLatin1String(rate) + " fps"; };

    // 30 frames a second: the first 30 span 29/30 s.
    for (int i = 0; i < 30; ++i) {
        arrive(wnd, frame, frameTime(kClockBase, i, 30));
        ASSERT_EQ(wnd.cellTitle(0), unrated) << i;
        ASSERT_FALSE(wnd.shownFrameRate(0).has_value()) << i;
    }
    const int64_t second = frameTime(kClockBase, 30, 30);
    arrive(wnd, frame, second);
    EXPECT_EQ(wnd.cellTitle(0), rated("30.0"));
    // Ten a second: the last whole interval's rate until this one is whole.
    for (int i = 1; i < 10; ++i) {
        arrive(wnd, frame, frameTime(second, i, 10));
        ASSERT_EQ(wnd.cellTitle(0), rated("30.0")) << i;
    }
    const int64_t third = frameTime(second, 10, 10);
    arrive(wnd, frame, third);
    EXPECT_EQ(wnd.cellTitle(0), rated("10.0"));

    ASSERT_NO_FATAL_FAILURE(stopQuiet(wnd, camera));
    EXPECT_EQ(wnd.cellTitle(0), unrated);
    // Started again: half a second of frames is no whole interval, however
    // soon after the last grab's.
    ASSERT_NO_FATAL_FAILURE(startQuiet(wnd, camera));
    const int64_t restart = third + kSecond / 2;
    for (int i = 0; i < 30; ++i) {
        arrive(wnd, frame, frameTime(restart, i, 30));
        ASSERT_EQ(wnd.cellTitle(0), unrated) << i;
    }
    const int64_t last = frameTime(restart, 30, 30);
    arrive(wnd, frame, last);
    EXPECT_EQ(wnd.cellTitle(0), rated("30.0"));

    // Silent for a whole interval.
    now = last + kSecond;
    EXPECT_TRUE(waitFor([&] { return wnd.cellTitle(0) == rated("0.0"); }, 5000)) << wnd.cellTitle(0).toStdString();

    // 25 frames a second without their arrival time; the first closes the
    // silent interval.
    DeviceLogic::GrabFrame untimed = frame;
    untimed.timestampNs = 0;
    for (int i = 0; i <= 25; ++i) {
        now = now + kSecond / 25;
        wnd.OnFrame(untimed);
        QApplication::processEvents();
        if (i < 25) {
            ASSERT_NE(wnd.cellTitle(0), rated("25.0")) << i;
        }
    }
    EXPECT_EQ(wnd.cellTitle(0), rated("25.0"));
    DeviceLogic::CloseCamera(camera);
}

// A cell that a layout or the window took out of sight gives no rate when it
// is shown again until the frames it showed since span a whole interval:
// neither its last frame, which it shows again, nor frames that came while
// it was out of sight count. The window goes out of sight as in full screen
// too: its host leaves its parent, to be shown on its own.
TEST_F(ImageWndTest, ACellShownAgainMeasuresItsRateAnew)
{
    startDeviceLogic();
    DeviceLists lists;
    const std::string camera = lists.firstCamera();
    ASSERT_FALSE(camera.empty());
    ASSERT_NO_FATAL_FAILURE(openQuiet(camera));
    const QString id = QString::fromStdString(camera);
    struct Way {
        const char* name;
        std::function<void(KivViewerImageWnd&, QWidget& host)> hide, show;
    };
    const Way ways[] = {
        {"a smaller layout", [](KivViewerImageWnd& w, QWidget&) { w.setCellCount(1); },
         [](KivViewerImageWnd& w, QWidget&) { w.setCellCount(4); }},
        {"the window hidden", [](KivViewerImageWnd& w, QWidget&) { w.hide(); },
         [](KivViewerImageWnd& w, QWidget&) { w.show(); }},
        {"its host on its own", [](KivViewerImageWnd&, QWidget& host) { host.setParent(nullptr); },
         [](KivViewerImageWnd&, QWidget& host) { host.show(); }},
    };
    const DeviceLogic::GrabFrame frame = rangeFrame(camera);
    const QString unrated = id + QStringLiteral("  200x100");
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        std::atomic<int64_t> now{kClockBase};
        QWidget outer;
        // Declared after its parent, so that it goes first wherever it is.
        auto host = std::make_unique<QWidget>(&outer);
        auto* wnd = new KivViewerImageWnd(host.get());
        wnd->setRateClock([&now] { return now.load(); });
        outer.resize(640, 480);
        host->resize(640, 480);
        outer.show();
        prepare(*wnd, {640, 480}, 4, {QStringLiteral("idle0"), id});
        ASSERT_EQ(wnd->cellOf(id), 1);
        ASSERT_NO_FATAL_FAILURE(startQuiet(*wnd, camera));
        for (int i = 0; i <= 30; ++i)
            arrive(*wnd, frame, frameTime(kClockBase, i, 30));
        ASSERT_EQ(wnd->cellTitle(1), unrated + QStringLiteral("  30.0 fps"));

        way.hide(*wnd, *host);
        ASSERT_FALSE(wnd->isVisible() && wnd->cellCanvas(1));
        for (int i = 31; i < 45; ++i)
            arrive(*wnd, frame, frameTime(kClockBase, i, 30));
        way.show(*wnd, *host);
        ASSERT_TRUE(wnd->isVisible());
        ASSERT_TRUE(waitFor([&] { return wnd->paintedFrames(1) >= 1; }, 5000));
        QApplication::processEvents();
        EXPECT_EQ(wnd->cellTitle(1), unrated);
        // A second from the last frame before, not from the first shown.
        for (int i = 45; i < 75; ++i) {
            arrive(*wnd, frame, frameTime(kClockBase, i, 30));
            ASSERT_EQ(wnd->cellTitle(1), unrated) << i;
        }
        arrive(*wnd, frame, frameTime(kClockBase, 75, 30));
        EXPECT_EQ(wnd->cellTitle(1), unrated + QStringLiteral("  30.0 fps"));
        ASSERT_NO_FATAL_FAILURE(stopQuiet(*wnd, camera));
    }
    DeviceLogic::CloseCamera(camera);
}

namespace {

// The image window that notes the title each cell's header was last drawn
// with, as the operator sees it.
class TitlesDrawn : public KivViewerImageWnd {
public:
    using KivViewerImageWnd::KivViewerImageWnd;
    std::map<int, QString> drawn;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        KivViewerImageWnd::paintEvent(e);
        for (int i = 0; i < cellCount(); ++i) {
            QRegion title;
            for (int line = 0; line < titleLines(); ++line)
                title += titleRect(i, line);
            if ((title - e->region()).isEmpty())
                drawn[i] = shownTitle(i);
        }
    }
};

} // namespace

// A grabbing camera's cell that a layout hides and shows again draws its
// frame size in its header with its picture, not only once its rate is
// measured (no frame comes after the picture it kept here).
TEST_F(ImageWndTest, ACellShownAgainByALayoutDrawsItsFrameSizeWithItsPicture)
{
    startDeviceLogic();
    DeviceLists lists;
    const std::string camera = lists.firstCamera();
    ASSERT_FALSE(camera.empty());
    ASSERT_NO_FATAL_FAILURE(openQuiet(camera));
    const QString id = QString::fromStdString(camera);
    std::atomic<int64_t> now{kClockBase};
    TitlesDrawn wnd;
    wnd.setRateClock([&now] { return now.load(); });
    prepare(wnd, {1000, 600}, 4, {QStringLiteral("idle0"), id});
    ASSERT_EQ(wnd.cellOf(id), 1);
    ASSERT_NO_FATAL_FAILURE(startQuiet(wnd, camera));
    const DeviceLogic::GrabFrame frame = rangeFrame(camera);
    for (int i = 0; i <= 30; ++i)
        arrive(wnd, frame, frameTime(kClockBase, i, 30));
    const QString sized = id + QStringLiteral("  200x100");
    ASSERT_EQ(wnd.cellTitle(1), wnd.shownTitle(1));
    ASSERT_TRUE(waitFor([&] { return wnd.drawn[1] == sized + QStringLiteral("  30.0 fps"); })) << wnd.drawn[1].toStdString();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        wnd.setCellCount(1);
        QApplication::processEvents();
        ASSERT_EQ(wnd.cellCanvas(1), nullptr);
        wnd.setCellCount(4);
        ASSERT_TRUE(waitFor([&] { return wnd.paintedFrames(1) >= 1; }));
        // What the picture brought is drawn at the event loop's next turn.
        for (int turn = 0; turn < 5; ++turn)
            QApplication::processEvents();
        EXPECT_EQ(wnd.drawn[1].toStdString(), sized.toStdString());
    }
    ASSERT_NO_FATAL_FAILURE(stopQuiet(wnd, camera));
    DeviceLogic::CloseCamera(camera);
}

// In the 9- and 16-cell layouts, however narrow the window, a title that
// does not fit gives up the frame size, then the start its camera's name
// shares with the names of the other cameras shown, then characters of the
// rest: no two cells read alike and the state or the rate stays whole; the
// header takes more lines where one does not hold that. First the names
// share a long start; then a camera joins that shares only "Sim" with them
// and its end with one of them. Two cameras have stopped: open, with a
// frame, not grabbing (DeviceLogic does not know them, so they count as
// open).
TEST_F(ImageWndTest, NarrowCellsTellTheirCamerasApartAndKeepTheirStateOrRate)
{
    startDeviceLogic();
    DeviceLists lists;
    ASSERT_FALSE(lists.firstCamera().empty());
    const std::string grabbing = "Sim3D-0001";
    const std::string closed = "Sim3D-0002";
    const std::string offline = "Sim3D-0003";
    const std::vector<std::string> cameras{grabbing, closed, offline};
    const std::string stopped = "Sim3D-0009";
    const std::string alike = "SimX3D-0001";
    std::atomic<int64_t> now{kClockBase};
    KivViewerImageWnd wnd;
    wnd.setRateClock([&now] { return now.load(); });
    prepare(wnd, {1200, 800}, 16, {});
    for (const std::string& id : cameras) {
        ASSERT_NO_FATAL_FAILURE(openQuiet(id));
        ASSERT_EQ(wnd.initRangeImageDisplay(QString::fromStdString(id)), 0);
    }
    ASSERT_EQ(wnd.initRangeImageDisplay(QString::fromStdString(stopped)), 0);
    // The one that goes offline does so while it grabs.
    for (const std::string& id : {grabbing, offline})
        ASSERT_NO_FATAL_FAILURE(startQuiet(wnd, id));
    for (int i = 0; i <= 30; ++i)
        arrive(wnd, rangeFrame(grabbing), frameTime(kClockBase, i, 30));
    arrive(wnd, rangeFrame(stopped), kClockBase);
    DeviceLogic::CloseCamera(closed);
    ASSERT_EQ(DeviceLogic::SetCameraNodeValue(offline, "SimConnected", "0"), 0);
    const QString ends[] = {QStringLiteral("  30.0 fps"), QStringLiteral("  Closed"), QStringLiteral("  Offline"),
                            QStringLiteral("  200x100")};
    ASSERT_TRUE(waitFor(
        [&] {
            for (int i = 0; i < 4; ++i)
                if (!wnd.cellTitle(i).endsWith(ends[i]))
                    return false;
            return true;
        },
        5000))
        << wnd.cellTitle(2).toStdString();

    struct Names {
        const char* name;
        bool withAlike;
    };
    for (const Names& names : {Names{"sharing a long start", false}, Names{"sharing a short start, two an end", true}}) {
        SCOPED_TRACE(names.name);
        if (names.withAlike) {
            ASSERT_EQ(wnd.initRangeImageDisplay(QString::fromStdString(alike)), 0);
            arrive(wnd, rangeFrame(alike), kClockBase);
            ASSERT_EQ(wnd.cellTitle(4), QString::fromStdString(alike) + QStringLiteral("  200x100"));
        }
        for (int cells : {9, 16}) {
            SCOPED_TRACE(cells);
            wnd.setCellCount(cells);
            const int columns = cells == 9 ? 3 : 4;
            kivtest::TitlesSeen seen;
            int lines[4] = {};
            // From a room for a few characters to one for every title.
            for (int room = 30; room <= 300; room += 6) {
                wnd.resize(columns * (room + 60), 600);
                QApplication::processEvents();
                SCOPED_TRACE(room);
                const kivtest::TitlesSeen here = kivtest::expectTitlesTellCamerasApart(wnd);
                seen.shortened += here.shortened;
                seen.whole += here.whole;
                seen.toldApart += here.toldApart;
                ++lines[wnd.titleLines()];
            }
            EXPECT_GT(seen.shortened, 0);
            EXPECT_GT(seen.whole, 0);
            EXPECT_GT(seen.toldApart, 0);
            EXPECT_GT(lines[1], 0);
        }
    }
    for (const std::string& id : {grabbing, offline})
        DeviceLogic::StopGrab(id);
    for (const std::string& id : cameras)
        DeviceLogic::CloseCamera(id);
}
