/*
 * Exercises a picture canvas inside a shown test window: booking shapes by layer and type,
 * painting them, arming draw modes, drawing by mouse and touch, zooming by wheel, and setting
 * pens, brushes, fonts and arrow sizes. Each test builds its own window, so no canvas state
 * carries over from one to the next. The ids handed out by displayShape, or listed after drawing,
 * tie the steps together: they are looked up per layer, per type and in the reported clicks.
 * Clicks reported for drawn shapes are awaited by pumping the event loop before they are compared.
 */
#include "WidgetTestWindow.h"

#include "EventThread.h"
#include "ImageCtrlScene.h"
#include "ImageLayerPainter.h"
#include "KivFont.h"
#include "KivVar.h"
#include "ShaperLayer.h"

#include <QScrollBar>
#include <QTouchDevice>
#include <QTouchEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace widgettest;

// Starts a test from a known state: a white 400 x 300 image at zoom 1, scrolled to its origin. The
// image is a member, so it is already built when the constructor body passes its address to the
// canvas.
struct ShapeWindow : Window {
    ShapeWindow()
    {
        canvas.setBackground(&image);
        canvas.Zoom(1.0f);
        // Scrolling comes after the background and the zoom, so whatever position those two leave
        // behind is overridden.
        canvas.view()->horizontalScrollBar()->setValue(0);
        canvas.view()->verticalScrollBar()->setValue(0);
        pump();
    }
    KivImage image = grey8(400, 300, 255);
};

TEST(WidgetShapeTest, ShapesAreBookedPerTypeReadBackAndRemoved)
{
    ShapeWindow w;
    PictureCanvas& c = w.canvas;
    // Layer and type are separate keys. Each of the three shapes gets its own layer and its own
    // type, so each list checked below must hold exactly one id.
    const long roi = c.displayShape(lineShape(10, 10, 100, 10), PictureCanvas::ShapeLayer, PictureCanvas::ROI);
    const long painted = c.displayShape(lineShape(10, 50, 100, 50), PictureCanvas::ImageLayer, PictureCanvas::Overlay);
    const long overlay = c.displayShape(pointShape(30, 30), PictureCanvas::OverlayLayer, PictureCanvas::StaticOverlay);
    ASSERT_GE(roi, 0);
    ASSERT_GE(painted, 0);
    ASSERT_GE(overlay, 0);
    EXPECT_EQ(c.getShapeIDS(PictureCanvas::ShapeLayer), QList<long>{roi});
    EXPECT_EQ(c.getShapeIDS(PictureCanvas::ImageLayer), QList<long>{painted});
    EXPECT_EQ(c.getShapeIDS(PictureCanvas::OverlayLayer), QList<long>{overlay});
    // The scene keeps a second book by type: the shape shown on ImageLayer is found there under
    // Overlay.
    EXPECT_TRUE(c.scene()->layerShapeIds(PictureCanvas::Overlay)->contains(painted));

    ImageWndShape back;
    // A return of 0 means found and -1 means no match; the end point read back proves that the
    // geometry was filled in too.
    EXPECT_EQ(c.getShape(roi, &back, PictureCanvas::ROI), 0);
    KivPoint a, b;
    ASSERT_TRUE(back.toLine(&a, &b));
    EXPECT_DOUBLE_EQ(b.x, 100);
    // The type acts as a filter: the id exists, but as ROI, so asking for Overlay misses while
    // AnyType accepts it.
    EXPECT_EQ(c.getShape(roi, &back, PictureCanvas::Overlay), -1);
    EXPECT_EQ(c.getShape(roi, &back, PictureCanvas::AnyType), 0);
    // Only interactive shapes are read back.
    EXPECT_EQ(c.getShape(painted, &back, PictureCanvas::Overlay), -1);

    EXPECT_EQ(c.shapeVisible(overlay, false), 0);
    // An id far from those just handed out stands for an unknown shape, which is reported as -1.
    EXPECT_EQ(c.shapeVisible(overlay + 100000, false), -1);

    c.removeShape(roi, PictureCanvas::Overlay);  // another type: left alone
    EXPECT_EQ(c.getShapeIDS(PictureCanvas::ShapeLayer), QList<long>{roi});
    c.removeShape(painted, PictureCanvas::Overlay);
    EXPECT_TRUE(c.getShapeIDS(PictureCanvas::ImageLayer).isEmpty());
    // Clearing the ROIs empties the interactive layer but leaves the StaticOverlay shape, which
    // needs its own clearLayer call.
    c.clearAllROI();
    EXPECT_TRUE(c.getShapeIDS(PictureCanvas::ShapeLayer).isEmpty());
    EXPECT_EQ(c.getShapeIDS(PictureCanvas::OverlayLayer), QList<long>{overlay});
    // Both books must drop the id: the list by layer and the scene's set by type.
    c.clearLayer(PictureCanvas::OverlayLayer);
    EXPECT_TRUE(c.getShapeIDS(PictureCanvas::OverlayLayer).isEmpty());
    EXPECT_TRUE(c.scene()->layerShapeIds(PictureCanvas::StaticOverlay)->isEmpty());
}

TEST(WidgetShapeTest, SingleRoiKeepsOnlyTheNewestShape)
{
    ShapeWindow w;
    PictureCanvas& c = w.canvas;
    // With multiple ROIs off, a new ROI replaces the one before it, so the id of the first line is
    // gone from both books once the second is shown.
    c.setEnableMultiROI(false);
    c.displayShape(lineShape(10, 10, 100, 10), PictureCanvas::ShapeLayer, PictureCanvas::ROI);
    const long second = c.displayShape(lineShape(10, 20, 100, 20), PictureCanvas::ShapeLayer, PictureCanvas::ROI);
    EXPECT_EQ(c.getShapeIDS(PictureCanvas::ShapeLayer), QList<long>{second});
    EXPECT_EQ(c.scene()->layerShapeIds(PictureCanvas::ROI)->values(), QList<long>{second});
    QList<ImageWndShape> list{lineShape(1, 1, 9, 9), lineShape(2, 2, 8, 8)};
    // The rule holds within a batch as well: two records go in, one id comes back, and it also
    // replaces the line shown before. Which of the two records survives is not checked here.
    const QList<long> ids = c.displayShapes(list, PictureCanvas::ShapeLayer, PictureCanvas::ROI);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(c.getShapeIDS(PictureCanvas::ShapeLayer), ids);

    // Without a background the interactive layer refuses shapes.
    c.clearBackground();
    EXPECT_EQ(c.displayShape(lineShape(1, 1, 9, 9), PictureCanvas::ShapeLayer, PictureCanvas::ROI), -1);
    // The list held one id before the background was cleared, so empty means that the earlier ROI
    // is gone too, not just that the new one was refused.
    EXPECT_TRUE(c.getShapeIDS(PictureCanvas::ShapeLayer).isEmpty());
}

TEST(WidgetShapeTest, EveryLayerIsPaintedWhereItBelongs)
{
    ShapeWindow w;
    PictureCanvas& c = w.canvas;
    // The pen is set before each shape is displayed because a shape keeps the colour it was
    // displayed with: this line is still red after the pen turns blue.
    c.scene()->setPen(QColor(255, 0, 0));
    c.displayShape(lineShape(10, 50, 200, 50), PictureCanvas::ImageLayer, PictureCanvas::ROI);
    QImage grab = w.grabView();
    // The probe lies on the line, which runs from x 10 to 200 at y 50. Mapping it through the view
    // keeps the check valid at other zooms and scroll positions.
    EXPECT_EQ(grab.pixelColor(c.view()->mapFromScene(QPointF(100, 50))), QColor(255, 0, 0));

    c.scene()->setPen(QColor(0, 0, 255));
    c.displayShape(pointShape(300, 150), PictureCanvas::OverlayLayer, PictureCanvas::Overlay);
    // At zoom 2 a point tied to the image would move from (300, 150) to (600, 300), so the blue
    // pixel below tells the two behaviours apart.
    c.Zoom(2.0f);
    c.view()->horizontalScrollBar()->setValue(0);
    c.view()->verticalScrollBar()->setValue(0);
    grab = w.grabView();
    // Overlay records stay in view pixels whatever the zoom.
    EXPECT_EQ(grab.pixelColor(300, 150), QColor(0, 0, 255));
    EXPECT_EQ(grab.pixelColor(c.view()->mapFromScene(QPointF(100, 50))), QColor(255, 0, 0));

    c.visibleImageLayerShapes(false);
    grab = w.grabView();
    // White is the background image showing through where the red line was.
    EXPECT_EQ(grab.pixelColor(c.view()->mapFromScene(QPointF(100, 50))), QColor(255, 255, 255));

    // An interactive shape switches the view to the full paint: the image,
    // the shape and the overlay records all show.
    c.scene()->setPen(QColor(0, 160, 0));
    c.displayShape(lineShape(20, 100, 180, 100), PictureCanvas::ShapeLayer, PictureCanvas::ROI);
    grab = w.grabView();
    EXPECT_EQ(grab.pixelColor(300, 150), QColor(0, 0, 255));
    bool green = false;
    const QPoint on = c.view()->mapFromScene(QPointF(100, 100));
    // The line may land a pixel or so off the mapped row, so five rows are searched. A green
    // channel of 160 identifies the pen, since the white image has 255 there.
    for (int dy = -2; dy <= 2; ++dy)
        green = green || grab.pixelColor(on + QPoint(0, dy)).green() == 160;
    EXPECT_TRUE(green);
}

TEST(WidgetShapeTest, DrawModesAreArmedOnlyWithAnImageAndDrawingEnabled)
{
    Window w;
    PictureCanvas& c = w.canvas;
    QList<int> changes;
    QObject::connect(&c, &PictureCanvas::drawModeChanged, [&](int type) { changes.append(type); });
    // No background is set yet, so the request is dropped without a signal.
    c.SelectDrawROIMode(PictureCanvas::DrawLine);
    EXPECT_TRUE(changes.isEmpty());
    KivImage image = grey8(400, 300, 255);
    c.setBackground(&image);
    // Now there is an image but drawing is off, which blocks the request just as well.
    c.setDrawEnable(false);
    c.selectDrawOverlayMode(PictureCanvas::DrawLine);
    EXPECT_TRUE(changes.isEmpty());
    c.setDrawEnable(true);
    c.SelectDrawROIMode(PictureCanvas::DrawLine);
    // Selecting the mode that is already armed emits nothing: two calls leave a single entry in
    // the list.
    c.SelectDrawROIMode(PictureCanvas::DrawLine);
    EXPECT_EQ(changes, QList<int>{0});
    c.selectDrawOverlayMode(PictureCanvas::DrawLine);
    // The signal carries the shape type, 0 for ROI and 1 for overlay. The extra parentheses keep
    // the macro from splitting the braced list at its comma.
    EXPECT_EQ(changes, (QList<int>{0, 1}));
    c.scene()->setDrawText(QStringLiteral("kept"));
    // The stored text survives a switch to DrawText and is cleared by a switch to another mode, as
    // the next selection shows.
    c.selectDrawOverlayMode(PictureCanvas::DrawText);
    EXPECT_EQ(c.scene()->getDrawText(), QStringLiteral("kept"));
    c.selectDrawOverlayMode(PictureCanvas::DrawLine);
    EXPECT_TRUE(c.scene()->getDrawText().isEmpty());
    c.resetDraw();
    EXPECT_EQ(c.scene()->getDrawMode(), 0);
    // Text mode is the exception to the enable flag: it is armed although drawing is off, and it
    // reports type 2 for StaticOverlay.
    c.setDrawEnable(false);
    c.selectDrawTextMode(QStringLiteral("label"), PictureCanvas::StaticOverlay);
    EXPECT_EQ(c.scene()->getDrawMode(), int(PictureCanvas::DrawText));
    EXPECT_EQ(changes.last(), 2);
}

// Receives what the plain function callback reports; its address travels through the registration
// as an untyped pointer.
struct CallbackLog {
    QList<long> clicked;
    qint64 wnd = 0;
};

void onShapeClick(qint64 wnd, long id, void* parameter)
{
    // The cast is valid only because the registration passes the address of a CallbackLog; another
    // type there would compile but break here.
    auto* log = static_cast<CallbackLog*>(parameter);
    log->clicked.append(id);
    log->wnd = wnd;
}

TEST(WidgetShapeTest, DrawnShapesReachTheClientThroughSignalsAndCallbacks)
{
    ShapeWindow w;
    PictureCanvas& c = w.canvas;
    CallbackLog log;
    // This number comes back as the callback's wnd argument, which lets the test recognise its own
    // canvas.
    c.setEventThreadID(77);
    c.registerShapeClickEvent(&onShapeClick, &log);
    QList<long> clicked;
    QObject::connect(&c, &PictureCanvas::shapeClicked, [&](long id) { clicked.append(id); });
    QList<QPointF> clicks;
    QObject::connect(&c, &PictureCanvas::mouseClicked, [&](double x, double y) { clicks.append({x, y}); });

    c.SelectDrawROIMode(PictureCanvas::DrawLine);
    w.drag({50, 60}, {150, 60});
    // The signal and the registered callback are separate routes, so the wait ends only when both
    // have delivered.
    ASSERT_TRUE(pumpUntil([&] { return !clicked.isEmpty() && !log.clicked.isEmpty(); }));
    const QList<long> ids = c.getShapeIDS(PictureCanvas::ShapeLayer);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(clicked.first(), ids.first());
    EXPECT_EQ(log.clicked.first(), ids.first());
    EXPECT_EQ(log.wnd, 77);
    EXPECT_TRUE(c.scene()->layerShapeIds(PictureCanvas::ROI)->contains(ids.first()));
    ASSERT_FALSE(clicks.isEmpty());
    EXPECT_NEAR(clicks.last().x(), 150, 1.0);

    ImageWndShape drawn;
    ASSERT_EQ(c.getShape(ids.first(), &drawn, PictureCanvas::ROI), 0);
    KivPoint a, b;
    ASSERT_TRUE(drawn.toLine(&a, &b));
    EXPECT_NEAR(a.x, 50, 1.0);
    EXPECT_NEAR(b.x, 150, 1.0);

    QList<long> selected;
    // The ids are appended to the list, not written over it: one selected shape read twice gives
    // two entries. It also shows that a freshly drawn shape is selected.
    c.getSelectShapeIDS(&selected);
    c.getSelectShapeIDS(&selected);
    EXPECT_EQ(selected.size(), 2);
}

// A touch sent to the scene (the view keeps two-finger gestures for itself)
// draws as the mouse does: each point is pressed, moved and released as a
// mouse without buttons, at the point's scene position.
TEST(WidgetShapeTest, TouchPointsDrawAsTheMouseDoes)
{
    QTouchDevice device;
    device.setType(QTouchDevice::TouchScreen);
    // The event type and the point's state are kept apart because a touch event carries both.
    struct Step {
        QEvent::Type type;
        Qt::TouchPointState state;
        QPointF at;
    };
    struct Case {
        const char* what;
        PictureCanvas::DrawMode mode;
        QList<Step> steps;
        int shapes;
        QPointF first, last;  // the drawn shape's end points
    };
    const Case cases[] = {
        {"tap draws a point", PictureCanvas::DrawPoint,
         {{QEvent::TouchBegin, Qt::TouchPointPressed, {60, 70}}, {QEvent::TouchEnd, Qt::TouchPointReleased, {60, 70}}},
         1, {60, 70}, {60, 70}},
        {"a drag draws a line", PictureCanvas::DrawLine,
         {{QEvent::TouchBegin, Qt::TouchPointPressed, {50, 60}},
          {QEvent::TouchUpdate, Qt::TouchPointMoved, {100, 60}},
          {QEvent::TouchUpdate, Qt::TouchPointMoved, {150, 60}},
          {QEvent::TouchEnd, Qt::TouchPointReleased, {150, 60}}},
         1, {50, 60}, {150, 60}},
        {"a resting finger does nothing", PictureCanvas::DrawPoint,
         {{QEvent::TouchUpdate, Qt::TouchPointStationary, {60, 70}}}, 0, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ShapeWindow w;
        PictureCanvas& c = w.canvas;
        QList<long> clicked;
        QObject::connect(&c, &PictureCanvas::shapeClicked, [&](long id) { clicked.append(id); });
        c.SelectDrawROIMode(k.mode);
        // Starting from the first step's own position makes the press report no movement; later
        // steps pass on the position before them.
        QPointF last = k.steps.first().at;
        for (const Step& step : k.steps) {
            // The same point id in every step makes the sequence one finger.
            QTouchEvent::TouchPoint point(0);
            point.setState(step.state);
            point.setScenePos(step.at);
            point.setLastScenePos(last);
            point.setPos(step.at);
            // The screen position is deliberately off by a fraction: a shape drawn from it would
            // miss by 0.6 or 0.4, far beyond the 1e-6 allowed below.
            point.setScreenPos(step.at + QPointF(0.6, 0.4));
            QTouchEvent event(step.type, &device, Qt::NoModifier, step.state, {point});
            EXPECT_TRUE(QApplication::sendEvent(c.scene(), &event));
            last = step.at;
        }
        pump();
        const QList<long> ids = c.getShapeIDS(PictureCanvas::ShapeLayer);
        ASSERT_EQ(ids.size(), k.shapes);
        if (k.shapes == 0) {
            // Nothing was drawn, so the mode must still be armed. The end points of such a case
            // are unused.
            EXPECT_EQ(c.scene()->getDrawMode(), int(k.mode));
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return !clicked.isEmpty(); }));
        EXPECT_EQ(clicked.first(), ids.first());
        ImageWndShape drawn;
        ASSERT_EQ(c.getShape(ids.first(), &drawn, PictureCanvas::ROI), 0);
        KivPoint a, b;
        if (k.mode == PictureCanvas::DrawPoint) {
            ASSERT_TRUE(drawn.toPoint(&a));
            // A point has one position; copying it lets both kinds of shape share the end point
            // checks below.
            b = a;
        } else {
            ASSERT_TRUE(drawn.toLine(&a, &b));
        }
        EXPECT_NEAR(a.x, k.first.x(), 1e-6);
        EXPECT_NEAR(a.y, k.first.y(), 1e-6);
        EXPECT_NEAR(b.x, k.last.x(), 1e-6);
        EXPECT_NEAR(b.y, k.last.y(), 1e-6);
    }
}

TEST(WidgetShapeTest, WheelZoomKeepsTheScenePointUnderTheCursor)
{
    Window w;
    KivImage large = grey8(2000, 1500, 80);
    w.canvas.setBackground(&large);
    w.canvas.Zoom(1.0f);
    QWidget* viewport = w.canvas.view()->viewport();
    const QPoint at(120, 90);
    for (int i = 0; i < 10; ++i) {
        // The reference is read anew for each notch, so rounding from earlier notches does not add
        // up against the limit.
        const QPointF before = w.canvas.view()->mapToScene(at);
        // An angle delta of 120 is one notch of an ordinary wheel; the pixel delta stays empty.
        QWheelEvent wheel(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        // Scroll positions are whole view pixels: the point stays within one.
        const QPointF after = w.canvas.view()->mapToScene(at);
        // One view pixel measured in scene units at the new scale: after the first notch the scale
        // is 1.25 and the limit 0.8.
        const double pixel = 1.0 / w.canvas.getScale();
        EXPECT_LE(std::fabs(after.x() - before.x()), pixel + 1e-6) << i;
        EXPECT_LE(std::fabs(after.y() - before.y()), pixel + 1e-6) << i;
    }
    // Each notch multiplies the scale by 1.25, so ten give about 9.31; an upper zoom limit below
    // that would fail here.
    EXPECT_NEAR(w.canvas.getScale(), std::pow(1.25, 10), 1e-3);
}

} // namespace

namespace {

TEST(WidgetStyleTest, SavedPensAndBrushesComeBackInReverseOrder)
{
    Window w;
    PictureCanvas& c = w.canvas;
    EXPECT_EQ(c.getPen(), QColor(0, 0, 255, 255));
    // Restoring with nothing saved must leave the pen as it is.
    c.restorePen();
    EXPECT_EQ(c.getPen(), QColor(0, 0, 255, 255));
    // Saves nest like a stack and include the line style: blue not solid is saved, then red solid;
    // the green pen is dropped, the first restore gives red solid and the second blue not solid.
    c.savePen();
    c.setPen(Qt::red);
    c.setPenSolidLine(true);
    c.savePen();
    c.setPen(Qt::green);
    c.setPenSolidLine(false);
    c.restorePen();
    EXPECT_EQ(c.getPen(), QColor(Qt::red));
    EXPECT_TRUE(c.penIsSolidLine());
    c.restorePen();
    EXPECT_EQ(c.getPen(), QColor(0, 0, 255, 255));
    EXPECT_FALSE(c.penIsSolidLine());
    c.saveBrush();
    c.setBrush(Qt::yellow);
    c.restoreBrush();
    // The initial brush is green with alpha 0, so fully transparent; the alpha has to survive the
    // save as well.
    EXPECT_EQ(c.getBrush(), QColor(0, 255, 0, 0));

    c.setCrossSize(7);
    EXPECT_EQ(c.getCrossSize(), 7);
    KivFont font;
    font.SetName(KivVar("Times"));
    font.SetSize(20);
    font.SetBold(true);
    c.setFont(font);
    EXPECT_EQ(c.scene()->getFont().pointSize(), 20);
    EXPECT_TRUE(c.scene()->getFont().bold());
    EXPECT_EQ(QString::fromUtf8(c.getFont().Name().S()), QStringLiteral("Times"));
    c.updateArrowSizeFromSenceRect();
    // 70 is the upper limit, so this holds for any view whose larger side is at least 700.
    EXPECT_EQ(c.getArrowSize(), 70);

    // Points of the image layer keep their size on the screen.
    EXPECT_EQ(c.setPointSizeIndependent(0.0001, true), 0);
    EXPECT_TRUE(c.scene()->isPointSizeIndependent());
    EXPECT_FALSE(c.crossLineVisible());
    c.setCrossLineVisible(true);
    EXPECT_TRUE(c.crossLineVisible());
}

// The fixed arrow size follows the larger side of the view, a tenth of it
// kept within 40 to 70. Fonts: wide and narrow names, bold, italic,
// underline and size reach the scene; getFont gives the size, italic and
// underline back but not bold, and the font's strike-out is never taken.
TEST(WidgetStyleTest, ArrowSizeFollowsTheViewAndFontsRoundTrip)
{
    Window w;
    PictureCanvas& c = w.canvas;
    EXPECT_EQ(c.getArrowSize(), 0);
    // Without tool bar, bars or status line the view is the whole window.
    c.showToolbar(false);
    c.setVisible(0, false);
    // The tenth is cut, not rounded: 409 gives 40 and 699 gives 69. 300 gives 30 and is raised to
    // 40, 1920 gives 192 and is lowered to 70. The last row is taller than wide, so its height
    // counts.
    const struct {
        QSize window;
        int arrow;
    } views[] = {{{300, 200}, 40}, {{550, 400}, 55}, {{1920, 1080}, 70}, {{409, 300}, 40}, {{300, 699}, 69}};
    for (const auto& v : views) {
        c.resize(v.window);
        pump();
        // The expected arrows are worked out from the window size, so they mean something only if
        // the view really fills the window.
        ASSERT_EQ(c.view()->size(), v.window);
        c.updateArrowSizeFromSenceRect();
        EXPECT_EQ(c.getArrowSize(), v.arrow) << v.window.width() << "x" << v.window.height();
    }
    // A size set by hand replaces the computed one, and 0 is accepted although the computed size
    // never goes below 40.
    c.setArrowSize(0);
    EXPECT_EQ(c.getArrowSize(), 0);

    // The family column holds the expected name in UTF-8, so names given as narrow or wide strings
    // are compared in the same way.
    const struct {
        KivVar name;
        const char* family;
        bool bold, italic, underline, strikeOut;
        int size;
    } fonts[] = {
        {KivVar("DejaVu Sans"), "DejaVu Sans", true, true, false, true, 17},
        {KivVar(L"Liberation Serif"), "Liberation Serif", false, false, true, false, 9},
        {KivVar(L"\u5b8b\u4f53"), "\xe5\xae\x8b\xe4\xbd\x93", true, false, true, false, 30},
    };
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.family);
        KivFont font;
        font.SetName(f.name);
        font.SetBold(f.bold);
        font.SetItalic(f.italic);
        font.SetUnderline(f.underline);
        font.SetStrikeOut(f.strikeOut);
        font.SetSize(f.size);
        c.setFont(font);
        const QFont scene = c.scene()->getFont();
        EXPECT_EQ(scene.family(), QString::fromUtf8(f.family));
        EXPECT_EQ(scene.bold(), f.bold);
        EXPECT_EQ(scene.italic(), f.italic);
        EXPECT_EQ(scene.underline(), f.underline);
        // The first row switches strike-out on, so this check is not met by default values alone.
        EXPECT_FALSE(scene.strikeOut());
        EXPECT_EQ(scene.pointSize(), f.size);

        const KivFont back = c.getFont();
        EXPECT_EQ(QString::fromUtf8(back.Name().S()), QString::fromUtf8(f.family));
        // Compared with a fresh KivFont because the weight is not carried back: rows with bold on
        // and off must give the same result.
        EXPECT_EQ(back.Bold(), KivFont().Bold());
        EXPECT_EQ(back.Italic(), f.italic);
        EXPECT_EQ(back.Underline(), f.underline);
        EXPECT_FALSE(back.StrikeOut());
        EXPECT_EQ(back.Size(), f.size);
    }
}

} // namespace
