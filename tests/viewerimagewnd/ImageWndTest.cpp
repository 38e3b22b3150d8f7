/*
 * Drives the range image window with synthetic frames and checks what an operator sees: height
 * colours, placement, fitting, layout changes and the readout line. Cameras are bound to cells
 * first, since a frame finds its cell by camera id. Frames then go in through streamOnThread,
 * followed by a wait on the painted count, or straight through OnFrame, followed by processEvents.
 * Only after that is the window grabbed, because its pixels and rectangles depend on a frame
 * having been shown. Mouse and tool tip events are sent synthetically, so the readout can be read
 * as soon as the call returns.
 */
#include "DeviceLogic.h"
#include "ImageWndFixture.h"
#include "KivViewerImageWnd.h"
#include "PictureCanvas.h"

#include "TestSupport.h"
#include "TextContrast.h"
#include "WaitFor.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsView>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

using namespace KIVNS;

using namespace imagewnd;

namespace {

// Compares channel by channel and ignores alpha. The tolerance is inclusive: with 24, a red of 10
// matches a red of 34 but not one of 35, and one channel out of range is enough to fail.
bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Moves the mouse over a point of the picture of a cell.
void hover(KivViewerImageWnd& wnd, int cell, double x, double y)
{
    // Only direct children of the canvas are searched, so a graphics view nested deeper is not
    // picked up by mistake.
    auto* view = wnd.cellCanvas(cell)->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
    // A failed ASSERT leaves only this helper, which must return void for that reason; the calling
    // test records the failure and carries on.
    ASSERT_NE(view, nullptr);
    QWidget* port = view->viewport();
    // x and y are picture coordinates, column first. The mapping goes through the current zoom and
    // scroll and rounds to a whole viewport pixel, so callers aim at the middle of a sample, such
    // as 100.5, to stay clear of its edges.
    const QPoint local = view->mapFromScene(QPointF(x, y));
    QMouseEvent move(QEvent::MouseMove, local, port->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent runs the handlers before it returns and does not take ownership, so the event may
    // live on the stack and the readout can be checked straight away.
    QApplication::sendEvent(port, &move);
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
            // Cells are taken in the order in which cameras are bound, so cell i belongs to camera
            // i. The per-cell checks below rely on this.
            ASSERT_EQ(wnd.cellOf(cam), i);
        }
        wnd.show();
        ASSERT_TRUE(streamOnThread([&wnd, cells] {
            for (int i = 0; i < cells; ++i)
                wnd.OnFrame(rangeFrame("cam" + std::to_string(i)));
        }));
        // Frames reach the screen some time after OnFrame, so the grab must wait until every cell
        // has painted; otherwise a slow cell would be captured empty.
        ASSERT_TRUE(waitFor([&] {
            for (int i = 0; i < cells; ++i)
                if (wnd.paintedFrames(i) < 1)
                    return false;
            return true;
        }));
        const QImage shot = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int i = 0; i < cells; ++i) {
            SCOPED_TRACE(testing::Message() << cells << " cells, cell " << i);
            // Each camera sent one frame, so a cell that missed its own frame or received a
            // neighbour's as well would not read exactly one.
            ASSERT_EQ(wnd.shownFrames(i), 1u);
            const QRect r = wnd.imageRect(i);
            ASSERT_FALSE(r.isEmpty());
            EXPECT_TRUE(wnd.cellRect(i).contains(r));
            // Aspect kept: 2 to 1, in the middle of the cell's picture area.
            EXPECT_NEAR(double(r.width()) / r.height(), 2.0, 0.1);
            auto* view = wnd.cellCanvas(i)->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_NE(view, nullptr);
            // The viewport's rectangle is mapped into window coordinates, the system imageRect
            // uses, so that the two centres can be compared.
            const QRect port(view->viewport()->mapTo(&wnd, QPoint(0, 0)), view->viewport()->size());
            EXPECT_NEAR(r.center().x(), port.center().x(), 2);
            EXPECT_NEAR(r.center().y(), port.center().y(), 2);
            // Heights rise from left to right across the frame, so a point at fraction x of the
            // width should have the colour heightColor(x). The rows at 0.1 and 0.9 lie outside the
            // band of invalid samples.
            const QRgb low = pixelAt(shot, r, 0.02, 0.1);
            const QRgb mid = pixelAt(shot, r, 0.5, 0.9);
            const QRgb high = pixelAt(shot, r, 0.98, 0.1);
            EXPECT_TRUE(near(low, KivViewerImageWnd::heightColor(0.02), 24)) << std::hex << low;
            EXPECT_TRUE(near(mid, KivViewerImageWnd::heightColor(0.5), 24)) << std::hex << mid;
            EXPECT_TRUE(near(high, KivViewerImageWnd::heightColor(0.98), 24)) << std::hex << high;
            // These two checks do not use heightColor, so a colour map turned round in both the
            // window and that function would still be noticed: low must lean to blue, high to red.
            EXPECT_GT(qBlue(low), qRed(low));
            EXPECT_GT(qRed(high), qBlue(high));
            // Invalid samples have one flat colour, so the match is exact; the mask drops alpha.
            // Both points, at 0.5 and 0.45 of the height, fall inside the invalid band.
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
            // Only the first digit of the position is fixed, because in a narrow cell one viewport
            // pixel can cover more than one picture column.
            EXPECT_TRUE(full.startsWith(QStringLiteral("Z:35.1  POS(1"))) << full.toStdString();
            EXPECT_TRUE(full.contains(QStringLiteral(")  ZOOM:"))) << full.toStdString();
            EXPECT_TRUE(full.endsWith(QStringLiteral("  200X100"))) << full.toStdString();
            const QString shown = wnd.shownReadout(i);
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Z:35.1"))) << shown.toStdString();
            // The shown line must be a prefix of the full one: fields may be dropped from the end,
            // but not from the front or the middle.
            EXPECT_TRUE(full.startsWith(shown)) << shown.toStdString();
            EXPECT_LE(metrics.horizontalAdvance(shown), wnd.readoutRect(i).width());
            if (cells == 1) {
                EXPECT_EQ(shown, full);
            }
            // With sixteen cells the line must really be shortened; without this check, the prefix
            // and width checks alone could pass with nothing dropped.
            if (cells == 16) {
                EXPECT_LT(shown.size(), full.size());
            }
        }
        QApplication::processEvents();
        const QImage shot = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int i = 0; i < cells; ++i)
            EXPECT_GE(kivtest::textContrast(shot, wnd.readoutRect(i)), 4.5) << cells << " cells, cell " << i;

        // Row 50 lies in the invalid band, which is kept even though every valid sample of this
        // frame is 3010.
        hover(wnd, 0, 100.5, 50.5);
        EXPECT_TRUE(wnd.readoutText(0).startsWith(QStringLiteral("Z: no height  POS(1")))
            << wnd.readoutText(0).toStdString();
        const QPoint tipAt = wnd.readoutRect(0).center();
        // The help event goes to the window itself, not to a canvas, so the window has to work out
        // from the position which cell's readout is meant.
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
        // The text expected for sample * scale + offset. For example 3010 * 0.002 + 13.986001 =
        // 20.006001 is cut to 20.006, 3010 * 1.5 - 10000 = -5485 keeps its sign, and 3010 * 0.25 +
        // 0.123456789 = 752.623456789 becomes 752.623.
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
        // The mouse is moved only for the first row. Later rows must be renewed by the frame
        // alone; hovering each time would hide a readout that had gone stale.
        if (wnd.readoutText(0).isEmpty())
            hover(wnd, 0, 100.5, 10.5);
        // The two spaces after the number belong to the match, so trailing digits such as
        // 20.0100001 fail.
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
    // The cells get different columns, 100 and 20, so a readout written to the wrong cell shows up
    // in its position.
    hover(wnd, 1, 20.5, 10.5);
    ASSERT_TRUE(wnd.readoutText(0).startsWith(QStringLiteral("Z:3010  POS(100")))
        << wnd.readoutText(0).toStdString();
    auto* view = wnd.cellCanvas(0)->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(view, nullptr);
    // The leave event goes to the viewport that received the moves. Cell 1 gets none, so it has to
    // keep its height and position.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->viewport(), &leave);
    // An empty line is refused too, since it would otherwise count as having no position; the line
    // must go on showing the frame's size.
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
    // cv::Mat takes rows before columns, so this frame is 60 wide and 30 high and must read 60X30.
    smaller.image = cv::Mat(30, 60, CV_16UC1, cv::Scalar(2000));
    wnd.OnFrame(smaller);
    QApplication::processEvents();
    EXPECT_TRUE(noPosition(wnd.readoutText(0))) << wnd.readoutText(0).toStdString();
    EXPECT_TRUE(wnd.readoutText(0).endsWith(QStringLiteral("60X30"))) << wnd.readoutText(0).toStdString();
    // No second help event was sent, so the text of the open tip must have been renewed by the
    // frame itself.
    EXPECT_EQ(QToolTip::text(), wnd.readoutText(0));
    // The tool tip is shared by the whole application, so it is hidden to keep it out of later
    // tests.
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
            // Scans the top strip of cell 3 column by column and keeps the last column with a
            // pixel whose green is above 150. With the strip starting at x 400 and the last bright
            // pixel at 520 the result is 120. The rightmost 48 pixels of the cell are left out,
            // and with no bright pixel the end stays at -1.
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
        // Both smaller layouts leave out cell 3. No frame is sent after this point, so whatever
        // the cell shows later can only come from the picture that was kept.
        wnd.setCellCount(smaller);
        wnd.setCellCount(4);
        // The count must read one again, not two, although the same picture had already been
        // painted once before the layout changed.
        ASSERT_TRUE(waitFor([&] { return wnd.paintedFrames(3) == 1; }));
        QApplication::processEvents();
        const QImage shot = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect r = wnd.imageRect(3);
        ASSERT_FALSE(r.isEmpty());
        EXPECT_NEAR(double(r.width()) / r.height(), 2.0, 0.1);
        EXPECT_TRUE(near(pixelAt(shot, r, 0.02, 0.1), KivViewerImageWnd::heightColor(0.02), 24));
        EXPECT_TRUE(near(pixelAt(shot, r, 0.98, 0.1), KivViewerImageWnd::heightColor(0.98), 24));
        EXPECT_EQ(pixelAt(shot, r, 0.5, 0.5) & 0xFFFFFF, KivViewerImageWnd::invalidColor() & 0xFFFFFF);
        // The size comes last in the header, so losing it would pull the end of the text to the
        // left.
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
    // The fitting scale is the smaller of the two ratios, so that the whole picture stays visible.
    // A 600 by 450 viewport gives min(600 / 200, 450 / 100) = 3. The viewport is read on every
    // call, so the result follows each resize.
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
    // Zoom takes an absolute scale. A window 900 wide can fit 200 columns at no more than 4.5, so
    // a picture wrongly fitted again after the resize could not still read 5.
    canvas->Zoom(5.0f);
    wnd.resize(900, 700);
    QApplication::processEvents();
    EXPECT_NEAR(canvas->getScale(), 5.0, 1e-3);
}

// A grey frame must skip the height colour map: 77 has to come out as 77 in all three channels.
// The frame is uniform, so shrinking it cannot change the value and the comparison can be exact.
// It is 2048 columns wide in a window of 400, so it has to be reduced to fit.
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
        // rowRange shares the frame's memory, so this rewrites the band in place, with kBandBottom
        // itself excluded. The band has to hold the value this pass declares invalid, or its
        // samples would count as ordinary heights.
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
        // Made anew for each pass and after the frame was shown, so the two moves below are enough
        // to reach the count.
        QSignalSpy moves(canvas, &PictureCanvas::mouseMove);
        auto readAt = [&](double x, double y) {
            QWidget* port = view->viewport();
            const QPoint local = view->mapFromScene(QPointF(x, y));
            QMouseEvent move(QEvent::MouseMove, local, port->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(port, &move);
            // The label's tool tip is read and not its visible text, which may be shortened to
            // fit.
            return readout->toolTip();
        };
        // at takes row then column, while readAt takes x then y, so both address row 10, column
        // 100. A sample of 3010 gives 35.1 with the first calibration and 1503 with the second.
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
        // At scale 1.0 the grab has one pixel per sample whatever the zoom on screen, so pixel(x,
        // y) below is the sample in column x, row y.
        ASSERT_EQ(canvas->GrabImageByPer(1.0, &picture), 0);
        EXPECT_EQ(picture.size(), QSize(kFrameW, kFrameH));
        // The first and last columns hold the lowest and highest heights, the two ends of the
        // colour map. No scaling is involved here, so the tolerance is 4 and not the 24 used on
        // window grabs.
        EXPECT_TRUE(near(picture.pixel(0, 0), KivViewerImageWnd::heightColor(0.0), 4)) << std::hex << picture.pixel(0, 0);
        EXPECT_TRUE(near(picture.pixel(kFrameW - 1, 0), KivViewerImageWnd::heightColor(1.0), 4));
        EXPECT_EQ(picture.pixel(10, 50) & 0xFFFFFF, KivViewerImageWnd::invalidColor() & 0xFFFFFF);
    }
}
