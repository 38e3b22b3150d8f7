#include "DeviceLists.h"
#include "DeviceLogic.h"
#include "ImageWndFixture.h"
#include "KivRangeImage.h"
#include "KivViewerImageWnd.h"
#include "PictureCanvas.h"

#include "WaitFor.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace KIVNS;

using namespace imagewnd;

// A stream faster than its cell: the cell shows the newest frame, each shown
// frame is painted, and the frames it left out gave way to newer ones.
TEST_F(ImageWndTest, TheNewestFrameOfAStreamIsShownAndPainted)
{
    KivViewerImageWnd wnd;
    prepare(wnd, {400, 300}, 1, {QStringLiteral("cam")});
    constexpr quint64 kFrames = 21;
    ASSERT_TRUE(streamOnThread([&wnd] {
        for (quint64 i = 0; i + 1 < kFrames; ++i)
            wnd.OnFrame(rangeFrame("cam"));
        // The last frame, of another size, has no valid sample at all.
        DeviceLogic::GrabFrame last = rangeFrame("cam");
        last.image = cv::Mat(50, 100, CV_16UC1, cv::Scalar(0));
        wnd.OnFrame(last);
    }));
    ASSERT_TRUE(waitFor([&] { return wnd.shownFrames(0) + wnd.skippedFrames(0) == kFrames; }));
    EXPECT_TRUE(waitFor([&] { return wnd.paintedFrames(0) == wnd.shownFrames(0); }));
    EXPECT_GE(wnd.shownFrames(0), 1u);
    const QImage shot = wnd.grab().toImage();
    const QRect r = wnd.imageRect(0);
    ASSERT_FALSE(r.isEmpty());
    EXPECT_NEAR(double(r.width()) / r.height(), 2.0, 0.1);
    EXPECT_EQ(wnd.cellCanvas(0)->getbackground()->Width(), 100);
    EXPECT_EQ(pixelAt(shot, r, 0.1, 0.1) & 0xFFFFFF, KivViewerImageWnd::invalidColor() & 0xFFFFFF);
    EXPECT_EQ(pixelAt(shot, r, 0.9, 0.9) & 0xFFFFFF, KivViewerImageWnd::invalidColor() & 0xFFFFFF);
}

// After a stream of frames the heights the readout uses are the newest
// frame's, whether the cell keeps the camera's own samples (its missing value
// is the window's) or heights of its own.
TEST_F(ImageWndTest, HeightsUnderTheMouseAreTheNewestFramesAfterAStream)
{
    for (const int invalidValue : {0, 65535}) {
        SCOPED_TRACE(invalidValue);
        KivViewerImageWnd wnd;
        prepare(wnd, {400, 300}, 1, {QStringLiteral("cam")});
        constexpr int kFrames = 40;
        ASSERT_TRUE(streamOnThread([&wnd, invalidValue] {
            for (int i = 1; i <= kFrames; ++i) {
                DeviceLogic::GrabFrame f = rangeFrame("cam", uint16_t(1000 + i), uint16_t(5000 + i));
                f.scale = 0.5;
                f.invalidValue = invalidValue;
                f.image.rowRange(kBandTop, kBandBottom).setTo(invalidValue);
                wnd.OnFrame(f);
            }
        }));
        ASSERT_TRUE(waitFor([&] { return wnd.shownFrames(0) + wnd.skippedFrames(0) == quint64(kFrames); }));
        KivRangeImage heights;
        wnd.cellCanvas(0)->getRangeImageBackground(&heights);
        ASSERT_EQ(heights.Width(), kFrameW);
        // Column 0 of the newest frame: sample 1000 + kFrames at scale 0.5.
        EXPECT_DOUBLE_EQ((heights.GetValue(10, 0) - heights.OffsetZ()) * heights.ResolutionZ(), (1000 + kFrames) * 0.5);
    }
}

// Four cameras stream at once, each on its own thread with frames of its
// own size and heights: every cell's image window holds its camera's frames.
TEST_F(ImageWndTest, FramesOfSeveralCamerasReachTheirOwnCells)
{
    KivViewerImageWnd wnd;
    prepare(wnd, {800, 600}, 4, {"cam0", "cam1", "cam2", "cam3"});
    constexpr int kFrames = 8;
    ASSERT_TRUE(streamOnThread([&wnd] {
        std::vector<std::thread> cameras;
        for (int i = 0; i < 4; ++i) {
            cameras.emplace_back([&wnd, i] {
                DeviceLogic::GrabFrame f = rangeFrame("cam" + std::to_string(i));
                f.image = cv::Mat(60 + 10 * i, 120 + 20 * i, CV_16UC1, cv::Scalar(1000 + 1000 * i));
                for (int n = 0; n < kFrames; ++n)
                    wnd.OnFrame(f);
            });
        }
        for (auto& c : cameras)
            c.join();
    }));
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < 4; ++i)
            if (wnd.shownFrames(i) + wnd.skippedFrames(i) < quint64(kFrames) || wnd.paintedFrames(i) < wnd.shownFrames(i))
                return false;
        return true;
    }));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wnd.cellCamera(i), QStringLiteral("cam%1").arg(i));
        EXPECT_EQ(wnd.shownFrames(i) + wnd.skippedFrames(i), quint64(kFrames));
        PictureCanvas* canvas = wnd.cellCanvas(i);
        ASSERT_NE(canvas, nullptr);
        ASSERT_NE(canvas->getbackground(), nullptr);
        EXPECT_EQ(canvas->getbackground()->Width(), 120 + 20 * i);
        EXPECT_EQ(canvas->getbackground()->Height(), 60 + 10 * i);
        KivRangeImage heights;
        canvas->getRangeImageBackground(&heights);
        EXPECT_EQ(heights.GetValue(5, 5), 1000 + 1000 * i);
    }
    EXPECT_EQ(wnd.cellCanvas(4), nullptr);
}

// A cell goes away (the window closes, or the layout shrinks) while its
// thread waits for the GUI thread, either for a new frame size or for the
// repaint of a frame: nothing waits for ever, and the camera's stream never
// waited at all.
TEST_F(ImageWndTest, ACellGoesAwayWhileItsThreadWaits)
{
    enum class Away { Window, Layout };
    struct Case {
        const char* name;
        Away away;
        bool newSize;
    };
    const Case cases[] = {
        {"window closes while a new size waits", Away::Window, true},
        {"window closes while a repaint waits", Away::Window, false},
        {"layout shrinks while a new size waits", Away::Layout, true},
        {"layout shrinks while a repaint waits", Away::Layout, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* wnd = new KivViewerImageWnd;
        prepare(*wnd, {400, 300}, 2, {"a", "b"});
        // A first frame sets the size, painted normally.
        ASSERT_TRUE(streamOnThread([wnd] { wnd->OnFrame(rangeFrame("b")); }));
        ASSERT_TRUE(waitFor([&] { return wnd->paintedFrames(1) == 1; }));
        PictureCanvas* canvas = wnd->cellCanvas(1);
        std::atomic<bool> waiting{false};
        QObject::connect(canvas, &PictureCanvas::setRunBackGroundBeforeSig, [&] { waiting = true; });
        QObject::connect(canvas, &PictureCanvas::sendRepaintBlocking, [&] { waiting = true; });
        std::atomic<bool> returned{false};
        std::thread stream([&] {
            DeviceLogic::GrabFrame f = rangeFrame("b");
            if (c.newSize)
                f.image = cv::Mat(30, 60, CV_16UC1, cv::Scalar(700));
            wnd->OnFrame(f);
            returned = true;
        });
        // The GUI thread does not run its loop: the stream waits for it.
        while (!waiting)
            std::this_thread::yield();
        if (c.away == Away::Window)
            delete wnd;
        else
            wnd->setCellCount(1);
        stream.join();
        EXPECT_TRUE(returned.load());
        if (c.away == Away::Layout) {
            EXPECT_EQ(wnd->cellCanvas(1), nullptr);
            // The cell's camera streams on into nothing.
            wnd->OnFrame(rangeFrame("b"));
            EXPECT_EQ(wnd->shownFrames(1), 0u);
            delete wnd;
        }
        QApplication::processEvents();
    }
}

TEST_F(ImageWndTest, FramesOfUnknownCamerasAndBadFramesAreIgnored)
{
    KivViewerImageWnd wnd;
    wnd.resize(400, 300);
    wnd.initRangeImageDisplay(QStringLiteral("cam"));
    wnd.OnFrame(rangeFrame("other"));
    DeviceLogic::GrabFrame empty;
    empty.cameraId = "cam";
    wnd.OnFrame(empty);
    DeviceLogic::GrabFrame colour = rangeFrame("cam");
    colour.image = cv::Mat(10, 10, CV_8UC3, cv::Scalar(1, 2, 3));
    wnd.OnFrame(colour);
    DeviceLogic::GrabFrame floats = rangeFrame("cam");
    floats.image = cv::Mat(10, 10, CV_32FC1, cv::Scalar(1));
    wnd.OnFrame(floats);
    // A flat frame (one height) and an invalid value out of the sample range.
    DeviceLogic::GrabFrame flat = rangeFrame("cam", 300, 300);
    flat.invalidValue = -5;
    wnd.OnFrame(flat);
    QApplication::processEvents();
    EXPECT_EQ(wnd.shownFrames(wnd.cellOf(QStringLiteral("cam"))), 1u);
}

TEST_F(ImageWndTest, ShowsTheFramesOfASimulatedCamera)
{
    startDeviceLogic();
    DeviceLists lists;
    const std::string camera = lists.firstCamera();
    ASSERT_FALSE(camera.empty());
    KivViewerImageWnd wnd;
    wnd.resize(640, 480);
    wnd.setCellCount(1);
    wnd.show();
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), 0);
    ASSERT_EQ(wnd.initRangeImageDisplay(QString::fromStdString(camera)), 0);
    ASSERT_EQ(DeviceLogic::StartGrab(camera), 0);
    ASSERT_TRUE(waitFor([&] { return wnd.shownFrames(0) >= 2; }, 60000));
    DeviceLogic::StopGrab(camera);
    QApplication::processEvents();
    const QImage shot = wnd.grab().toImage();
    const QRect r = wnd.imageRect(0);
    ASSERT_FALSE(r.isEmpty());
    int invalid = 0;
    int coloured = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        for (int x = r.left(); x <= r.right(); x += 2) {
            const QRgb c = shot.pixel(x, y);
            if ((c & 0xFFFFFF) == (KivViewerImageWnd::invalidColor() & 0xFFFFFF))
                ++invalid;
            else if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
                ++coloured;
        }
    }
    EXPECT_GT(invalid, 0);
    EXPECT_GT(coloured, invalid);
    DeviceLogic::CloseCamera(camera);
}

TEST_F(ImageWndTest, FramesOfFourSimulatedCamerasReachTheirCells)
{
    startDeviceLogic();
    DeviceLists lists;
    ASSERT_FALSE(lists.firstCamera().empty());
    std::vector<std::string> cameras;
    for (const std::string& id : lists.cameras())
        if (cameras.size() < 4 && DeviceLogic::GetCameraInfo(id, DeviceLogic::CAM_INFO_TL_TYPE) != "4")
            cameras.push_back(id);
    ASSERT_EQ(cameras.size(), 4u);
    KivViewerImageWnd wnd;
    wnd.resize(800, 600);
    wnd.setCellCount(4);
    wnd.show();
    for (const std::string& id : cameras) {
        ASSERT_EQ(DeviceLogic::OpenCamera(id), 0);
        ASSERT_EQ(wnd.initRangeImageDisplay(QString::fromStdString(id)), 0);
        ASSERT_EQ(DeviceLogic::StartGrab(id), 0);
    }
    EXPECT_TRUE(waitFor(
        [&] {
            for (int i = 0; i < 4; ++i)
                if (wnd.paintedFrames(i) < 3)
                    return false;
            return true;
        },
        15000));
    for (const std::string& id : cameras)
        DeviceLogic::StopGrab(id);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wnd.cellCamera(i), QString::fromStdString(cameras[size_t(i)]));
        PictureCanvas* canvas = wnd.cellCanvas(i);
        ASSERT_NE(canvas, nullptr);
        EXPECT_TRUE(canvas->getRangeImageMode());
        ASSERT_NE(canvas->getbackground(), nullptr);
        EXPECT_GT(canvas->getbackground()->Width(), 0);
    }
    for (const std::string& id : cameras)
        DeviceLogic::CloseCamera(id);
}
