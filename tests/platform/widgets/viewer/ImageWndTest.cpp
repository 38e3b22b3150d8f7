/*
 * Feeds hand-made and simulated camera frames to the viewer window and checks the pixels it
 * paints, its frame counters, its cell assignment and its button signals. A camera gets a cell
 * through initRangeImageDisplay before OnFrame can show anything for it; OnFrame may run on
 * another thread, and the picture changes once the GUI thread has processed its events. Tests
 * therefore join the sending thread, call processEvents, and then grab the window and sample
 * colours inside imageRect. The two tests that need DeviceLogic start it through the fixture,
 * which points it at a settings file in a temporary folder.
 */
#include "DeviceLists.h"
#include "DeviceLogic.h"
#include "KivViewerImageWnd.h"
#include "TestSupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "WaitFor.h"

#include <mutex>
#include <thread>

using namespace KIVNS;

namespace {

// The 2 to 1 shape is what the aspect check relies on, and the sample points in the tests are
// chosen around the band of rows 40 to 59.
constexpr int kFrameW = 200;
constexpr int kFrameH = 100;
constexpr int kBandTop = 40;
constexpr int kBandBottom = 60;

// Heights rise from left to right; rows 40 to 59 carry no height.
DeviceLogic::GrabFrame rangeFrame(const std::string& camera, uint16_t lo = 1000, uint16_t hi = 5000)
{
    DeviceLogic::GrabFrame f;
    f.cameraId = camera;
    f.width = kFrameW;
    f.height = kFrameH;
    f.pixelFormat = DeviceLogic::PIXEL_FORMAT_COORD3D_C16;
    f.image = cv::Mat(kFrameH, kFrameW, CV_16UC1);
    // With the default range, column 0 holds 1000, column 99 holds 1000 + 4000 * 99 / 199 = 2989
    // and column 199 holds 5000. The arithmetic runs in int, so the product does not overflow 16
    // bits before the division.
    for (int r = 0; r < kFrameH; ++r)
        for (int c = 0; c < kFrameW; ++c)
            f.image.at<uint16_t>(r, c) =
                (r >= kBandTop && r < kBandBottom) ? 0 : uint16_t(lo + (hi - lo) * c / (kFrameW - 1));
    // The zeros of the band count as invalid through this pair. The default lowest height of 1000
    // keeps real samples apart from the marker.
    f.invalidFlag = true;
    f.invalidValue = 0;
    return f;
}

// Compares channel by channel and ignores alpha. One channel outside the tolerance is enough to
// fail.
bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The picture of a cell: the colour at a fraction of its width and height.
QRgb pixelAt(const QImage& shot, const QRect& r, double fx, double fy)
{
    // Scaling by width - 1 and height - 1 keeps a fraction of 1.0 on the last pixel inside the
    // rectangle instead of one past it.
    return shot.pixel(r.left() + int(fx * (r.width() - 1)), r.top() + int(fy * (r.height() - 1)));
}

class ImageWndTest : public ::testing::Test {
protected:
    // The variable has to be set before DeviceLogic::Init runs, so it is done here even for tests
    // that never start DeviceLogic.
    void SetUp() override { qputenv("KIV_DEVICELOGIC_SETTINGS", QByteArray::fromStdString(m_dir.file("dl.ini"))); }
    void TearDown() override
    {
        if (m_started)
            DeviceLogic::UnInit();
    }
    // For tests that need the device layer. The flag is set after Init has succeeded, so TearDown
    // does not call UnInit for a test that never started it.
    void startDeviceLogic()
    {
        ASSERT_EQ(DeviceLogic::Init(), 0);
        m_started = true;
    }
    // A member, so each test gets its own folder, and the folder outlives the UnInit in TearDown.
    kivtest::TempDir m_dir;
    bool m_started = false;
};

} // namespace

TEST_F(ImageWndTest, EveryLayoutShowsColourMappedHeightsAndMarksInvalidSamples)
{
    for (int cells : {1, 2, 4, 9, 16}) {
        KivViewerImageWnd wnd;
        wnd.resize(800, 600);
        wnd.setCellCount(cells);
        ASSERT_EQ(wnd.cellCount(), cells);
        // Cameras are registered in order into an empty window, so camera i must land in cell i.
        // The checks below use the index for both.
        for (int i = 0; i < cells; ++i) {
            const QString cam = QStringLiteral("cam%1").arg(i);
            ASSERT_EQ(wnd.initRangeImageDisplay(cam), 0);
            ASSERT_EQ(wnd.cellOf(cam), i);
        }
        wnd.show();
        // Frames come from a second thread, as they may from a grabbing camera. The join makes
        // sure they have all been handed over before the events are processed.
        std::thread stream([&wnd, cells] {
            for (int i = 0; i < cells; ++i)
                wnd.OnFrame(rangeFrame("cam" + std::to_string(i)));
        });
        stream.join();
        QApplication::processEvents();
        const QImage shot = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int i = 0; i < cells; ++i) {
            SCOPED_TRACE(testing::Message() << cells << " cells, cell " << i);
            ASSERT_EQ(wnd.shownFrames(i), 1u);
            // The rectangle of the picture itself, which can be smaller than the cell because the
            // aspect ratio is kept.
            const QRect r = wnd.imageRect(i);
            ASSERT_FALSE(r.isEmpty());
            EXPECT_TRUE(wnd.cellRect(i).contains(r));
            // Aspect kept: 2 to 1.
            EXPECT_NEAR(double(r.width()) / r.height(), 2.0, 0.1);
            // Heights 0.1 and 0.9 fall near rows 9 and 89, clear of the invalid band. The fraction
            // across the width is also the fraction of the height range, so it can be passed
            // straight to heightColor.
            const QRgb low = pixelAt(shot, r, 0.02, 0.1);
            const QRgb mid = pixelAt(shot, r, 0.5, 0.9);
            const QRgb high = pixelAt(shot, r, 0.98, 0.1);
            // The tolerance of 24 per channel leaves room for scaling and for rounding to a whole
            // pixel.
            EXPECT_TRUE(near(low, KivViewerImageWnd::heightColor(0.02), 24)) << std::hex << low;
            EXPECT_TRUE(near(mid, KivViewerImageWnd::heightColor(0.5), 24)) << std::hex << mid;
            EXPECT_TRUE(near(high, KivViewerImageWnd::heightColor(0.98), 24)) << std::hex << high;
            // The direction of the colour scale is checked apart from heightColor: low is bluish
            // and high is reddish, so a reversed scale fails even if the picture and heightColor
            // agree.
            EXPECT_GT(qBlue(low), qRed(low));
            EXPECT_GT(qRed(high), qBlue(high));
            // Heights 0.5 and 0.45 fall near rows 49 and 44, inside the band. The match is exact,
            // as the marker colour must not be blended with its neighbours; the mask drops alpha.
            EXPECT_EQ(pixelAt(shot, r, 0.5, 0.5) & 0xFFFFFF, KivViewerImageWnd::invalidColor() & 0xFFFFFF);
            EXPECT_EQ(pixelAt(shot, r, 0.1, 0.45) & 0xFFFFFF, KivViewerImageWnd::invalidColor() & 0xFFFFFF);
            // A lower bound, because showing the window and grabbing it can each cause a paint.
            EXPECT_GE(wnd.paintedFrames(i), 1u);
        }
        // Cells do not overlap.
        for (int i = 0; i < cells; ++i)
            for (int j = i + 1; j < cells; ++j)
                EXPECT_FALSE(wnd.cellRect(i).intersects(wnd.cellRect(j))) << i << " " << j;
    }
}

TEST_F(ImageWndTest, IntensityFramesAreGreyAndLargeFramesAreReduced)
{
    KivViewerImageWnd wnd;
    wnd.resize(400, 300);
    wnd.setCellCount(1);
    wnd.initRangeImageDisplay(QStringLiteral("mono"));
    wnd.show();
    DeviceLogic::GrabFrame f;
    f.cameraId = "mono";
    f.pixelFormat = DeviceLogic::PIXEL_FORMAT_MONO8;
    // cv::Mat takes rows first, so this is 2048 wide and 1000 high. One uniform grey lets the
    // centre pixel be compared exactly, since scaling cannot change it.
    f.image = cv::Mat(1000, 2048, CV_8UC1, cv::Scalar(77));
    f.width = 2048;
    f.height = 1000;
    wnd.OnFrame(f);
    QApplication::processEvents();
    const QImage shot = wnd.grab().toImage();
    const QRect r = wnd.imageRect(0);
    ASSERT_FALSE(r.isEmpty());
    // The 2048 columns must have been reduced to fit the 400 pixel window.
    EXPECT_LE(r.width(), 400);
    EXPECT_EQ(shot.pixel(r.center()) & 0xFFFFFF, qRgb(77, 77, 77) & 0xFFFFFF);
}

TEST_F(ImageWndTest, OnlyTheNewestUndeliveredFrameReachesTheGuiThread)
{
    KivViewerImageWnd wnd;
    wnd.resize(400, 300);
    wnd.setCellCount(1);
    wnd.initRangeImageDisplay(QStringLiteral("cam"));
    wnd.show();
    // Twenty-one frames arrive before the GUI thread processes any event. They must collapse into
    // one shown frame, and it must be the last.
    std::thread stream([&wnd] {
        for (int i = 0; i < 20; ++i)
            wnd.OnFrame(rangeFrame("cam"));
        // The last frame has no valid sample at all.
        DeviceLogic::GrabFrame last = rangeFrame("cam");
        last.image.setTo(0);
        wnd.OnFrame(last);
    });
    stream.join();
    QApplication::processEvents();
    EXPECT_EQ(wnd.shownFrames(0), 1u);
    const QImage shot = wnd.grab().toImage();
    const QRect r = wnd.imageRect(0);
    // Both points lie outside the usual invalid band, so any of the twenty earlier frames would
    // show a height colour here. The marker colour proves that the last frame won.
    EXPECT_EQ(pixelAt(shot, r, 0.1, 0.1) & 0xFFFFFF, KivViewerImageWnd::invalidColor() & 0xFFFFFF);
    EXPECT_EQ(pixelAt(shot, r, 0.9, 0.9) & 0xFFFFFF, KivViewerImageWnd::invalidColor() & 0xFFFFFF);
}

TEST_F(ImageWndTest, FramesOfUnknownCamerasAndBadFramesAreIgnored)
{
    KivViewerImageWnd wnd;
    wnd.resize(400, 300);
    wnd.initRangeImageDisplay(QStringLiteral("cam"));
    // In turn: a camera without a cell, a frame without an image, a three-channel image and a
    // floating-point image. The last two still claim the 16-bit height format and a size of 200 by
    // 100, which their 10 by 10 data does not match.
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
    // No unsigned 16-bit sample can equal -5, so the marker must be handled without wrapping into
    // a real height. The single height of 300 leaves a range of zero to scale by.
    flat.invalidValue = -5;
    wnd.OnFrame(flat);
    QApplication::processEvents();
    EXPECT_EQ(wnd.shownFrames(wnd.cellOf(QStringLiteral("cam"))), 1u);
}

TEST_F(ImageWndTest, CellsAreHandedOutAndKeptPerCamera)
{
    KivViewerImageWnd wnd;
    wnd.resize(400, 300);
    wnd.setCellCount(4);
    EXPECT_EQ(wnd.initRangeImageDisplay(QString()), -1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(wnd.initRangeImageDisplay(QStringLiteral("c%1").arg(i)), 0);
    // Registering a camera again succeeds and leaves it in the cell it already had.
    EXPECT_EQ(wnd.initRangeImageDisplay(QStringLiteral("c2")), 0);
    EXPECT_EQ(wnd.cellOf(QStringLiteral("c2")), 2);
    // No free cell: a camera that does not grab gives its cell away.
    EXPECT_EQ(wnd.initRangeImageDisplay(QStringLiteral("c4")), 0);
    // None of the four cameras grabs, so the first cell is the one given up, and c0 no longer has
    // a cell.
    EXPECT_EQ(wnd.cellOf(QStringLiteral("c4")), 0);
    EXPECT_EQ(wnd.cellOf(QStringLiteral("c0")), -1);
    // A camera left outside a smaller layout comes back into sight.
    wnd.setCellCount(16);
    wnd.initRangeImageDisplay(QStringLiteral("far"));
    // Cells 0 to 3 are still held by c4, c1, c2 and c3, which makes 4 the first free one.
    EXPECT_EQ(wnd.cellOf(QStringLiteral("far")), 4);
    wnd.setCellCount(4);
    // Out of sight, its frames are not coloured at all.
    wnd.OnFrame(rangeFrame("far"));
    QApplication::processEvents();
    // Cell 4 lies outside the four-cell layout but can still be asked for its count.
    EXPECT_EQ(wnd.shownFrames(4), 0u);
    wnd.initRangeImageDisplay(QStringLiteral("far"));
    EXPECT_LT(wnd.cellOf(QStringLiteral("far")), 4);
    // Other layouts are refused.
    wnd.setCellCount(3);
    // A refused count leaves the present layout as it was.
    EXPECT_EQ(wnd.cellCount(), 4);
}

TEST_F(ImageWndTest, CellButtonsAskForStartAndStop)
{
    KivViewerImageWnd wnd;
    wnd.resize(600, 400);
    wnd.setCellCount(4);
    wnd.initRangeImageDisplay(QStringLiteral("a"));
    wnd.initRangeImageDisplay(QStringLiteral("b"));
    wnd.show();
    // The spy must exist before the clicks, as it records only what is emitted after it is
    // connected. Each signal carries the cell, the camera and the button.
    QSignalSpy spy(&wnd, &KivViewerImageWnd::wndButtonclick);
    QTest::mouseClick(&wnd, Qt::LeftButton, {}, wnd.buttonRect(1, KivViewerImageWnd::StartButton).center());
    QTest::mouseClick(&wnd, Qt::LeftButton, {}, wnd.buttonRect(0, KivViewerImageWnd::StopButton).center());
    // A cell without a camera has no buttons.
    EXPECT_TRUE(wnd.buttonRect(2, KivViewerImageWnd::StartButton).isEmpty());
    // A click in the middle of an empty cell must stay silent, which the count of two signals
    // below confirms.
    QTest::mouseClick(&wnd, Qt::LeftButton, {}, wnd.cellRect(2).center());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(0).at(1).toString(), QStringLiteral("b"));
    EXPECT_EQ(spy.at(0).at(2).value<KivViewerImageWnd::ButtonType>(), KivViewerImageWnd::StartButton);
    EXPECT_EQ(spy.at(1).at(2).value<KivViewerImageWnd::ButtonType>(), KivViewerImageWnd::StopButton);
    // Queued delivery needs the type to be known by name.
    EXPECT_NE(QMetaType::type("KivViewerImageWnd::ButtonType"), int(QMetaType::UnknownType));
}

TEST_F(ImageWndTest, FollowsTheStoredLayout)
{
    startDeviceLogic();
    ASSERT_EQ(DeviceLogic::SetImgLayout(DeviceLogic::LAYOUT_2), 0);
    KivViewerImageWnd wnd;
    // The constructor takes the stored layout at once, while a change made later reaches the open
    // window by notification and has to be waited for.
    EXPECT_EQ(wnd.cellCount(), 2);
    ASSERT_EQ(DeviceLogic::SetImgLayout(DeviceLogic::LAYOUT_9), 0);
    EXPECT_TRUE(waitFor([&] { return wnd.cellCount() == 9; }, 5000));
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
    // The camera gets its cell before the grab starts, so its first frames already have a place to
    // go.
    ASSERT_EQ(wnd.initRangeImageDisplay(QString::fromStdString(camera)), 0);
    ASSERT_EQ(DeviceLogic::StartGrab(camera), 0);
    ASSERT_TRUE(waitFor([&] { return wnd.shownFrames(0) >= 2; }, 10000));
    // Stopping the grab and then handling pending events settles the picture before it is
    // captured.
    DeviceLogic::StopGrab(camera);
    QApplication::processEvents();
    const QImage shot = wnd.grab().toImage();
    const QRect r = wnd.imageRect(0);
    ASSERT_FALSE(r.isEmpty());
    int invalid = 0;
    int coloured = 0;
    // Every second pixel in both directions is enough for a count. QRect's bottom and right are
    // inclusive, hence the <=. Grey pixels other than the marker count for neither side.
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
    // The exact picture is not known here, so the test asks for some invalid samples and for more
    // coloured ones than invalid ones.
    EXPECT_GT(coloured, invalid);
    DeviceLogic::CloseCamera(camera);
}
