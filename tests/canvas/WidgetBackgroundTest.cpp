/*
 * Drives a picture canvas through its public calls and checks what it shows, what it stores and
 * what its status label reads. Pictures made of plain or two-toned greys go in as backgrounds, and
 * a rendered grab is sampled at scene positions mapped to view pixels, so a wrong offset or a
 * stale frame changes a sampled value. Where a worker needs the GUI thread to answer it, the test
 * pumps events until the worker reports done and joins it before reading results. The readout
 * tests emit the view's mouse signal and read the label's tool tip. The last test covers grabs
 * into an image, a picture and a file.
 */
#include "WidgetTestWindow.h"

#include "ImageCtrlScene.h"
#include "ImageLayerPainter.h"
#include "KivRangeImage.h"
#include "Statusbar.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSemaphore>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using namespace widgettest;

// Left half `left`, right half `right`.
KivImage halves8(int width, int height, unsigned char left, unsigned char right)
{
    KivImage image = grey8(width, height, left);
    // The column range is a header onto the image's own pixels, so setTo writes into the image.
    // Integer division gives an odd width's spare column to the right half: 641 splits into 320
    // and 321.
    image.Mat().colRange(width / 2, width).setTo(right);
    return image;
}

// The mapping uses the view's zoom and scroll at the time of the call, so the grab must be taken
// after the last change of either. A position scrolled out of the grab yields an invalid colour
// and fails the comparison.
QColor viewPixel(Window& w, const QImage& grab, QPointF scenePos)
{
    return grab.pixelColor(w.canvas.view()->mapFromScene(scenePos));
}

TEST(WidgetBackgroundTest, ImagesOfEveryDepthAreShownFittedToTheView)
{
    Window w;
    KivImage grey = halves8(640, 480, 50, 200);
    ASSERT_EQ(w.canvas.setBackground(&grey), 0);
    double vw = 0, vh = 0;
    w.canvas.scene()->getViewSize(vw, vh);
    // The tighter direction decides the fit. A view of 800 by 480 would give ratios 1.25 and 1, so
    // the scale would be 1 and the whole image stays visible.
    EXPECT_NEAR(w.canvas.getScale(), std::min(vw / 640, vh / 480), 1e-4);
    QImage grab = w.grabView();
    EXPECT_EQ(viewPixel(w, grab, {100, 240}), QColor(50, 50, 50));
    EXPECT_EQ(viewPixel(w, grab, {500, 240}), QColor(200, 200, 200));

    KivImage deep(640, 480, KIV_IMAGE_16U, 1);
    deep.Mat().setTo(51400);  // 51400 / 257 = 200
    ASSERT_EQ(w.canvas.setBackground(&deep), 0);
    grab = w.grabView();
    EXPECT_EQ(viewPixel(w, grab, {320, 240}), QColor(200, 200, 200));

    // Colour samples are stored blue, green, red.
    KivImage colour(300, 200, KIV_IMAGE_8U, 3);
    colour.Mat().setTo(cv::Scalar(10, 20, 30));
    ASSERT_EQ(w.canvas.setBackground(&colour), 0);
    grab = w.grabView();
    EXPECT_EQ(viewPixel(w, grab, {150, 100}), QColor(30, 20, 10));
    // Outside the image the scene's grey shows: right of it or below it,
    // whichever side the fit leaves free of the image.
    const QPoint corner = w.canvas.view()->mapFromScene(QPointF(300, 200));
    const QPoint outside = corner.x() + 2 < grab.width() ? QPoint(corner.x() + 2, 10) : QPoint(10, corner.y() + 2);
    // The point was computed from the fit, so it is checked before use: pixelColor outside the
    // grab returns an invalid colour, which would hide the real cause of a failure.
    ASSERT_TRUE(grab.rect().contains(outside));
    EXPECT_EQ(grab.pixelColor(outside), QColor(153, 153, 153));
}

TEST(WidgetBackgroundTest, ZoomKeepsItsBoundsAndPixelsStayPut)
{
    Window w;
    KivImage grey = halves8(64, 48, 50, 200);
    ASSERT_EQ(w.canvas.setBackground(&grey), 0);
    w.canvas.Zoom(1.0f);
    EXPECT_DOUBLE_EQ(w.canvas.getScale(), 1.0);
    // An explicit zoom leaves mode 3 and the fit button further down leaves mode 2, even though
    // both end in some scale value.
    EXPECT_EQ(w.canvas.scene()->getImageLayerPainter()->zoomMode(), 3);
    // The request lies a thousand times below the lower bound and must end on the bound, 0.001.
    w.canvas.Zoom(1e-6f);
    EXPECT_FLOAT_EQ(float(w.canvas.getScale()), 0.001f);
    // Comparisons with NaN are false, so it can slip through a plain range test. The scale must
    // stay at the 0.001 left by the request before.
    w.canvas.Zoom(std::nanf(""));
    EXPECT_FLOAT_EQ(float(w.canvas.getScale()), 0.001f);
    // Far zoomed in the whole image is converted and drawn through the
    // view transform.
    w.canvas.Zoom(40.0f);
    EXPECT_FALSE(w.canvas.scene()->getImageLayerPainter()->isFineScale());
    w.canvas.view()->centerOn(32, 24);
    const QImage grab = w.grabView();
    // The halves meet at column 64 / 2 = 32. The .5 aims at pixel centres, so at scale 40 both
    // samples lie 20 view pixels from the boundary and rounding cannot move them across.
    EXPECT_EQ(viewPixel(w, grab, {31.5, 24.5}), QColor(50, 50, 50));
    EXPECT_EQ(viewPixel(w, grab, {32.5, 24.5}), QColor(200, 200, 200));
    w.canvas.OnZoomFitPushButtonClicked();
    EXPECT_EQ(w.canvas.scene()->getImageLayerPainter()->zoomMode(), 2);
    w.canvas.setEnableZoom(false);
    const double fitted = w.canvas.getScale();
    w.canvas.OnZoomInPushButtonClicked();
    // With zooming disabled the zoom-in button must leave the fitted scale exactly as it was.
    EXPECT_DOUBLE_EQ(w.canvas.getScale(), fitted);
}

// The view keeps the fitted picture ready to draw between paints: each new
// frame of the same size, each zoom, and the return to fitted zoom show what
// they must, never the picture of the paint before.
TEST(WidgetBackgroundTest, RepaintsShowTheLatestFrameAtTheLatestZoom)
{
    Window w;
    // Neighbouring steps change either the grey values or the zoom, not both, so a failing step
    // tells whether a stale frame or a stale scale was drawn.
    const struct {
        const char* name;
        unsigned char left, right;
        float zoom;  // 0: fitted
    } steps[] = {
        {"first frame", 50, 200, 0},
        {"second frame, same size", 90, 10, 0},
        {"zoomed in", 90, 10, 2.0f},
        {"third frame, zoomed in", 120, 30, 2.0f},
        {"fitted again", 120, 30, 0},
        {"zoomed out", 120, 30, 0.5f},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The frame lives for one pass of the loop, so both grabs are taken before it goes out of
        // scope.
        KivImage frame = halves8(640, 480, step.left, step.right);
        ASSERT_EQ(w.canvas.setBackground(&frame), 0);
        if (step.zoom > 0)
            w.canvas.Zoom(step.zoom);
        else
            w.canvas.OnZoomFitPushButtonClicked();
        w.canvas.view()->centerOn(320, 240);
        // Two paints: the second draws what the first kept.
        w.grabView();
        const QImage grab = w.grabView();
        // The samples lie 20 scene pixels to either side of the seam at 320. That is 40 view
        // pixels at zoom 2 and 10 at zoom 0.5, so both stay in view and clear of the seam at every
        // step.
        EXPECT_EQ(viewPixel(w, grab, {300, 240}), QColor(step.left, step.left, step.left));
        EXPECT_EQ(viewPixel(w, grab, {340, 240}), QColor(step.right, step.right, step.right));
    }
}

TEST(WidgetBackgroundTest, EmptyImageShowsNothingAndReleasesTheSemaphoreOnce)
{
    Window w;
    KivImage grey = grey8(64, 48, 90);
    ASSERT_EQ(w.canvas.setBackground(&grey), 0);
    // Nothing acquires this semaphore, so available() is simply the number of releases so far. Its
    // address is passed to the canvas as an integer.
    QSemaphore semaphore(0);
    KivImage empty;
    // A client may be blocked on the semaphore, so a refused image must release it just as a shown
    // one does. A missing release would hang the client, and a second one would let it run ahead.
    EXPECT_EQ(w.canvas.setBackground(&empty, reinterpret_cast<long long>(&semaphore)), 0);
    EXPECT_EQ(semaphore.available(), 1);
    EXPECT_EQ(w.canvas.setBackground(nullptr, reinterpret_cast<long long>(&semaphore)), 0);
    EXPECT_EQ(semaphore.available(), 2);
    ASSERT_NE(w.canvas.getbackground(), nullptr);
    // Neither the empty nor the null image replaces the stored background: the width is still that
    // of the first picture.
    EXPECT_EQ(w.canvas.getbackground()->Width(), 64);
    w.canvas.setBackground(&grey, reinterpret_cast<long long>(&semaphore));
    EXPECT_EQ(semaphore.available(), 3);
}

TEST(WidgetBackgroundTest, WorkerThreadStreamsFramesAndWaitsOnlyForNewSizes)
{
    Window w;
    std::atomic<int> sizeChanges{0};
    // A lambda connected without a context object runs in the thread that emits, which need not be
    // this one, so the counter is atomic.
    QObject::connect(&w.canvas, &PictureCanvas::setRunBackGroundBeforeSig, [&] { ++sizeChanges; });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        KivImage frame(320, 240, KIV_IMAGE_16U, 1);
        for (int i = 0; i < 40; ++i) {
            // Frames 0 to 19 are 320 by 240 and frames 20 to 39 are 200 by 100. The first frame
            // counts as a new size too, which makes the two changes expected below.
            if (i == 20)
                frame = KivImage(200, 100, KIV_IMAGE_16U, 1);
            // Multiples of 257 come out as exact 8-bit greys. The last frame, i = 39, holds 257 *
            // 195 = 50115 and is shown as 195.
            frame.Mat().setTo(257 * (i * 5));
            w.canvas.setRunBackground(&frame);
            QSemaphore shown(0);
            emit w.canvas.sendRepaintBlocking(reinterpret_cast<qlonglong>(&shown));
            // The semaphore is on the worker's stack and the GUI thread releases it by address, so
            // the worker must not leave this scope earlier. Waiting also keeps the next setTo from
            // running during the repaint.
            shown.acquire();
        }
        done = true;
    });
    // The worker blocks until this thread has handled its requests. Joining straight away would
    // leave both threads waiting for each other.
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 20000));
    worker.join();
    EXPECT_EQ(sizeChanges.load(), 2);
    const QImage grab = w.grabView();
    EXPECT_EQ(viewPixel(w, grab, {100, 50}), QColor(195, 195, 195));
    ASSERT_NE(w.canvas.getbackground(), nullptr);
    EXPECT_EQ(w.canvas.getbackground()->Width(), 200);
}

TEST(WidgetBackgroundTest, RunBackgroundOnTheGuiThreadDoesNotWaitForItself)
{
    Window w;
    KivImage frame = grey8(100, 80, 70);
    // A blocking hand-over to the GUI thread would deadlock here, because the thread that waits is
    // the one that has to do the work. Such a mistake shows as a hang, not as a failed check.
    w.canvas.setRunBackground(&frame);
    EXPECT_EQ(w.canvas.getbackground()->Width(), 100);
}

TEST(WidgetBackgroundTest, DestroyingTheWindowReleasesAWaitingWorker)
{
    // The canvas is on the heap because it has to be destroyed in the middle of the test, while
    // the worker is still inside one of its calls.
    auto* canvas = new PictureCanvas;
    canvas->create();
    canvas->resize(400, 300);
    std::atomic<bool> waiting{false};
    // The lambda runs in the worker, inside setRunBackground, so the flag says that the call has
    // reached its size change.
    QObject::connect(canvas, &PictureCanvas::setRunBackGroundBeforeSig, [&] { waiting = true; });
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        KivImage frame = grey8(50, 40, 9);
        canvas->setRunBackground(&frame);
        returned = true;
    });
    // Yielding instead of pumping keeps the event loop still, so the queued size change cannot be
    // delivered before the delete.
    while (!waiting)
        std::this_thread::yield();
    delete canvas;  // the queued size change never runs
    // The join returns only if destroying the canvas let the worker out of its call.
    worker.join();
    EXPECT_TRUE(returned.load());
    // Runs whatever is still queued now that the canvas is gone.
    pump();
}

TEST(WidgetBackgroundTest, SafeClearEmptiesImageAndStatusFromAWorker)
{
    Window w;
    KivImage grey = grey8(64, 48, 90);
    w.canvas.setBackground(&grey);
    // A record on the image layer is added so that clearing has to remove records as well as the
    // picture.
    w.canvas.displayShape(pointShape(3, 3), PictureCanvas::ImageLayer, PictureCanvas::ROI);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        w.canvas.safeClear();
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(w.canvas.getbackground(), nullptr);
    EXPECT_TRUE(w.canvas.getShapeIDS(PictureCanvas::ImageLayer).isEmpty());
    EXPECT_EQ(w.canvas.statusbar()->textLabel()->text(), QStringLiteral("Info:"));
}

// Feeds a mouse position in by emitting the view's signal and returns the text that results, which
// requires the slots to run within the emit. The tool tip is read because the visible label text
// may be elided.
QString readout(Window& w, QPointF pos)
{
    emit w.canvas.view()->updateMousePosition(pos, true);
    return w.canvas.statusbar()->textLabel()->toolTip();
}

TEST(WidgetBackgroundTest, MouseReadoutOfGreyDeepAndRangeImages)
{
    Window w;
    // No position used here has x = -1, so this value means that no mouse move was passed on.
    double lastX = -1;
    QObject::connect(&w.canvas, &PictureCanvas::mouseMove, [&](double x, double) { lastX = x; });
    KivImage grey = grey8(640, 480, 128);
    w.canvas.setBackground(&grey);
    w.canvas.setImageMode(true, grey);
    w.canvas.Zoom(1.0f);
    EXPECT_EQ(readout(w, {10.4, 20.6}), QStringLiteral("Info:640X480 POS(10.4, 20.6) RGB(128, 128, 128) ZOOM:1.000"));
    EXPECT_DOUBLE_EQ(lastX, 10.4);
    // Right of an 8-bit image the readout gives the scene's grey, 153, whereas the 16-bit image
    // below gives 0 outside.
    EXPECT_EQ(readout(w, {700, 10}), QStringLiteral("Info:640X480 POS(700.0, 10.0) RGB(153, 153, 153) ZOOM:1.000"));

    KivImage deep(640, 480, KIV_IMAGE_16U, 1);
    deep.Mat().setTo(40000);
    w.canvas.setBackground(&deep);
    w.canvas.setImageMode(true, deep);
    w.canvas.Zoom(1.0f);
    EXPECT_EQ(readout(w, {1, 1}), QStringLiteral("Info:640X480 POS(1.0, 1.0) RGB(40000, 40000, 40000) ZOOM:1.000"));
    EXPECT_EQ(readout(w, {-3, 1}), QStringLiteral("Info:640X480 POS(-3.0, 1.0) RGB(0, 0, 0) ZOOM:1.000"));

    KivRangeImage range;
    // cv::Mat takes rows before columns, so this image is 640 wide and 480 high.
    range.Mat() = cv::Mat(480, 640, CV_32F, cv::Scalar(2.5f));
    w.canvas.setRangeImageMode(true, range);
    EXPECT_TRUE(w.canvas.getRangeImageMode());
    EXPECT_EQ(readout(w, {4, 5}), QStringLiteral("Info:640X480 POS(4.0, 5.0) RGB(2.500000) ZOOM:1.000"));
    EXPECT_EQ(readout(w, {-4, 5}), QStringLiteral("Info:640X480 POS(-4.0, 5.0) RGB(INVALID VALUE) ZOOM:1.000"));
    KivRangeImage back;
    w.canvas.getRangeImageBackground(&back);
    EXPECT_EQ(back.Width(), 640);

    // Without a background nothing is read out.
    w.canvas.clearBackground();
    // Resetting the marker makes a forwarded move visible: it would set the value to 1.
    lastX = -1;
    readout(w, {1, 1});
    EXPECT_DOUBLE_EQ(lastX, -1);
}

// Counts the pixel buffers of a megabyte or more that OpenCV allocates
// while it is the default allocator.
class LargeBufferCounter : public cv::MatAllocator
{
public:
    // The default allocator is global to the process, so the old one is kept here and put back by
    // the destructor. Counters must therefore be destroyed in the reverse order of their creation.
    LargeBufferCounter() : m_previous(cv::Mat::getDefaultAllocator()) { cv::Mat::setDefaultAllocator(this); }
    ~LargeBufferCounter() override { cv::Mat::setDefaultAllocator(m_previous); }

    // The size is the element size times every dimension: a 1024 by 768 image with three 16-bit
    // channels takes 6 * 1024 * 768 = 4718592 bytes, well over the limit of 1048576.
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override
    {
        size_t bytes = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i)
            bytes *= size_t(sizes[i]);
        if (bytes >= (size_t(1) << 20))
            ++count;
        // The standard allocator marks the buffer as its own, so a buffer that outlives the
        // counter is still released by that allocator.
        return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override
    {
        return cv::Mat::getStdAllocator()->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData* data) const override { cv::Mat::getStdAllocator()->deallocate(data); }

    // Mutable because OpenCV's allocate is const, atomic because several threads may allocate at
    // once.
    mutable std::atomic<int> count{0};

private:
    cv::MatAllocator* m_previous;
};

// Deep samples are read where they lie: red, green and blue from the
// channels stored blue, green, red, grey from one channel, 0 outside, and
// no copy of the image on any move.
TEST(WidgetBackgroundTest, SixteenBitReadoutReadsTheSampleInPlace)
{
    Window w;
    KivImage colour(1024, 768, KIV_IMAGE_16U, 3);
    colour.Mat().setTo(cv::Scalar(1000, 2000, 3000));
    // at() takes row, then column, so this is the pixel x = 7, y = 5, which position (7.9, 5.2)
    // truncates to. Blue 11, green 22 and red 65535 read out as 65535, 22, 11.
    colour.Mat().at<cv::Vec3w>(5, 7) = cv::Vec3w(11, 22, 65535);
    colour.Mat().at<cv::Vec3w>(767, 1023) = cv::Vec3w(7, 8, 9);
    KivImage grey(1024, 768, KIV_IMAGE_16U, 1);
    grey.Mat().setTo(300);
    grey.Mat().at<quint16>(0, 0) = 65535;
    // Covers the last pixel, the first positions beyond each far edge, and values far outside the
    // range of int. Such values must be refused before any conversion to int, which would be
    // undefined.
    const struct {
        KivImage* image;
        QPointF pos;
        const char* rgb;
    } cases[] = {
        {&colour, {7.9, 5.2}, "RGB(65535, 22, 11)"},
        {&colour, {1023.99, 767.5}, "RGB(9, 8, 7)"},
        {&colour, {100, 100}, "RGB(3000, 2000, 1000)"},
        {&colour, {1024, 10}, "RGB(0, 0, 0)"},
        {&colour, {10, 768}, "RGB(0, 0, 0)"},
        {&colour, {-1.5, 10}, "RGB(0, 0, 0)"},
        {&colour, {1e30, -1e30}, "RGB(0, 0, 0)"},
        // Truncated towards zero: just left of the image still reads column 0.
        {&grey, {-0.5, 0.5}, "RGB(65535, 65535, 65535)"},
        {&grey, {3, 4}, "RGB(300, 300, 300)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rgb);
        w.canvas.setBackground(c.image);
        w.canvas.setImageMode(true, *c.image);
        // Created after the image is set, so that buffers allocated while setting it are not
        // counted. What remains is the mouse move alone.
        const LargeBufferCounter buffers;
        const QString text = readout(w, c.pos);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Info:1024X768 POS("))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.rgb))) << text.toStdString();
        EXPECT_EQ(buffers.count, 0);
    }
}

// A producer hands over a new range frame each time; the readout follows
// the newest one while frames keep coming, keeps the frame's own samples
// rather than a copy, and a client that gives its image by reference may
// write into it afterwards without changing what is read out.
TEST(WidgetBackgroundTest, RangeReadoutFollowsFramesHandedOverWithoutACopy)
{
    Window w;
    KivImage shown = grey8(64, 48, 0);
    w.canvas.setBackground(&shown);
    w.canvas.setRangeDisplayXYZ(false);
    w.canvas.Zoom(1.0f);
    constexpr int kFrames = 200;
    KivRangeImage first;
    first.Mat() = cv::Mat(48, 64, CV_32F, cv::Scalar(1.0f));
    // Set before the producer starts, so the first readout of the loop already finds a range
    // value.
    w.canvas.setRangeImageMode(true, std::move(first));
    std::atomic<int> handed{0};
    const uchar* lastSamples = nullptr;
    std::thread producer([&] {
        for (int i = 1; i <= kFrames; ++i) {
            KivRangeImage frame;
            frame.Mat() = cv::Mat(48, 64, CV_32F, cv::Scalar(float(i)));
            // Noted before the frame is moved away. The plain pointer needs no lock because this
            // thread reads it only after the join.
            if (i == kFrames)
                lastSamples = frame.Mat().data;
            w.canvas.setRangeImageMode(true, std::move(frame));
            ++handed;
        }
    });
    // Readouts meanwhile see whole frames only.
    while (handed.load() < kFrames) {
        const QString text = readout(w, {3, 4});
        // Every frame is filled with one whole number, so "RGB(17.000000)" matches and captures
        // 17. A fraction or an invalid value does not match.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("RGB\\((\\d+)\\.0+\\)")).match(text);
        if (!m.hasMatch()) {
            // The loop is left instead of the test, because returning with the producer still
            // joinable would end the whole program.
            ADD_FAILURE() << text.toStdString();
            break;
        }
        EXPECT_GE(m.captured(1).toInt(), 1);
        EXPECT_LE(m.captured(1).toInt(), kFrames);
    }
    producer.join();
    EXPECT_EQ(readout(w, {3, 4}), QStringLiteral("Info:64X48 POS(3.0, 4.0) RGB(200.000000) ZOOM:1.000"));
    {
        // The scene's image mutex guards the stored frame. The block ends the lock before the
        // canvas is called again.
        QMutexLocker lock(&w.canvas.scene()->m_imageMutex);
        EXPECT_EQ(w.canvas.scene()->getRangeImage()->Mat().data, lastSamples);
    }

    KivRangeImage reused;
    reused.Mat() = cv::Mat(48, 64, CV_32F, cv::Scalar(7.0f));
    w.canvas.setRangeImageMode(true, reused);
    // Writing 9 into the client's image must not show: the readout stays at 7, so the canvas does
    // not share samples with an image given by reference.
    reused.Mat().setTo(9.0f);
    EXPECT_EQ(readout(w, {3, 4}), QStringLiteral("Info:64X48 POS(3.0, 4.0) RGB(7.000000) ZOOM:1.000"));
}

} // namespace

namespace {

TEST(WidgetGrabTest, GrabsHoldTheImageAndItsPaintedRecordsOnly)
{
    Window w;
    PictureCanvas& c = w.canvas;
    KivImage target;
    c.setGrabWindow(&target);
    QImage picture;
    // Without a background both kinds of grab report -1.
    EXPECT_EQ(c.GrabImageByPer(1.0, &picture), -1);
    EXPECT_EQ(c.GrabWindow(), -1);
    // Starts as true, so a false afterwards must have been written by the call.
    bool done = true;
    c.getGrabWindow(&done);
    EXPECT_FALSE(done);

    KivImage grey = grey8(640, 480, 100);
    c.setBackground(&grey);
    // The pen is set before the shapes are added, since records take the pen in force at that
    // moment.
    c.scene()->setPen(QColor(255, 0, 0));
    c.displayShape(lineShape(0, 100, 639, 100), PictureCanvas::ImageLayer, PictureCanvas::ROI);
    c.displayShape(lineShape(0, 200, 639, 200), PictureCanvas::ShapeLayer, PictureCanvas::ROI);
    ASSERT_EQ(c.GrabImageByPer(1.0, &picture), 0);
    EXPECT_EQ(picture.size(), QSize(640, 480));
    EXPECT_EQ(picture.format(), QImage::Format_ARGB32);
    // The image-layer line at row 100 is part of the grab, while the shape-layer line at row 200
    // leaves the plain grey of 100.
    EXPECT_EQ(picture.pixelColor(300, 100), QColor(255, 0, 0));
    EXPECT_EQ(picture.pixelColor(300, 200), QColor(100, 100, 100));

    ASSERT_EQ(c.GrabWindow(), 0);
    EXPECT_EQ(c.getGrabWindow(&done), &target);
    EXPECT_TRUE(done);
    EXPECT_EQ(target.Width(), 640);
    EXPECT_EQ(target.Channels(), 3);
    // Setting a target, even the same one, clears the done mark of the last grab.
    c.setGrabWindow(&target);
    c.getGrabWindow(&done);
    EXPECT_FALSE(done);

    KivImage odd = grey8(641, 481, 100);
    c.setBackground(&odd);
    ASSERT_EQ(c.GrabImageByPer(0.5, &picture), 0);
    // Half of 641 by 481 is 320.5 by 240.5, and the fraction is dropped.
    EXPECT_EQ(picture.size(), QSize(320, 240));
    // The record is drawn at the grab's scale.
    EXPECT_EQ(picture.pixelColor(150, 50), QColor(255, 0, 0));

    const QString path = QDir::temp().filePath(QStringLiteral("widget_grab_test.png"));
    EXPECT_EQ(c.GrabWindow(path.toUtf8().constData()), 0);
    // The file holds the picture at full image size, whatever the view's zoom.
    EXPECT_EQ(QImage(path).size(), QSize(641, 481));
    QFile::remove(path);
    EXPECT_EQ(c.GrabWindow("/nonexistent-folder/grab.png"), -1);

    // Without a target a grab into it is refused.
    c.setGrabWindow(nullptr);
    EXPECT_EQ(c.GrabWindow(), -1);
}

} // namespace
