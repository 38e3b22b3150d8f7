/*
 * Checks the pieces a canvas is drawn from, namely shape records, the image layer, the overlay and
 * the status text, and then the window that holds them. Shapes are turned into records, painted
 * into a QImage or a grab of the view, and judged by single pixels or by comparison with a
 * reference picture. Layers hand out ids, and the same ids serve to look records up and to remove
 * them. Expected scales are computed from the view's current size instead of being fixed, so they
 * hold for any window decoration. Painters are ended before their image is read.
 */
#include "WidgetTestWindow.h"
#include "ImageCtrlScene.h"
#include "ImageCtrlView.h"
#include "ImageLayerPainter.h"
#include "ImageWndShape.h"
#include "KivRegion.h"
#include "KivPointArray.h"
#include "KivImage.h"
#include "OverlayShapePainter.h"
#include "PictureCanvas.h"
#include "ShapeDrawRecord.h"
#include "ShaperLayer.h"
#include "Statusbar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSemaphore>
#include <QThread>
#include <QTranslator>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace {

using namespace widgettest;

TEST(WidgetDrawRecordTest, RecordsBuildTheirPathsOnce)
{
    const ShapeDrawRecord point(pointShape(10, 20), nullptr);
    ASSERT_TRUE(point.isValid());
    // The cross reaches 5 to either side of (10, 20): x from 5 to 15 and y from 15 to 25.
    EXPECT_EQ(point.path().boundingRect(), QRectF(5, 15, 10, 10));

    ImageWndShape rect;
    rect.fromRect1(KivPoint(50, 40), KivPoint(10, 20));
    const ShapeDrawRecord rectRecord(rect, nullptr);
    // The corners stay in the order given, so width and height are -40 and -20. A normalised
    // rectangle would not compare equal.
    EXPECT_EQ(rectRecord.rect(), QRectF(QPointF(50, 40), QPointF(10, 20)));

    KivRegion region(20, 20);
    // The run lies in row 3 from column 4 to column 6, both included. It becomes a rectangle at x
    // = 4, y = 3 that is 6 - 4 + 1 = 3 wide and one high.
    region.AppendRun(3, 4, 6);
    ImageWndShape regionShape;
    regionShape.fromRegion(region);
    const ShapeDrawRecord regionRecord(regionShape, nullptr);
    ASSERT_EQ(regionRecord.regionRuns().size(), 1);
    EXPECT_EQ(regionRecord.regionRuns().first(), QRectF(4, 3, 3, 1));

    KivPointArray one;
    one.Append(KivPoint(3, 4));
    ImageWndShape single;
    single.fromIrregular(one);
    const ShapeDrawRecord singleRecord(single, nullptr);
    // One point makes no line segment, so the path is empty, but the point itself is kept as the
    // start point.
    EXPECT_TRUE(singleRecord.path().isEmpty());
    EXPECT_EQ(singleRecord.startPoint(), QPointF(3, 4));

    ImageWndShape image;
    image.fromImage(KivPoint(0, 0), grey8(4, 4, 1));
    // An image shape has no drawable record. Callers are expected to test isValid() and drop it,
    // as the run shapes further down are dropped.
    EXPECT_FALSE(ShapeDrawRecord(image, nullptr).isValid());
}

TEST(WidgetDrawRecordTest, PointCrossKeepsItsScreenSizeAtAnyZoom)
{
    ShapeDrawRecord point(pointShape(10, 10), nullptr);
    point.setPenColor(Qt::red);
    for (double zoom : {1.0, 4.0}) {
        QImage image(200, 200, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(zoom, zoom);
        point.draw(&painter);
        painter.end();
        // At zoom 4 the centre is device pixel 40, and pixels 46 and 49 are sampled. An arm that
        // grew with the painter's scale would reach 40 + 28 = 68 and colour both.
        const int cx = static_cast<int>(10 * zoom);
        // Arms of cross size + 2 = 7 device pixels to either side.
        EXPECT_EQ(image.pixelColor(cx + 6, cx), QColor(Qt::red)) << zoom;
        EXPECT_EQ(image.pixelColor(cx + 9, cx), QColor(Qt::white)) << zoom;
    }
}

// Whether a pixel within one of p passes the test.
bool anyNear(const QImage& image, const QPoint& p, const std::function<bool(const QColor&)>& test)
{
    // Rounding and smoothing can shift a thin line by a pixel, so the 3 by 3 block around the
    // point is searched. The bounds test comes first and keeps pixelColor from being asked for a
    // point off the image.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.rect().contains(p + QPoint(dx, dy)) && test(image.pixelColor(p + QPoint(dx, dy))))
                return true;
    return false;
}

bool isRed(const QColor& c)
{
    // The limits leave room for a red that smoothing has blended slightly with its background,
    // while white and grey still fail.
    return c.red() > 200 && c.green() < 80 && c.blue() < 80;
}

// A virtual scene of a given size and colour stands in for an image: it is
// fitted to the view, refitted when the view changes, carries image-layer
// records, and the next background ends it.
TEST(WidgetImageLayerTest, VirtualSceneStandsInForAnImage)
{
    Window w;
    ImageCtrlScene* scene = w.canvas.scene();
    ImageLayerPainter* layer = scene->getImageLayerPainter();
    const QColor colour(200, 10, 10);
    w.canvas.setViewSceneRect(400, 300, colour);
    EXPECT_TRUE(layer->isVirtualSceneMode());
    EXPECT_EQ(scene->sceneRect(), QRectF(0, 0, 400, 300));
    EXPECT_EQ(w.canvas.view()->sceneRect(), QRectF(0, 0, 400, 300));
    EXPECT_EQ(scene->backgroundBrush().color(), colour);
    // Reads the view size on each call, so the same lambda gives the right expectation before and
    // after the resize. A view of 500 by 700 would fit 400 by 300 at min(1.25, 2.33) = 1.25.
    const auto fitOf = [&](double width, double height) {
        double vw = 0, vh = 0;
        scene->getViewSize(vw, vh);
        return std::min(vw / width, vh / height);
    };
    EXPECT_NEAR(w.canvas.getScale(), fitOf(400, 300), 1e-5);
    EXPECT_NEAR(w.canvas.view()->transform().m11(), fitOf(400, 300), 1e-5);
    EXPECT_NEAR(layer->currentScale(), fitOf(400, 300), 1e-5);

    const long id = w.canvas.displayShape(lineShape(0, 150, 400, 150), PictureCanvas::ImageLayer, PictureCanvas::ROI);
    ASSERT_GE(id, 0);
    QImage grab = w.grabView();
    EXPECT_EQ(grab.pixelColor(w.canvas.view()->mapFromScene(QPointF(100, 75))), colour);
    // No pen was set, so the test asks for a bluish pixel, which the scene's own (200, 10, 10)
    // cannot satisfy. The sample before lies well above the line and must show the bare scene
    // colour.
    EXPECT_TRUE(anyNear(grab, w.canvas.view()->mapFromScene(QPointF(200, 150)),
                        [](const QColor& c) { return c.blue() > 100 && c.red() < 150; }));

    // A view of another shape fits the virtual scene again.
    w.canvas.resize(500, 700);
    // Lets pending layout and resize events run, since the new fit depends on the view's final
    // size.
    pump();
    EXPECT_NEAR(w.canvas.getScale(), fitOf(400, 300), 1e-5);
    EXPECT_NEAR(w.canvas.view()->transform().m11(), fitOf(400, 300), 1e-5);

    KivImage image = grey8(64, 48, 7);
    w.canvas.setBackground(&image);
    EXPECT_FALSE(layer->isVirtualSceneMode());
    EXPECT_EQ(scene->sceneRect(), QRectF(0, 0, 64, 48));
}

// The text of each cell: grey or red, green and blue (stored blue, green,
// red) in decimal for 8 and 16 bits, only for pixels inside both the image
// and the viewport; other channel counts write nothing.
TEST(WidgetImageLayerTest, PixelValuesNameEveryVisibleSample)
{
    Window w;
    ImageLayerPainter* layer = w.canvas.scene()->getImageLayerPainter();
    KivImage grey = grey8(3, 2, 0);
    grey.Mat().at<uchar>(0, 0) = 7;
    // at() takes row, then column: the 255 is the pixel x = 2, y = 1, the last cell of the grey
    // cases.
    grey.Mat().at<uchar>(1, 2) = 255;
    KivImage colour(2, 1, KIV_IMAGE_8U, 3);
    colour.Mat().setTo(cv::Scalar(10, 20, 30));
    KivImage deep(2, 2, KIV_IMAGE_16U, 1);
    deep.Mat().setTo(40000);
    KivImage deepColour(1, 1, KIV_IMAGE_16U, 3);
    deepColour.Mat().setTo(cv::Scalar(1, 2, 65535));
    KivImage twoChannels(2, 2, KIV_IMAGE_8U, 2);
    twoChannels.Mat().setTo(cv::Scalar(5, 6));
    using Cells = QList<QPair<QRect, QString>>;
    const struct {
        const char* name;
        KivImage* image;
        // firstCell is where the cell of firstPixel begins and end is the far corner of the
        // viewport. From (-70, -50) with pixel (-1, -1), cells of 100 by 80 put pixel (0, 0) at
        // (30, 30), and the cells of column or row -1 stay blank. An end of (150, 60) leaves room
        // for two columns and one row.
        QPoint firstCell, end, firstPixel;
        Cells cells;
    } cases[] = {
        {"grey", &grey, {0, 0}, {400, 300}, {0, 0},
         {{QRect(0, 0, 100, 80), "gray: 7"}, {QRect(100, 0, 100, 80), "gray: 0"}, {QRect(200, 0, 100, 80), "gray: 0"},
          {QRect(0, 80, 100, 80), "gray: 0"}, {QRect(100, 80, 100, 80), "gray: 0"},
          {QRect(200, 80, 100, 80), "gray: 255"}}},
        {"viewport ends", &grey, {0, 0}, {150, 60}, {1, 1}, {{QRect(0, 0, 100, 80), "gray: 0"}, {QRect(100, 0, 100, 80), "gray: 255"}}},
        {"image corner inside the viewport", &grey, {-70, -50}, {400, 300}, {-1, -1},
         {{QRect(30, 30, 100, 80), "gray: 7"}, {QRect(130, 30, 100, 80), "gray: 0"}, {QRect(230, 30, 100, 80), "gray: 0"},
          {QRect(30, 110, 100, 80), "gray: 0"}, {QRect(130, 110, 100, 80), "gray: 0"},
          {QRect(230, 110, 100, 80), "gray: 255"}}},
        {"colour", &colour, {0, 0}, {400, 300}, {1, 0}, {{QRect(0, 0, 100, 80), "r: 30\ng: 20\nb: 10"}}},
        {"deep", &deep, {0, 0}, {400, 300}, {1, 1}, {{QRect(0, 0, 100, 80), "gray: 40000"}}},
        {"deep colour", &deepColour, {0, 0}, {400, 300}, {0, 0}, {{QRect(0, 0, 100, 80), "r: 65535\ng: 2\nb: 1"}}},
        {"two channels", &twoChannels, {0, 0}, {400, 300}, {0, 0}, {}},
    };
    // Both pictures start from the same white canvas, so a difference can come only from what is
    // drawn on it.
    const auto canvas = [] {
        QImage image(400, 300, QImage::Format_ARGB32);
        image.fill(Qt::white);
        return image;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.canvas.setBackground(c.image);
        QImage drawn = canvas();
        {
            // The inner block ends the painter before the image is compared. Both painters start
            // with the same default font and pen, so equal pictures mean equal text in equal
            // cells.
            QPainter painter(&drawn);
            layer->drawPixelValues(&painter, c.firstCell, c.end, 100, 80, c.firstPixel);
        }
        QImage expected = canvas();
        {
            QPainter painter(&expected);
            for (const auto& cell : c.cells)
                painter.drawText(cell.first, Qt::AlignCenter, cell.second);
        }
        // The whole picture is compared, so text in a cell that should be blank fails as surely as
        // missing text.
        EXPECT_TRUE(drawn == expected);
    }

    // The view writes them at a scale of 100 or more, and only when asked.
    w.canvas.setBackground(&grey);
    w.canvas.Zoom(150.0f);
    const QImage plain = w.grabView();
    w.canvas.view()->setPixelValuesVisible(true);
    EXPECT_FALSE(w.grabView() == plain);
    w.canvas.Zoom(99.0f);
    // At 99, just under the limit, switching the values on or off must make no difference to the
    // grab.
    const QImage below = w.grabView();
    w.canvas.view()->setPixelValuesVisible(false);
    EXPECT_TRUE(w.grabView() == below);
}

// Run shapes: records for client threads, numbered in order, invalid ones
// dropped, removed by id; they are painted at the next repaint.
TEST(WidgetImageLayerTest, RunShapesAreAddedAndRemovedById)
{
    Window w;
    ImageLayerPainter* layer = w.canvas.scene()->getImageLayerPainter();
    KivImage image = grey8(200, 100, 255);
    w.canvas.setBackground(&image);
    w.canvas.Zoom(1.0f);
    w.canvas.setPen(QColor(255, 0, 0));
    ImageWndShape picture;
    picture.fromImage(KivPoint(0, 0), grey8(4, 4, 1));
    // Four shapes go in, but the picture shape gives no valid record, so three ids come back. They
    // keep the order of the remaining shapes.
    const QList<qint64> ids = w.canvas.displayRunShape(
        {pointShape(20, 20), lineShape(0, 50, 200, 50), picture, lineShape(100, 0, 100, 100)});
    ASSERT_EQ(ids.size(), 3);
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]);
    EXPECT_EQ(layer->shapeIds(), (QList<long>{long(ids[0]), long(ids[1]), long(ids[2])}));
    // Only a holder for the result: shapeRecord overwrites it with the stored record.
    ShapeDrawRecord point(pointShape(0, 0), nullptr);
    ASSERT_TRUE(layer->shapeRecord(long(ids[0]), &point));
    EXPECT_EQ(point.penColor(), QColor(255, 0, 0));
    EXPECT_DOUBLE_EQ(point.crossSize(), w.canvas.scene()->getCrossSize());

    // Adding run shapes does not by itself promise a repaint, so the image layer is repainted
    // before the grab.
    w.canvas.view()->repaintImageLayer();
    QImage grab = w.grabView();
    // (150, 50) lies on the horizontal line and (100, 80) on the vertical one, each away from the
    // crossing at (100, 50), so the removal of one line can be told from that of the other.
    const QPoint horizontal = w.canvas.view()->mapFromScene(QPointF(150, 50));
    const QPoint vertical = w.canvas.view()->mapFromScene(QPointF(100, 80));
    EXPECT_TRUE(anyNear(grab, horizontal, isRed));
    EXPECT_TRUE(anyNear(grab, vertical, isRed));

    // The ids are out of order and the last one was never handed out. The known ones must go and
    // the unknown one must be ignored.
    w.canvas.removeRunShapeList({ids[1], ids[0], ids[2] + 1000});
    EXPECT_EQ(layer->shapeIds(), QList<long>{long(ids[2])});
    w.canvas.view()->repaintImageLayer();
    grab = w.grabView();
    EXPECT_FALSE(anyNear(grab, horizontal, isRed));
    EXPECT_TRUE(anyNear(grab, vertical, isRed));
}

// Point records of a point-size independent scene get the cross size
// sqrt(w * h * size) / 2 over the zoom relative to the fit, from the view
// size or the virtual scene's size; other records keep theirs, and new
// points take the size while the scene stays independent.
TEST(WidgetImageLayerTest, RescaledPointsFollowTheViewAndTheZoom)
{
    Window w;
    ImageCtrlScene* scene = w.canvas.scene();
    ImageLayerPainter* layer = scene->getImageLayerPainter();
    KivImage image = grey8(640, 480, 0);
    w.canvas.setBackground(&image);
    const long point = w.canvas.displayShape(pointShape(10, 10), PictureCanvas::ImageLayer, PictureCanvas::ROI);
    const long line = w.canvas.displayShape(lineShape(0, 0, 9, 9), PictureCanvas::ImageLayer, PictureCanvas::ROI);
    // Looks a record up by id and returns its cross size. A failed lookup is reported here and
    // does not pass silently with the holder's own size.
    const auto crossOf = [&](long id) {
        ShapeDrawRecord record(pointShape(0, 0), nullptr);
        EXPECT_TRUE(layer->shapeRecord(id, &record));
        return record.crossSize();
    };
    double vw = 0, vh = 0;
    scene->getViewSize(vw, vh);
    // Read straight after the background is set, so this is the fitted scale to which later zooms
    // are relative.
    const double fit = layer->currentScale();
    for (double zoom : {1.0, 2.0, 0.5}) {
        SCOPED_TRACE(zoom);
        w.canvas.Zoom(static_cast<float>(fit * zoom));
        // The size is worked out from the zoom in force, so the call follows Zoom in every pass.
        w.canvas.setPointSizeIndependent(1e-4, true);
        // In a view of 800 by 500 the root of 800 * 500 * 0.0001 = 40 is 6.32, and half of that is
        // 3.16. At twice the fitted zoom this becomes 1.58, so the cross looks equally large on
        // screen.
        const double expected = std::sqrt(vw * vh * 1e-4) / 2 / (w.canvas.getScale() / fit);
        EXPECT_NEAR(crossOf(point), expected, 1e-5);
        EXPECT_DOUBLE_EQ(crossOf(line), 5.0);
        const long later = w.canvas.displayShape(pointShape(30, 30), PictureCanvas::ImageLayer, PictureCanvas::ROI);
        EXPECT_NEAR(crossOf(later), expected, 1e-5);
    }
    w.canvas.setPointSizeIndependent(1e-4, false);
    const long dependent = w.canvas.displayShape(pointShape(30, 30), PictureCanvas::ImageLayer, PictureCanvas::ROI);
    // With independence switched off a new point takes the scene's plain cross size again.
    EXPECT_DOUBLE_EQ(crossOf(dependent), scene->getCrossSize());

    w.canvas.setViewSceneRect(200, 100, Qt::black);
    const double virtualFit = layer->currentScale();
    w.canvas.setPointSizeIndependent(0.01, true);
    // For the virtual scene its own size counts, not that of the view: 200 * 100 * 0.01 = 200,
    // whose root is 14.14, so the cross size at fitted zoom is 7.07.
    EXPECT_NEAR(crossOf(point), std::sqrt(200.0 * 100.0 * 0.01) / 2 / (w.canvas.getScale() / virtualFit), 1e-5);
}

TEST(WidgetOverlayTest, OverlayRecordsAreDrawnInViewPixelsAndRemoved)
{
    ImageCtrlScene scene;
    scene.init();
    OverlayShapePainter& overlay = *scene.getOverlayPainter();
    // Set before the shapes are added, so that their records carry red.
    scene.setPen(Qt::red);
    const long id = overlay.addShape(pointShape(100, 50));
    ImageWndShape rect;
    rect.fromRect1(KivPoint(10, 10), KivPoint(30, 20));
    const long rectId = overlay.addShape(rect);
    EXPECT_EQ(overlay.shapeIds(), (QList<long>{id, rectId}));

    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        overlay.draw(&painter);
    }
    // The cross at (100, 50) reaches 5 pixels out, so (95, 50) is its left end and (100, 45) its
    // upper end.
    EXPECT_EQ(image.pixelColor(95, 50), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(100, 45), QColor(Qt::red));
    // The second point of a rectangle is its opposite corner.
    EXPECT_EQ(image.pixelColor(30, 15), QColor(Qt::red));
    // Had (30, 20) been taken as width and height, the right edge would be at 10 + 30 = 40 and
    // this pixel would be red.
    EXPECT_EQ(image.pixelColor(40, 15), QColor(Qt::white));

    // An id that names no record is reported as -1 and changes nothing.
    EXPECT_EQ(overlay.setShapeVisible(id + 1000, false), -1);
    overlay.removeShape(id);
    EXPECT_EQ(overlay.shapeIds(), QList<long>{rectId});
}

TEST(WidgetOverlayTest, ClientThreadsEditRecordsWhileTheViewPaints)
{
    ImageCtrlScene scene;
    scene.init();
    OverlayShapePainter& overlay = *scene.getOverlayPainter();
    std::atomic<bool> stop{false};
    std::thread painter([&] {
        // The picture's content is never examined: it only gives the painting thread something to
        // draw on while the records change.
        QImage image(100, 100, QImage::Format_ARGB32);
        while (!stop) {
            QPainter p(&image);
            overlay.draw(&p);
        }
    });
    // invalidate() of the scene must stay on the GUI thread: records are
    // edited here while the other thread paints.
    for (int i = 0; i < 300; ++i) {
        // The remainder keeps every line inside the 100 rows of the picture. Each record is added
        // and removed at once, so the painter keeps meeting a changing list.
        const long id = overlay.addShape(lineShape(0, i % 100, 99, i % 100));
        overlay.removeShape(id);
    }
    stop = true;
    // The join comes before the final check and before the scene is destroyed, because the thread
    // uses the overlay by reference.
    painter.join();
    EXPECT_TRUE(overlay.shapeIds().isEmpty());
}

TEST(WidgetStatusTest, ReadoutTexts)
{
    struct Case {
        int kind;
        int validity;
        // Matters for kind 2 only. At one decimal -0.04 rounds to zero and must read 0.0 without a
        // minus sign, while -0.2 keeps its sign.
        double x;
        const char* text;
    };
    // Kind 0 prints colour, 1 a range value and 2 a 3D point. Validity 1 replaces the range value
    // or z alone, and 2 replaces all three coordinates. An unknown kind or validity gives an empty
    // text.
    const Case cases[] = {
        {0, 0, 0, "Info:640X480 POS(10.4, 20.6) RGB(128, 128, 128) ZOOM:1.000"},
        {1, 0, 0, "Info:640X480 POS(10.4, 20.6) RGB(2.500000) ZOOM:1.000"},
        {1, 1, 0, "Info:640X480 POS(10.4, 20.6) RGB(INVALID VALUE) ZOOM:1.000"},
        {2, 0, -0.04, "Info:640X480 POS(10.4, 20.6) 3DPOS(0.0, 1.0, 2.000000) ZOOM:1.000"},
        {2, 0, -0.2, "Info:640X480 POS(10.4, 20.6) 3DPOS(-0.2, 1.0, 2.000000) ZOOM:1.000"},
        {2, 1, 3, "Info:640X480 POS(10.4, 20.6) 3DPOS(3.0, 1.0, INVALID VALUE) ZOOM:1.000)"},
        {2, 2, 3, "Info:640X480 POS(10.4, 20.6) 3DPOS(INVALID VALUE, INVALID VALUE, INVALID VALUE) ZOOM:1.000)"},
        {2, 5, 3, ""},
        {7, 0, 0, ""},
    };
    for (const Case& c : cases) {
        MousePositionInfo info;
        info.imageSize = QSize(640, 480);
        info.position = QPointF(10.4, 20.6);
        info.red = info.green = info.blue = 128;
        info.zoom = 1.0f;
        info.kind = c.kind;
        info.validity = c.validity;
        info.rangeValue = 2.5;
        info.pointX = c.x;
        info.pointY = 1.0;
        info.pointZ = 2.0;
        EXPECT_EQ(Statusbar::formatInfo(info), QString::fromLatin1(c.text)) << c.kind << " " << c.validity;
    }
}

// A translation of a readout format is used only when it asks for the same
// conversions in the same order; any other would read the wrong arguments,
// a star or a bare precision dot included.
TEST(WidgetStatusTest, TranslatedFormatsAreUsedOnlyWithTheSameConversions)
{
    struct OneFormat : QTranslator {
        QString text;
        // A QTranslator with no file loaded counts as empty, so this one has to say that it holds
        // something.
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            // Picks out the format that starts with "Info:%" and leaves the bare "Info:" alone,
            // whose sixth character is the terminator. For other texts the null string tells Qt
            // that there is no translation.
            return qstrcmp(context, "Statusbar") == 0 && source[0] == 'I' && source[4] == ':' && source[5] == '%'
                       ? text
                       : QString();
        }
    };
    // The first case and the one with a literal 100 change only plain text and are accepted. The
    // others alter, drop or add something after a '%': %s would take a number for a pointer, and
    // %n would write through an argument. Even an escaped %% is refused.
    const struct {
        const char* translated;
        bool used;
    } cases[] = {
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d, %d) Z:%.3f", true},
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d, %d) Z:%.3f 100%%", false},
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d, %d) Z:%s", false},
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d) Z:%.3f", false},
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d, %d) Z:%.3f %n", false},
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d, %d) Z:%.2f", false},
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d, %d) Z:%.3f %.x", false},
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d, %d) Z:%.3f %*d", false},
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d, %d) Z:%.*f", false},
        {"T:%dX%d P(%.1f, %.1f) 100 V(%d, %d, %d) Z:%.3f", true},
        // A '%' that completes no conversion, or a star that takes an
        // argument, is refused even where the conversions around it match.
        {"%*!Info:%dX%d POS(%.1f, %.1f) RGB(%d, %d, %d) ZOOM:%.3f", false},
        {"T:%*dX%d P(%.1f, %.1f) V(%d, %d, %d) Z:%.3f", false},
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d, %d) Z:%*.3f", false},
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d, %d) Z:%.3f %", false},
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d, %d) Z:%.3f %!", false},
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d, %d) %5Z:%.3f", false},
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d, %d) Z:%.3f %.*!", false},
        {"T:%dX%d P(%.1f, %.1f) V(%d, %d, %d) Z:%.3f %l", false},
    };
    MousePositionInfo info;
    info.imageSize = QSize(640, 480);
    info.position = QPointF(10.4, 20.6);
    info.red = info.green = info.blue = 128;
    info.zoom = 1.0f;
    info.kind = 0;
    const QString untranslated = QStringLiteral("Info:640X480 POS(10.4, 20.6) RGB(128, 128, 128) ZOOM:1.000");
    for (const auto& c : cases) {
        OneFormat translator;
        translator.text = QString::fromUtf8(c.translated);
        // Installed and removed within one pass, because the application keeps a bare pointer to a
        // translator that is destroyed at the end of the pass. The format must be looked up on
        // each call to formatInfo for this to take effect.
        QCoreApplication::installTranslator(&translator);
        const QString text = Statusbar::formatInfo(info);
        QCoreApplication::removeTranslator(&translator);
        if (c.used) {
            EXPECT_TRUE(text.startsWith(QStringLiteral("T:640X480"))) << c.translated << " gave " << text.toStdString();
        } else {
            // Compared as std::string, so that a failure prints readable text.
            EXPECT_EQ(text.toStdString(), untranslated.toStdString()) << c.translated;
        }
    }
}

TEST(WidgetStatusTest, LongReadoutIsElidedWithTheWholeTextAsToolTip)
{
    QWidget parent;
    Statusbar bar(&parent);
    bar.initLabel(0, true, true);
    // A width of 80 is too narrow for the full readout, which forces the label to shorten it.
    bar.resize(80, 30);
    parent.show();
    pump();
    MousePositionInfo info;
    info.imageSize = QSize(640, 480);
    bar.updateInfo(info);
    EXPECT_EQ(bar.textLabel()->toolTip(), Statusbar::formatInfo(info));
    // The label and its tool tip must differ here, which shows that the text was really cut and
    // that the full version is still available.
    EXPECT_NE(bar.textLabel()->text(), bar.textLabel()->toolTip());
    bar.clearInfo();
    EXPECT_EQ(bar.textLabel()->text(), QStringLiteral("Info:"));
}

TEST(WidgetCanvasTest, CreateAndDestroyKeepTheWindowList)
{
    PictureCanvas first;
    PictureCanvas second;
    first.create();
    second.create(false);
    // The window list holds addresses as integers, so the pointers are converted the same way to
    // look them up.
    const qint64 a = reinterpret_cast<qint64>(&first);
    const qint64 b = reinterpret_cast<qint64>(&second);
    EXPECT_GE(PictureCanvas::m_wndList.indexOf(a), 0);
    // indexOf gives -1 for a missing entry. Being greater than the first window's index, which is
    // at least 0, shows that the second is listed and comes later.
    EXPECT_GT(PictureCanvas::m_wndList.indexOf(b), PictureCanvas::m_wndList.indexOf(a));
    ASSERT_NE(first.getFooterStrip(), nullptr);
    first.destroy();
    // The repeated call must do nothing: the list entry and the footer strip are already gone.
    first.destroy();
    EXPECT_FALSE(PictureCanvas::m_wndList.contains(a));
    EXPECT_EQ(first.getFooterStrip(), nullptr);
    // second is destroyed by its destructor.
}

// A new window's view: both scroll bars always on and without Qt's menu,
// no drops, no pixel values, the badge "1" hidden at (10, 2); the size it
// reports leaves the bars out, and a fitted image reaches them.
TEST(WidgetCanvasTest, ViewStartsWithItsBarsOnAndTheBadgeReady)
{
    Window w;
    ImageCtrlView* view = w.canvas.view();
    // 7 is 1 + 2 + 4. The layout test below ties these bits to the space above the view, the
    // scroll bars and the status bar.
    EXPECT_EQ(w.canvas.visibleMask(), 7);
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(view->acceptDrops());
    EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(view->horizontalScrollBar()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(view->verticalScrollBar()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(view->pixelValuesVisible());
    EXPECT_EQ(w.canvas.getNumStr(), QStringLiteral("1"));
    EXPECT_TRUE(w.canvas.NumIsHidden());
    // Searching direct children only leaves out labels nested deeper in the view, so the single
    // hit is the badge.
    const QList<QLabel*> labels = view->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->pos(), QPoint(10, 2));

    // The sizes below subtract the bars, which makes sense only while both are visible, so the
    // test stops here if one is not.
    ASSERT_TRUE(view->verticalScrollBar()->isVisible());
    ASSERT_TRUE(view->horizontalScrollBar()->isVisible());
    long width = 0, height = 0;
    w.canvas.getImageWndSize(width, height);
    EXPECT_EQ(width, view->width() - view->verticalScrollBar()->width());
    EXPECT_EQ(height, view->height() - view->horizontalScrollBar()->height());
    EXPECT_LT(width, view->width());

    // A wide image is fitted to the view's width less the bars' room: it
    // ends within a few pixels of the vertical bar.
    KivImage wide = grey8(1000, 100, 0);
    w.canvas.setBackground(&wide);
    const QImage grab = w.grabView();
    // Row 10 is scanned to the end and the last black column is kept. It stays -1 if no black is
    // found, which fails the check below.
    int right = -1;
    for (int x = 0; x < grab.width(); ++x)
        if (grab.pixelColor(x, 10) == QColor(0, 0, 0))
            right = x;
    EXPECT_GE(right, grab.width() - 5);
    EXPECT_LT(right, grab.width());

    // Without the bars the whole view is the image window.
    w.canvas.showScrollbar(false);
    pump();
    w.canvas.getImageWndSize(width, height);
    EXPECT_EQ(width, view->width());
    EXPECT_EQ(height, view->height());
}

TEST(WidgetCanvasTest, LayoutFollowsTheVisibilityMask)
{
    Window w;
    struct Row {
        int mask;
        QRect view;
        bool status;
        Qt::ScrollBarPolicy policy;
    };
    // Bit 1 takes 41 rows above the view, bit 4 takes 30 below it, and bit 2 turns the scroll bars
    // on without moving anything. With mask 5 the view is 600 - 41 - 30 = 529 high.
    const Row rows[] = {
        {0, QRect(0, 0, 800, 600), false, Qt::ScrollBarAlwaysOff},
        {1, QRect(0, 41, 800, 559), false, Qt::ScrollBarAlwaysOff},
        {2, QRect(0, 0, 800, 600), false, Qt::ScrollBarAlwaysOn},
        {4, QRect(0, 0, 800, 570), true, Qt::ScrollBarAlwaysOff},
        {5, QRect(0, 41, 800, 529), true, Qt::ScrollBarAlwaysOff},
        {7, QRect(0, 41, 800, 529), true, Qt::ScrollBarAlwaysOn},
    };
    for (const Row& row : rows) {
        // Showing adds bits to the mask, so everything is hidden first. Otherwise mask 4 after
        // mask 2 would end as 6.
        w.canvas.setVisible(0, false);
        w.canvas.setVisible(row.mask, true);
        EXPECT_EQ(w.canvas.visibleMask(), row.mask);
        EXPECT_EQ(w.canvas.view()->geometry(), row.view) << row.mask;
        EXPECT_EQ(w.canvas.statusbar()->isVisible(), row.status) << row.mask;
        EXPECT_EQ(w.canvas.view()->verticalScrollBarPolicy(), row.policy) << row.mask;
        if (row.status)
            EXPECT_EQ(w.canvas.statusbar()->geometry(), QRect(0, 569, 800, 30));
    }
    // A resize lays the view out one row higher under the tool bar.
    w.canvas.resize(800, 601);
    pump();
    // Now 40 rows are taken above instead of 41: 601 - 40 - 30 = 531.
    EXPECT_EQ(w.canvas.view()->geometry(), QRect(0, 40, 800, 531));
    // Bit 8 joins the mask, 7 + 8 = 15, but takes no room from the view.
    w.canvas.setVisible(8, true);
    EXPECT_EQ(w.canvas.visibleMask(), 15);
    EXPECT_EQ(w.canvas.view()->geometry(), QRect(0, 40, 800, 531));
}

} // namespace
