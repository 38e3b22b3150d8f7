/*
 * Draws one scene twice, first with Qt's DontSavePainterState optimisation on and then with it
 * cleared, and requires the two grabs to agree in every pixel. A table of writers fills one record
 * per item, each record is displayed under its own pen and brush, and one shape is then selected
 * so that its handles are drawn too. Nothing but the flag may change between the two grabs, or a
 * difference would no longer point at painter state. A final probe on one outline keeps two
 * equally empty pictures from passing.
 */
#include "WidgetTestWindow.h"

#include "ImageCtrlView.h"
#include "KivRegion.h"

#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>

using namespace widgettest;

// The view paints its items without saving the painter around each one, so
// whatever an item leaves in the painter reaches the next item and the
// overlay drawn over them. Every kind, one of them selected with its
// handles, a polygon with vertex numbers, text, a region and overlay
// records, each in its own pen: the picture must be the one a view that
// protects the painter around every item shows.
TEST(WidgetRepaintTest, ItemsLeaveThePainterAsTheNextOneNeedsIt)
{
    Window w;
    PictureCanvas& c = w.canvas;
    KivImage image = grey8(600, 450, 120);
    c.setBackground(&image);
    c.Zoom(1.0f);
    c.view()->horizontalScrollBar()->setValue(0);
    c.view()->verticalScrollBar()->setValue(0);
    // If the flag were already off, both grabs would be made with the painter protected and the
    // comparison would prove nothing.
    ASSERT_TRUE(c.view()->optimizationFlags() & QGraphicsView::DontSavePainterState);

    KivPointArray triangle;
    for (const auto& p : {KivPoint(40, 180), KivPoint(140, 180), KivPoint(90, 260)})
        triangle.Append(p);
    // Four points have three segments between them, which matches the three entries of the vector
    // handed to fromAnyPolygon below.
    KivPointArray open;
    for (const auto& p : {KivPoint(180, 180), KivPoint(280, 180), KivPoint(230, 260), KivPoint(300, 240)})
        open.Append(p);
    KivPointArray centres;
    centres.Append(KivPoint(360, 320));
    centres.Append(KivPoint(420, 320));
    KivImage tile = grey8(20, 12, 30);
    KivRegion region(600, 450);
    for (int row = 300; row < 330; ++row)
        region.AppendRun(row, 220, 280);
    KivFont font;
    struct Item {
        QColor colour;
        PictureCanvas::Layer layer;
        std::function<void(ImageWndShape&)> write;
    };
    // The capturing writers hold references to the locals above, so those must stay alive until
    // the loop below has called each writer.
    const Item items[] = {
        {Qt::red, PictureCanvas::ShapeLayer, [](ImageWndShape& s) { s.fromPoint(KivPoint(40, 40)); }},
        {QColor(255, 128, 0), PictureCanvas::ShapeLayer,
         [&](ImageWndShape& s) { s.fromText(KivPoint(60, 20), KivVar("painter"), font); }},
        {Qt::green, PictureCanvas::ShapeLayer,
         [](ImageWndShape& s) { s.fromLine(KivPoint(80, 40), KivPoint(200, 40)); }},
        {Qt::blue, PictureCanvas::ShapeLayer,
         [](ImageWndShape& s) { s.fromRect1(KivPoint(40, 80), KivPoint(140, 140)); }},
        {Qt::magenta, PictureCanvas::ShapeLayer, [](ImageWndShape& s) { s.fromCircle(KivPoint(230, 110), 30); }},
        {Qt::cyan, PictureCanvas::ShapeLayer,
         [](ImageWndShape& s) { s.fromEllipse(KivPoint(340, 110), 50, 20, 25); }},
        {Qt::yellow, PictureCanvas::ShapeLayer, [&](ImageWndShape& s) { s.fromPolygon(triangle); }},
        {QColor(128, 0, 0), PictureCanvas::ShapeLayer,
         [&](ImageWndShape& s) { s.fromAnyPolygon(open, QVector<int>{0, 0, 0}); }},
        {QColor(0, 128, 255), PictureCanvas::ShapeLayer,
         [](ImageWndShape& s) { s.fromArrow(KivPoint(320, 200), KivPoint(440, 200)); }},
        {QColor(128, 0, 255), PictureCanvas::ShapeLayer,
         [](ImageWndShape& s) { s.fromRakeRect2(KivPoint(90, 330), 80, 40, 20, 2, 3); }},
        {QColor(0, 128, 0), PictureCanvas::ShapeLayer,
         [&](ImageWndShape& s) { s.fromRect2Matrix(centres, 20, 10, 15, -1); }},
        {QColor(0, 0, 128), PictureCanvas::ShapeLayer,
         [](ImageWndShape& s) { s.fromTorus(KivPoint(500, 110), 20, 40, 0, 270); }},
        {QColor(255, 0, 128), PictureCanvas::ShapeLayer, [&](ImageWndShape& s) { s.fromImage(KivPoint(480, 200), tile); }},
        {QColor(0, 0, 160), PictureCanvas::ShapeLayer, [&](ImageWndShape& s) { s.fromRegion(region); }},
        {QColor(128, 255, 0), PictureCanvas::OverlayLayer, [](ImageWndShape& s) { s.fromCircle(KivPoint(500, 320), 40); }},
        {QColor(255, 0, 255), PictureCanvas::OverlayLayer,
         [](ImageWndShape& s) { s.fromLine(KivPoint(400, 420), KivPoint(560, 420)); }},
    };
    QVector<long> ids;
    for (const Item& item : items) {
        // Pen and brush are set before the record is displayed so that the item takes them. No two
        // items share a pen colour, and the brush is a darker shade of the pen, so state leaking
        // from one item to the next changes pixels.
        c.setPen(item.colour);
        c.setBrush(item.colour.darker());
        ImageWndShape record;
        item.write(record);
        const long id = c.displayShape(record, item.layer, PictureCanvas::ROI);
        ASSERT_GE(id, 0);
        ids.append(id);
    }
    // Index 4 is the magenta circle. The blue rectangle at index 3 must stay unselected because
    // its plain outline is probed at the end.
    c.selectShape(ids[4]);
    const QImage unprotected = w.grabView();

    c.view()->setOptimizationFlag(QGraphicsView::DontSavePainterState, false);
    const QImage protectedPicture = w.grabView();
    // The loop below reads both images with the coordinates of the first, so unequal sizes have to
    // stop the test here.
    ASSERT_EQ(unprotected.size(), protectedPicture.size());
    // Counting the pixels lets a failure report how much of the picture differs.
    int differing = 0;
    for (int y = 0; y < unprotected.height(); ++y)
        for (int x = 0; x < unprotected.width(); ++x)
            differing += unprotected.pixel(x, y) != protectedPicture.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
    // The shapes are there to compare: the unselected rectangle's outline in
    // its pen.
    EXPECT_EQ(unprotected.pixel(c.view()->mapFromScene(QPointF(90, 80))), QColor(Qt::blue).rgb());
}
