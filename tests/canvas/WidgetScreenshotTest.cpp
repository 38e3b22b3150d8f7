/*
 * Shows an image, shapes, image-layer records and overlay records in a real window, then checks
 * the pixels that reached the screen. Each table entry carries both the writer for its record and
 * a scene point its outline must cross, so drawing and checking run over the same list. The order
 * matters: the window must be exposed, the records displayed and the events pumped before the
 * screenshot is taken. Scene points are mapped to viewport coordinates, which index the screenshot
 * directly because it covers exactly the viewport.
 */
#include "WidgetTestWindow.h"

#include "KivRegion.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

using namespace widgettest;

// Compares each channel on its own, with the tolerance included: for pure red and 50, a pixel of
// (205, 50, 50) still matches and (204, 0, 0) does not.
bool near(QRgb pixel, const QColor& colour, int tolerance = 50)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// A one-pixel outline lands within a pixel or two of its exact place.
bool colourNear(const QImage& shot, QPoint at, const QColor& colour, int radius = 2)
{
    // Searches a square of side 2 * radius + 1, so radius 2 looks at up to 25 pixels and radius 0
    // at the given one alone.
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            // The bounds test must come first, since a square around a point near the edge reaches
            // outside the image, where pixel() has no valid result.
            if (shot.rect().contains(p) && near(shot.pixel(p), colour))
                return true;
        }
    }
    return false;
}

// Grey rises from 60 in the first column to 200 in the last, the same in every row. The width must
// be at least 2, because the step divides by width - 1.
KivImage gradient(int width, int height)
{
    KivImage image(width, height, KIV_IMAGE_8U, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.Mat().at<uchar>(y, x) = static_cast<uchar>(60 + (140 * x) / (width - 1));
    }
    return image;
}

// A real window on the X server with a grey gradient, every interactive
// shape kind, image-layer records and overlay records, each in its own
// colour; the screen's pixels are read back with a screenshot of the window.
TEST(WidgetScreenshotTest, DISABLED_XvfbWindowWithImageOverlaysAndShapes)
{
    // The DISABLED_ prefix keeps this test out of ordinary runs. When it is run on request, it
    // stops here on any platform plugin other than xcb.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Window w;
    PictureCanvas& c = w.canvas;
    KivImage image = gradient(600, 450);
    c.setBackground(&image);
    c.Zoom(1.0f);
    c.view()->horizontalScrollBar()->setValue(0);
    c.view()->verticalScrollBar()->setValue(0);
    // Until the window is exposed there is nothing of it on the screen to read back.
    ASSERT_TRUE(pumpUntil([&] { return c.windowHandle() && c.windowHandle()->isExposed(); }));

    struct Item {
        const char* name;
        QColor colour;
        PictureCanvas::Layer layer;
        std::function<void(ImageWndShape&)> write;
        // A scene point on the drawn outline: the circle around (230, 110) with radius 30 is
        // probed at (260, 110), and the ellipse with centre y 110 and half-height 20 at y 90.
        QPointF onOutline;
    };
    KivPointArray triangle, open;
    for (const auto& p : {KivPoint(40, 180), KivPoint(140, 180), KivPoint(90, 260)})
        triangle.Append(p);
    for (const auto& p : {KivPoint(180, 180), KivPoint(280, 180), KivPoint(230, 260)})
        open.Append(p);
    // The probes keep away from places where another item's outline runs, so a colour found there
    // belongs to the entry itself.
    const Item items[] = {
        {"point", Qt::red, PictureCanvas::ShapeLayer, [](ImageWndShape& s) { s.fromPoint(KivPoint(40, 40)); }, {43, 40}},
        {"line", Qt::green, PictureCanvas::ShapeLayer,
         [](ImageWndShape& s) { s.fromLine(KivPoint(80, 40), KivPoint(200, 40)); }, {140, 40}},
        {"rect1", Qt::blue, PictureCanvas::ShapeLayer,
         [](ImageWndShape& s) { s.fromRect1(KivPoint(40, 80), KivPoint(140, 140)); }, {90, 80}},
        {"circle", Qt::magenta, PictureCanvas::ShapeLayer,
         [](ImageWndShape& s) { s.fromCircle(KivPoint(230, 110), 30); }, {260, 110}},
        {"ellipse", Qt::cyan, PictureCanvas::ShapeLayer,
         [](ImageWndShape& s) { s.fromEllipse(KivPoint(340, 110), 50, 20, 0); }, {340, 90}},
        {"polygon", Qt::yellow, PictureCanvas::ShapeLayer, [&](ImageWndShape& s) { s.fromPolygon(triangle); },
         {90, 180}},
        {"polyline", QColor(255, 128, 0), PictureCanvas::ShapeLayer, [&](ImageWndShape& s) { s.fromPolyLine(open); },
         {230, 180}},
        {"arrow", QColor(0, 128, 255), PictureCanvas::ShapeLayer,
         [](ImageWndShape& s) { s.fromArrow(KivPoint(320, 200), KivPoint(440, 200)); }, {360, 200}},
        {"rake rect1", QColor(128, 0, 255), PictureCanvas::ShapeLayer,
         [](ImageWndShape& s) { s.fromRakeRect1(KivPoint(40, 300), KivPoint(140, 360), 1, 2); }, {40, 330}},
        {"image-layer line", QColor(255, 0, 128), PictureCanvas::ImageLayer,
         [](ImageWndShape& s) { s.fromLine(KivPoint(450, 40), KivPoint(580, 40)); }, {515, 40}},
        {"image-layer rect", QColor(0, 255, 128), PictureCanvas::ImageLayer,
         [](ImageWndShape& s) { s.fromRect1(KivPoint(450, 80), KivPoint(560, 140)); }, {450, 110}},
        {"overlay circle", QColor(128, 255, 0), PictureCanvas::OverlayLayer,
         [](ImageWndShape& s) { s.fromCircle(KivPoint(500, 320), 40); }, {500, 280}},
        {"overlay line", QColor(255, 0, 255), PictureCanvas::OverlayLayer,
         [](ImageWndShape& s) { s.fromLine(KivPoint(400, 420), KivPoint(560, 420)); }, {480, 420}},
    };
    for (const Item& item : items) {
        c.setPen(item.colour);
        ImageWndShape record;
        item.write(record);
        ASSERT_GE(c.displayShape(record, item.layer, PictureCanvas::ROI), 0) << item.name;
    }
    // The region is displayed apart from the table because its check concerns the brush colour;
    // the pen is still the one the loop set last.
    KivRegion region(600, 450);
    for (int row = 300; row < 340; ++row)
        region.AppendRun(row, 220, 280);
    ImageWndShape regionRecord;
    regionRecord.fromRegion(region);
    c.setBrush(QColor(0, 0, 160));
    ASSERT_GE(c.displayShape(regionRecord, PictureCanvas::ShapeLayer, PictureCanvas::ROI), 0);
    // The repaint has to be processed and reach the screen before the grab, or the screenshot
    // would show an older picture.
    pump(300);

    QWidget* viewport = c.view()->viewport();
    // grabWindow takes its offsets relative to the window, so the viewport's corner is translated
    // into window coordinates first.
    const QPoint origin = viewport->mapTo(c.window(), QPoint(0, 0));
    const QImage shot = c.windowHandle()
                            ->screen()
                            ->grabWindow(c.window()->winId(), origin.x(), origin.y(), viewport->width(),
                                         viewport->height())
                            .toImage();
    // A grab cut off or scaled by the screen would have another size, and the mapped points would
    // then hit the wrong pixels.
    ASSERT_EQ(shot.size(), viewport->size());
    auto at = [&](QPointF scenePos) { return c.view()->mapFromScene(scenePos); };

    for (const Item& item : items)
        EXPECT_TRUE(colourNear(shot, at(item.onOutline), item.colour)) << item.name;
    // Radius 0 demands the colour at the exact pixel, which is fair inside a filled area: (250,
    // 320) lies well within rows 300 to 339 and columns 220 to 280.
    EXPECT_TRUE(colourNear(shot, at({250, 320}), QColor(0, 0, 160), 0)) << "region";

    // The gradient shows where no shape lies: darker at the left.
    const QRgb left = shot.pixel(at({10, 430}));
    const QRgb right = shot.pixel(at({590, 430}));
    EXPECT_EQ(qRed(left), qBlue(left));
    // At x = 10 the gradient gives 60 + 1400 / 599 = 62, and at x = 590 it gives 60 + 82600 / 599
    // = 197 in integer arithmetic; the tolerance of 6 covers both.
    EXPECT_NEAR(qGray(left), 62, 6);
    EXPECT_NEAR(qGray(right), 198, 6);
    // Beyond the image, the view's grey background.
    EXPECT_TRUE(near(shot.pixel(at({700, 500})), QColor(153, 153, 153), 3));
}

} // namespace
