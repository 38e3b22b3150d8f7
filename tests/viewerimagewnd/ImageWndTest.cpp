#include "CHintToast.h"
#include "CellTitleCheck.h"
#include "DeviceLists.h"
#include "DeviceLogic.h"
#include "ImageWndFixture.h"
#include "KivImage.h"
#include "KivRangeImage.h"
#include "KivViewerImageWnd.h"
#include "PictureCanvas.h"
#include "TestSupport.h"
#include "TextContrast.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsView>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include "WaitFor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace KIVNS;

using namespace imagewnd;

namespace {

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The picture of a cell: the colour at a fraction of its width and height.
QRgb pixelAt(const QImage& shot, const QRect& r, double fx, double fy)
{
    return shot.pixel(r.left() + int(fx * (r.width() - 1)), r.top() + int(fy * (r.height() - 1)));
}

// Moves the mouse over a point of the picture of a cell.
void hover(KivViewerImageWnd& wnd, int cell, double x, double y)
{
    auto* view = wnd.cellCanvas(cell)->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(view, nullptr);
    QWidget* port = view->viewport();
    const QPoint local = view->mapFromScene(QPointF(x, y));
    QMouseEvent move(QEvent::MouseMove, local, port->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
}

// Runs `body` on a thread of its own, as a camera's streaming thread, while
// the GUI thread keeps its event loop going; true when it ended in time.
bool streamOnThread(const std::function<void()>& body, int timeoutMs = 20000)
{
    std::atomic<bool> done{false};
    std::thread stream([&] {
        body();
        done = true;
    });
    const bool ended = waitFor([&] { return done.load(); }, timeoutMs);
    stream.join();
    QApplication::processEvents();
    return ended;
}

} // namespace

TEST_F(ImageWndTest, EveryLayoutShowsColourMappedHeightsAndMarksInvalidSamples)
{
    for (int cells : {1, 2, 4, 9, 16}) {
        KivViewerImageWnd wnd;
        wnd.resize(800, 600);
        wnd.setCellCount(cells);
        ASSERT_EQ(wnd.cellCount(), cells);
        for (int i = 0; i < cells; ++i) {
            const QString cam = QStringLiteral("cam%1").arg(i);
            ASSERT_EQ(wnd.initRangeImageDisplay(cam), 0);
            ASSERT_EQ(wnd.cellOf(cam), i);
        }
        wnd.show();
        ASSERT_TRUE(streamOnThread([&wnd, cells] {
            for (int i = 0; i < cells; ++i)
                wnd.OnFrame(rangeFrame("cam" + std::to_string(i)));
        }));
        ASSERT_TRUE(waitFor([&] {
            for (int i = 0; i < cells; ++i)
                if (wnd.paintedFrames(i) < 1)
                    return false;
            return true;
        }));
        const QImage shot = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int i = 0; i < cells; ++i) {
            SCOPED_TRACE(testing::Message() << cells << " cells, cell " << i);
            ASSERT_EQ(wnd.shownFrames(i), 1u);
            const QRect r = wnd.imageRect(i);
            ASSERT_FALSE(r.isEmpty());
            EXPECT_TRUE(wnd.cellRect(i).contains(r));
            // Aspect kept: 2 to 1, in the middle of the cell's picture area.
            EXPECT_NEAR(double(r.width()) / r.height(), 2.0, 0.1);
            auto* view = wnd.cellCanvas(i)->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_NE(view, nullptr);
            const QRect port(view->viewport()->mapTo(&wnd, QPoint(0, 0)), view->viewport()->size());
            EXPECT_NEAR(r.center().x(), port.center().x(), 2);
            EXPECT_NEAR(r.center().y(), port.center().y(), 2);
            const QRgb low = pixelAt(shot, r, 0.02, 0.1);
            const QRgb mid = pixelAt(shot, r, 0.5, 0.9);
            const QRgb high = pixelAt(shot, r, 0.98, 0.1);
            EXPECT_TRUE(near(low, KivViewerImageWnd::heightColor(0.02), 24)) << std::hex << low;
            EXPECT_TRUE(near(mid, KivViewerImageWnd::heightColor(0.5), 24)) << std::hex << mid;
            EXPECT_TRUE(near(high, KivViewerImageWnd::heightColor(0.98), 24)) << std::hex << high;
            EXPECT_GT(qBlue(low), qRed(low));
            EXPECT_GT(qRed(high), qBlue(high));
            EXPECT_EQ(pixelAt(shot, r, 0.5, 0.5) & 0xFFFFFF, KivViewerImageWnd::invalidColor() & 0xFFFFFF);
            EXPECT_EQ(pixelAt(shot, r, 0.1, 0.45) & 0xFFFFFF, KivViewerImageWnd::invalidColor() & 0xFFFFFF);
            EXPECT_GE(wnd.paintedFrames(i), 1u);
        }
        // Cells do not overlap.
        for (int i = 0; i < cells; ++i)
            for (int j = i + 1; j < cells; ++j)
                EXPECT_FALSE(wnd.cellRect(i).intersects(wnd.cellRect(j))) << i << " " << j;
    }
}

// The readout line under each cell in every layout: legible, the height
// always whole and first, the other fields dropped from the least important
// where the cell is narrow, the whole readout in its tool tip.
TEST_F(ImageWndTest, EveryLayoutReadsOutTheWholeHeightLegibly)
{
    for (int cells : {1, 2, 4, 9, 16}) {
        KivViewerImageWnd wnd;
        prepare(wnd, {969, 600}, cells, {});
        for (int i = 0; i < cells; ++i)
            ASSERT_EQ(wnd.initRangeImageDisplay(QStringLiteral("cam%1").arg(i)), 0);
        ASSERT_TRUE(streamOnThread([&wnd, cells] {
            for (int i = 0; i < cells; ++i) {
                // One height, 3010 * 0.01 + 5, wherever the mouse lands.
                DeviceLogic::GrabFrame f = rangeFrame("cam" + std::to_string(i), 3010, 3010);
                f.scale = 0.01;
                f.offset = 5.0;
                wnd.OnFrame(f);
            }
        }));
        ASSERT_TRUE(waitFor([&] {
            for (int i = 0; i < cells; ++i)
                if (wnd.paintedFrames(i) < 1)
                    return false;
            return true;
        }));
        const QFontMetrics metrics(wnd.font());
        for (int i = 0; i < cells; ++i) {
            SCOPED_TRACE(testing::Message() << cells << " cells, cell " << i);
            hover(wnd, i, 100.5, 10.5);
            const QString full = wnd.readoutText(i);
            EXPECT_TRUE(full.startsWith(QStringLiteral("Z:35.1  POS(1"))) << full.toStdString();
            EXPECT_TRUE(full.contains(QStringLiteral(")  ZOOM:"))) << full.toStdString();
            EXPECT_TRUE(full.endsWith(QStringLiteral("  200X100"))) << full.toStdString();
            const QString shown = wnd.shownReadout(i);
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Z:35.1"))) << shown.toStdString();
            EXPECT_TRUE(full.startsWith(shown)) << shown.toStdString();
            EXPECT_LE(metrics.horizontalAdvance(shown), wnd.readoutRect(i).width());
            if (cells == 1) {
                EXPECT_EQ(shown, full);
            }
            if (cells == 16) {
                EXPECT_LT(shown.size(), full.size());
            }
        }
        QApplication::processEvents();
        const QImage shot = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int i = 0; i < cells; ++i)
            EXPECT_GE(kivtest::textContrast(shot, wnd.readoutRect(i)), 4.5) << cells << " cells, cell " << i;

        hover(wnd, 0, 100.5, 50.5);
        EXPECT_TRUE(wnd.readoutText(0).startsWith(QStringLiteral("Z: no height  POS(1")))
            << wnd.readoutText(0).toStdString();
        const QPoint tipAt = wnd.readoutRect(0).center();
        QHelpEvent tip(QEvent::ToolTip, tipAt, wnd.mapToGlobal(tipAt));
        QApplication::sendEvent(&wnd, &tip);
        EXPECT_EQ(QToolTip::text(), wnd.readoutText(0));
        QToolTip::hideText();
    }
}

// Heights keep six significant digits, without the noise of their float
// arithmetic; a new frame under a resting mouse renews the readout.
TEST_F(ImageWndTest, ReadoutHeightsKeepSixSignificantDigits)
{
    KivViewerImageWnd wnd;
    prepare(wnd, {640, 480}, 1, {QStringLiteral("cam")});
    struct Row {
        double scale;
        double offset;
        const char* height;
    };
    // Sample 3010 under the mouse.
    for (const Row row : {Row{0.001, 17.0, "20.01"}, Row{0.002, 13.986001, "20.006"}, Row{1.5, -10000.0, "-5485"},
                          Row{0.25, 0.123456789, "752.623"}}) {
        SCOPED_TRACE(row.height);
        DeviceLogic::GrabFrame f = rangeFrame("cam");
        f.scale = row.scale;
        f.offset = row.offset;
        wnd.OnFrame(f);
        QApplication::processEvents();
        if (wnd.readoutText(0).isEmpty())
            hover(wnd, 0, 100.5, 10.5);
        EXPECT_TRUE(wnd.readoutText(0).startsWith(QStringLiteral("Z:%1  ").arg(row.height)))
            << wnd.readoutText(0).toStdString();
    }
}

// Once the mouse has left a cell's picture its readout gives no height and
// no position, whatever frames come; another cell's readout is untouched.
// The tool tip of the line says what the line says, also after a new frame.
TEST_F(ImageWndTest, AReadoutShowsNoPositionOnceTheMouseHasLeft)
{
    KivViewerImageWnd wnd;
    prepare(wnd, {800, 400}, 2, {QStringLiteral("left"), QStringLiteral("right")});
    for (const char* camera : {"left", "right"})
        wnd.OnFrame(rangeFrame(camera, 3010, 3010));
    QApplication::processEvents();
    hover(wnd, 0, 100.5, 10.5);
    hover(wnd, 1, 20.5, 10.5);
    ASSERT_TRUE(wnd.readoutText(0).startsWith(QStringLiteral("Z:3010  POS(100")))
        << wnd.readoutText(0).toStdString();
    auto* view = wnd.cellCanvas(0)->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(view, nullptr);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->viewport(), &leave);
    auto noPosition = [](const QString& text) {
        return !text.isEmpty() && !text.contains(QStringLiteral("Z:")) && !text.contains(QStringLiteral("POS("));
    };
    EXPECT_TRUE(noPosition(wnd.readoutText(0))) << wnd.readoutText(0).toStdString();
    EXPECT_TRUE(noPosition(wnd.shownReadout(0))) << wnd.shownReadout(0).toStdString();
    EXPECT_TRUE(wnd.readoutText(0).endsWith(QStringLiteral("200X100"))) << wnd.readoutText(0).toStdString();
    EXPECT_TRUE(wnd.readoutText(1).startsWith(QStringLiteral("Z:3010  POS(2"))) << wnd.readoutText(1).toStdString();

    const QPoint tipAt = wnd.readoutRect(0).center();
    QHelpEvent tip(QEvent::ToolTip, tipAt, wnd.mapToGlobal(tipAt));
    QApplication::sendEvent(&wnd, &tip);
    EXPECT_EQ(QToolTip::text(), wnd.readoutText(0));
    // A frame of another size under the shown tip.
    DeviceLogic::GrabFrame smaller = rangeFrame("left", 2000, 2000);
    smaller.image = cv::Mat(30, 60, CV_16UC1, cv::Scalar(2000));
    wnd.OnFrame(smaller);
    QApplication::processEvents();
    EXPECT_TRUE(noPosition(wnd.readoutText(0))) << wnd.readoutText(0).toStdString();
    EXPECT_TRUE(wnd.readoutText(0).endsWith(QStringLiteral("60X30"))) << wnd.readoutText(0).toStdString();
    EXPECT_EQ(QToolTip::text(), wnd.readoutText(0));
    QToolTip::hideText();
}

// A stopped camera keeps its last picture, and its cell's header its size,
// when a smaller layout hides the cell and a larger one shows it again.
TEST_F(ImageWndTest, AStoppedCameraKeepsItsPictureAcrossLayoutChanges)
{
    for (int smaller : {2, 1}) {
        SCOPED_TRACE(smaller);
        KivViewerImageWnd wnd;
        prepare(wnd, {800, 600}, 4, {"cam0", "cam1", "cam2", "cam3"});
        ASSERT_TRUE(streamOnThread([&wnd] {
            for (int i = 0; i < 4; ++i)
                wnd.OnFrame(rangeFrame("cam" + std::to_string(i)));
        }));
        ASSERT_TRUE(waitFor([&] { return wnd.paintedFrames(3) == 1; }));
        // How far the header's text reaches: the title, then the size.
        auto textEnd = [&wnd] {
            const QImage shot = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRect header(wnd.cellRect(3).topLeft(), QSize(wnd.cellRect(3).width() - 48, 22));
            int end = -1;
            for (int x = header.left(); x <= header.right(); ++x)
                for (int y = header.top(); y <= header.bottom(); ++y)
                    if (qGreen(shot.pixel(x, y)) > 150)
                        end = x;
            return end - header.left();
        };
        const int before = textEnd();
        wnd.setCellCount(smaller);
        wnd.setCellCount(4);
        ASSERT_TRUE(waitFor([&] { return wnd.paintedFrames(3) == 1; }));
        QApplication::processEvents();
        const QImage shot = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect r = wnd.imageRect(3);
        ASSERT_FALSE(r.isEmpty());
        EXPECT_NEAR(double(r.width()) / r.height(), 2.0, 0.1);
        EXPECT_TRUE(near(pixelAt(shot, r, 0.02, 0.1), KivViewerImageWnd::heightColor(0.02), 24));
        EXPECT_TRUE(near(pixelAt(shot, r, 0.98, 0.1), KivViewerImageWnd::heightColor(0.98), 24));
        EXPECT_EQ(pixelAt(shot, r, 0.5, 0.5) & 0xFFFFFF, KivViewerImageWnd::invalidColor() & 0xFFFFFF);
        EXPECT_NEAR(textEnd(), before, 12);
    }
}

// A picture that fitted its cell fits it again when the cell grows (full
// screen) or shrinks; a zoom the operator chose stays.
TEST_F(ImageWndTest, AFittedPictureFitsItsNewPlace)
{
    KivViewerImageWnd wnd;
    prepare(wnd, {640, 480}, 1, {QStringLiteral("cam")});
    wnd.OnFrame(rangeFrame("cam"));
    QApplication::processEvents();
    PictureCanvas* canvas = wnd.cellCanvas(0);
    ASSERT_NE(canvas, nullptr);
    auto* view = canvas->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(view, nullptr);
    auto fit = [&] {
        const QSize port = view->viewport()->size();
        return std::min(double(port.width()) / kFrameW, double(port.height()) / kFrameH);
    };
    const double small = canvas->getScale();
    EXPECT_NEAR(small, fit(), 1e-3 * fit());
    for (QSize size : {QSize(1600, 1000), QSize(500, 400)}) {
        SCOPED_TRACE(size.width());
        wnd.resize(size);
        QApplication::processEvents();
        EXPECT_NEAR(canvas->getScale(), fit(), 1e-3 * fit());
        const QRect r = wnd.imageRect(0);
        const QRect port(view->viewport()->mapTo(&wnd, QPoint(0, 0)), view->viewport()->size());
        EXPECT_NEAR(r.center().x(), port.center().x(), 2);
        EXPECT_NEAR(r.center().y(), port.center().y(), 2);
    }
    canvas->Zoom(5.0f);
    wnd.resize(900, 700);
    QApplication::processEvents();
    EXPECT_NEAR(canvas->getScale(), 5.0, 1e-3);
}

TEST_F(ImageWndTest, IntensityFramesAreGreyAndLargeFramesAreReduced)
{
    KivViewerImageWnd wnd;
    prepare(wnd, {400, 300}, 1, {QStringLiteral("mono")});
    DeviceLogic::GrabFrame f;
    f.cameraId = "mono";
    f.pixelFormat = DeviceLogic::PIXEL_FORMAT_MONO8;
    f.image = cv::Mat(1000, 2048, CV_8UC1, cv::Scalar(77));
    f.width = 2048;
    f.height = 1000;
    wnd.OnFrame(f);
    QApplication::processEvents();
    const QImage shot = wnd.grab().toImage();
    const QRect r = wnd.imageRect(0);
    ASSERT_FALSE(r.isEmpty());
    EXPECT_LE(r.width(), 400);
    EXPECT_EQ(shot.pixel(r.center()) & 0xFFFFFF, qRgb(77, 77, 77) & 0xFFFFFF);
}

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

// The operator's readout over a range image: the height and 3D point of the
// sample under the mouse, or that it has none; and a grab of the cell's
// picture at the frame's own size.
TEST_F(ImageWndTest, RangeCellReadsOutTheHeightUnderTheMouseAndGrabsItsPicture)
{
    KivViewerImageWnd wnd;
    prepare(wnd, {640, 480}, 1, {QStringLiteral("cam")});
    struct Calibration {
        double scale;
        double offset;
        int invalidValue;
    };
    // The window's own missing value (0) and another one.
    for (const Calibration cal : {Calibration{0.01, 5.0, 0}, Calibration{0.5, -2.0, 65535}}) {
        SCOPED_TRACE(cal.invalidValue);
        DeviceLogic::GrabFrame f = rangeFrame("cam");
        f.scale = cal.scale;
        f.offset = cal.offset;
        f.invalidValue = cal.invalidValue;
        f.image.rowRange(kBandTop, kBandBottom).setTo(cal.invalidValue);
        wnd.OnFrame(f);
        QApplication::processEvents();
        PictureCanvas* canvas = wnd.cellCanvas(0);
        ASSERT_NE(canvas, nullptr);
        EXPECT_TRUE(canvas->getRangeImageMode());
        auto* view = canvas->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(view, nullptr);
        QLabel* readout = canvas->getFooterStrip()->findChild<QLabel*>();
        ASSERT_NE(readout, nullptr);
        QSignalSpy moves(canvas, &PictureCanvas::mouseMove);
        auto readAt = [&](double x, double y) {
            QWidget* port = view->viewport();
            const QPoint local = view->mapFromScene(QPointF(x, y));
            QMouseEvent move(QEvent::MouseMove, local, port->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(port, &move);
            return readout->toolTip();
        };
        const int sample = f.image.at<uint16_t>(10, 100);
        const QString valid = readAt(100.5, 10.5);
        // The point's coordinates are single precision.
        const QRegularExpressionMatch point =
            QRegularExpression(QStringLiteral("3DPOS\\(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\\)")).match(valid);
        ASSERT_TRUE(point.hasMatch()) << valid.toStdString();
        EXPECT_NEAR(point.captured(1).toDouble(), 100.5, 0.6);
        EXPECT_NEAR(point.captured(3).toDouble(), sample * cal.scale + cal.offset, 1e-4) << valid.toStdString();
        EXPECT_TRUE(readAt(100.5, 50.5).contains(QStringLiteral("INVALID VALUE"))) << readout->toolTip().toStdString();
        EXPECT_GE(moves.count(), 2);
        EXPECT_NEAR(moves.first().at(0).toDouble(), 100.5, 0.6);

        QImage picture;
        ASSERT_EQ(canvas->GrabImageByPer(1.0, &picture), 0);
        EXPECT_EQ(picture.size(), QSize(kFrameW, kFrameH));
        EXPECT_TRUE(near(picture.pixel(0, 0), KivViewerImageWnd::heightColor(0.0), 4)) << std::hex << picture.pixel(0, 0);
        EXPECT_TRUE(near(picture.pixel(kFrameW - 1, 0), KivViewerImageWnd::heightColor(1.0), 4));
        EXPECT_EQ(picture.pixel(10, 50) & 0xFFFFFF, KivViewerImageWnd::invalidColor() & 0xFFFFFF);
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
