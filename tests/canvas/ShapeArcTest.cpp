/*
 * Checks arcs from stored record to painted pixel: conversion to and from records, construction
 * from two or three points, handle drags, drawing by mouse clicks, layer calls by id, and rendered
 * output. An arc is read as centre, radius, start angle and span, in degrees counter-clockwise on
 * the screen, so a negative span runs clockwise. The TEST cases build their own ShapeTestScene,
 * and a bare ODARC gets an updateItem call before its path is read. The tool tests use the
 * fixture, whose set-up and tear-down reset the shared tool registry, so that no half-drawn arc
 * passes from one test to the next.
 */
#include "ShapeArcsFixture.h"
#include "ShapeTestScene.h"

#include "GraphicsHandleItem.h"
#include "ODARC.h"
#include "ODARCTool.h"

#include <QGraphicsPathItem>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using ShapeArcToolTest = ShapeArcsFixture;

// Gives null both when the layer has no such shape and when the shape is not an arc, so callers
// assert on the result before using it.
ODARC* arcOf(ShaperLayer& layer, qint64 id)
{
    return dynamic_cast<ODARC*>(layer.shapeById(int(id)));
}

// The values come back in the order centre x, centre y, radius, start, span; tests index into
// this, so [3] is the start angle. The check inside is an EXPECT because a fatal ASSERT cannot be
// used in a function that returns a value.
std::vector<double> geometryOf(ODARC& arc)
{
    double x, y, r, start, span;
    EXPECT_TRUE(arc.getParams(&x, &y, &r, &start, &span));
    return {x, y, r, start, span};
}

} // namespace

TEST(ShapeArcTest, RecordsToArcsAndBack)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    // The second and third rows hold a start beyond 360 with a negative span, and a negative start
    // with a full turn. A start folded into 0 to 360 would turn 370 into 10 and fail the exact
    // comparison.
    const struct {
        double cx, cy, r, start, span;
    } cases[] = {{100, 80, 40, 30, 120}, {50, 50, 10, 370, -90}, {0.5, 7, 1e3, -45, 360}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        ImageWndShape record;
        record.fromArc(KivPoint(c.cx, c.cy), c.r, c.start, c.span);
        const qint64 id = layer.displayShape(&record);
        ASSERT_GE(id, 0);
        ODARC* arc = arcOf(layer, id);
        ASSERT_NE(arc, nullptr);
        EXPECT_EQ(arc->kind(), 11);
        // No normalising on the way in or out.
        EXPECT_EQ(geometryOf(*arc), std::vector<double>({c.cx, c.cy, c.r, c.start, c.span}));
        ImageWndShape back;
        // Zero means success here, unlike displayShape, whose result is an id that has to be at
        // least 0.
        ASSERT_EQ(layer.getShape(id, &back), 0);
        KivPoint centre;
        double r = 0, start = 0, span = 0;
        ASSERT_TRUE(back.toArc(&centre, &r, &start, &span));
        EXPECT_EQ(std::vector<double>({centre.x, centre.y, r, start, span}),
                  std::vector<double>({c.cx, c.cy, c.r, c.start, c.span}));
        // Arcs take no new size from records.
        EXPECT_FALSE(layer.changeShapeSize(id, record));
    }
}

TEST(ShapeArcTest, HalfCircleOnADiameter)
{
    ShapeTestScene scene;
    // The scene is declared before the arc, so it is destroyed after it.
    ODARC arc(&scene);
    // A new arc reports all zeros, yet getParams succeeds and the arc does not count as empty.
    EXPECT_EQ(geometryOf(arc), std::vector<double>({0, 0, 0, 0, 0}));
    EXPECT_FALSE(arc.isEmpty());
    // The two points are the ends of a diameter. From (0,0) to (100,0) the centre is (50,0) and
    // the first end lies at 180 degrees; a span of -180 then runs clockwise over the top, through
    // (50,-50). Swapping the ends keeps the same upper half but gives start 0 and span 180.
    const struct {
        QPointF first, second;
        QPointF centre;
        double radius, start, span;
        QPointF through;
    } cases[] = {
        {{0, 0}, {100, 0}, {50, 0}, 50, 180, -180, {50, -50}}, // the upper half
        {{100, 0}, {0, 0}, {50, 0}, 50, 0, 180, {50, -50}},
        {{0, 0}, {0, 100}, {0, 50}, 50, 90, 180, {-50, 50}}, // the left half
        {{30, 40}, {30, 40}, {30, 40}, 0, 0, 0, {30, 40}},   // one point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.second.x() << "," << c.second.y());
        arc.setFromTwoPoints(c.first, c.second);
        expectNear(arc.centre(), c.centre);
        EXPECT_NEAR(arc.radius(), c.radius, 1e-4);
        EXPECT_NEAR(arc.startAngle(), c.start, 1e-4);
        EXPECT_NEAR(arc.span(), c.span, 1e-4);
        expectNear(arc.throughPoint(), c.through);
        arc.updateItem();
        // The drawn path starts at the first end and ends at the second.
        const QPainterPath path = arc.item()->path();
        // With radius 0 nothing is drawn, and the loop moves on because elementAt(0) must not be
        // called on an empty path.
        if (c.radius == 0) {
            EXPECT_TRUE(path.isEmpty());
            continue;
        }
        expectNear(path.elementAt(0), c.first);
        expectNear(path.currentPosition(), c.second);
    }
}

TEST(ShapeArcTest, ThreePointsAndHandleDrags)
{
    ShapeTestScene scene;
    ODARC arc(&scene);
    // The arguments are first end, second end, through point.
    ASSERT_TRUE(arc.setFromThreePoints({10, 0}, {0, -10}, {-10, 0}));
    // The through point at 180 lies off [0, 90]: the long way, clockwise.
    EXPECT_EQ(geometryOf(arc), std::vector<double>({0, 0, 10, 0, -270}));
    arc.updateItem();
    arc.select(false);
    // Handle order differs from the argument order above: the through point comes first, then the
    // first end, then the second end. hitTest reports handles counted from 1, so 0 stays free for
    // a miss.
    const QPointF handles[3] = {{-10, 0}, {10, 0}, {0, -10}};
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(arc.handleRects().value(index).center(), handles[index]);
        EXPECT_EQ(arc.hitTest(handles[index], true), index + 1);
    }
    EXPECT_EQ(arc.handleItem()->scenePaths().size(), 3);
    EXPECT_TRUE(arc.handleItem()->isVisible());
    arc.unselect();
    EXPECT_FALSE(arc.handleItem()->isVisible());

    // The handle number is the one hitTest returns: 1 through point, 2 first end, 3 second end.
    struct Drag {
        int handle;
        QPointF to;
        std::vector<double> geometry;
    };
    // The rows build on each other, each drag starting from the geometry the previous one left. In
    // the second row the first end moves to 270 degrees while the second stays at 90; the through
    // point on the right makes the arc run 270 to 450, a span of 180. The refused drags at the end
    // must leave 270 and 270 untouched.
    const Drag drags[] = {
        {1, {6, -8}, {0, 0, 10, 0, 90}},      // through the upper right: the short way
        {2, {0, 10}, {0, 0, 10, 270, 180}},   // first end to the bottom: round by the right
        {3, {-10, 0}, {0, 0, 10, 270, 270}},  // second end to the left
        {7, {99, 99}, {0, 0, 10, 270, 270}},  // no such handle
        // Onto the line through the other two points: refused.
        {1, {-5, 5}, {0, 0, 10, 270, 270}},
        {2, {-10, 0}, {0, 0, 10, 270, 270}}, // onto the other end
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(testing::Message() << "handle " << d.handle << " to " << d.to.x() << "," << d.to.y());
        arc.moveHandle(d.handle, d.to);
        const std::vector<double> g = geometryOf(arc);
        for (size_t i = 0; i < g.size(); ++i)
            EXPECT_NEAR(g[i], d.geometry[i], 1e-3) << i;
    }
    EXPECT_TRUE(arc.params().isEmpty());
    // Moving shifts the centre and both ends by the same offset and leaves the angles alone: the
    // first end goes from (0,10) to (5,5).
    arc.moveBy({5, -5});
    expectNear(arc.centre(), {5, -5});
    expectNear(arc.firstEnd(), {5, 5});
    expectNear(arc.secondEnd(), {-5, -5});
    EXPECT_EQ(geometryOf(arc)[3], 270);
    // Three points on one line define no circle, so the call returns false and the arc keeps its
    // former centre.
    EXPECT_FALSE(arc.setFromThreePoints({0, 0}, {10, 10}, {20, 20}));
    expectNear(arc.centre(), {5, -5});

    // With no through point given, it is placed at the middle of the span: 45 degrees on radius 10
    // is (7.07, -7.07).
    arc.setParams(0, 0, 10, 0, 90);
    expectNear(arc.firstEnd(), {10, 0});
    expectNear(arc.secondEnd(), {0, -10});
    expectNear(arc.throughPoint(), {7.0710678, -7.0710678});
    arc.updateItem();
    EXPECT_EQ(arc.hitTest({7.07, -7.07}, false), 1);
    // This point is also about 10 from the centre, but at 225 degrees, outside the span of 0 to
    // 90.
    EXPECT_EQ(arc.hitTest({-7, 7}, false), 0);
    EXPECT_TRUE(arc.intersects(QRectF(6, -8, 2, 2), true));
    EXPECT_FALSE(arc.intersects(QRectF(-20, 10, 5, 5), true));
    arc.clearItem();
    EXPECT_TRUE(arc.item()->path().isEmpty());
}

TEST_F(ShapeArcToolTest, TwoClicksDrawAnArc)
{
    Mouse mouse(*scene);
    scene->setDrawMode(11);
    // The first click already puts a selected arc into the layer; the second click only fixes its
    // other end.
    mouse.click({100, 100});
    ASSERT_EQ(layer().shapes().size(), 1);
    auto* arc = dynamic_cast<ODARC*>(layer().shapes().first());
    ASSERT_NE(arc, nullptr);
    EXPECT_TRUE(scene->limitMouse);
    EXPECT_TRUE(layer().isShapeSelected(arc));
    EXPECT_EQ(scene->getDrawMode(), 11);
    // Between the clicks the pointer drags a half circle; Esc and the right
    // button change nothing.
    mouse.move({140, 100});
    // The pointer is 40 away from the first click, and that distance is the diameter.
    EXPECT_NEAR(arc->radius(), 20, 1e-4);
    pressKey(Qt::Key_Escape);
    rightPress();
    EXPECT_EQ(scene->getDrawMode(), 11);
    mouse.click({200, 100});
    EXPECT_EQ(layer().shapes().size(), 1);
    expectNear(arc->centre(), {150, 100});
    expectNear(arc->throughPoint(), {150, 50});
    EXPECT_EQ(arc->span(), -180);
    EXPECT_FALSE(scene->limitMouse);
    EXPECT_EQ(scene->getDrawMode(), 0);
    // Completion is reported as a resize of the arc that the first click created.
    EXPECT_EQ(log->take(1), std::vector<std::string>{ev("resized", arc->id())});

    // Continuous drawing: a third click starts a new arc.
    scene->setContinuousDrawMode(true);
    // The finished arc set the mode back to 0, so it has to be armed again. With continuous
    // drawing on, the mode stays 11 after the second click below.
    scene->setDrawMode(11);
    mouse.click({100, 200});
    mouse.click({100, 250});
    EXPECT_EQ(layer().shapes().size(), 2);
    EXPECT_EQ(scene->getDrawMode(), 11);
    mouse.click({300, 200});
    EXPECT_EQ(layer().shapes().size(), 3);
    log->take(1);
}

TEST_F(ShapeArcToolTest, CancelResetAndAnArcGoneBetweenTheClicks)
{
    Mouse mouse(*scene);
    // The right button in an armed mode without an arc cancels it.
    scene->setDrawMode(11);
    // The same press was ignored while an arc was in progress; with none, it ends the mode and
    // reports a click on id -1.
    rightPress();
    EXPECT_EQ(scene->getDrawMode(), 0);
    EXPECT_EQ(log->take(1), std::vector<std::string>{"clicked -1"});

    // The layer drops the arc between the clicks: the next click starts anew.
    scene->setDrawMode(11);
    mouse.click({100, 100});
    layer().clearShapes();
    // The move reaches the tool while its arc is gone, and must neither fail nor bring the shape
    // back.
    mouse.move({150, 120});
    mouse.click({150, 120});
    ASSERT_EQ(layer().shapes().size(), 1);
    // Radius 0 shows that the click counted as a first one, with both ends still at the same
    // point.
    EXPECT_EQ(dynamic_cast<ODARC*>(layer().shapes().first())->radius(), 0);
    EXPECT_TRUE(log->take(0).empty());

    // A reset between the second press and its release posts nothing.
    auto* tool = dynamic_cast<ODARCTool*>(ToolRegistry::instance()->tool(11));
    ASSERT_NE(tool, nullptr);
    ASSERT_NE(tool->arcInProgress(), nullptr);
    mouse.press({200, 120});
    // The reset drops the arc in progress but leaves the scene's draw mode at 11, so the release
    // finds nothing to finish.
    ToolRegistry::instance()->resetTools();
    EXPECT_EQ(tool->arcInProgress(), nullptr);
    mouse.release({200, 120});
    EXPECT_EQ(scene->getDrawMode(), 11);
    EXPECT_TRUE(log->take(0).empty());
}

TEST(ShapeArcTest, LayerServicesForPresentAndAbsentIds)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    ImageWndShape record;
    record.fromArc(KivPoint(100, 100), 50, 0, 90);
    const qint64 id = layer.displayShape(&record);
    const qint64 absent = 987654;
    ODARC* arc = arcOf(layer, id);
    ASSERT_NE(arc, nullptr);

    // Arcs carry no tool tip.
    layer.setShapeToolTips({absent, id}, {QStringLiteral("a")});
    QString text;
    EXPECT_FALSE(layer.getShapeToolTip(id, &text));
    // Starts as true so that the false checked below has to come from the layer.
    bool shown = true;
    layer.isShowShapeToolTip(id, &shown);
    EXPECT_FALSE(shown);

    EXPECT_EQ(layer.setShapeVisible(id, false), 0);
    // Hiding is visible in the item as an emptied path, and showing the arc again refills it.
    EXPECT_TRUE(arc->item()->path().isEmpty());
    EXPECT_EQ(layer.setShapeVisible(id, true), 0);
    EXPECT_FALSE(arc->item()->path().isEmpty());
    EXPECT_EQ(layer.setShapeVisible(absent, false), -1);
    layer.setShapeColor(id, QColor(0, 255, 0), 2);
    EXPECT_EQ(arc->item()->pen().color(), QColor(0, 255, 0));
    EXPECT_EQ(arc->item()->pen().width(), 2);
    layer.selectShapeById(id);
    EXPECT_EQ(arc->handleItem()->scenePaths().size(), 3);
    EXPECT_EQ(layer.setHandlePointShowNumberEnable(id, true), 0);
    bool numbers = false;
    EXPECT_EQ(layer.handlePointShowNumberEnable(id, &numbers), 0);
    EXPECT_TRUE(numbers);
    EXPECT_EQ(layer.handlePointShowNumberEnable(absent, &numbers), -1);
    EXPECT_EQ(layer.setShapeSelectable(id, false), 0);
    // The through point lies on the curve, so the arc is missing from the result because of the
    // flag and not because of the position.
    EXPECT_TRUE(layer.selectableShapesAt(arc->throughPoint()).isEmpty());
    EXPECT_EQ(layer.setShapeSelectable(absent, false), -1);
    EXPECT_EQ(layer.setShapeResizable(absent, false), -1);
}

TEST(ShapeArcTest, PaintsTheArcOnlyAndItsHandlesWhenSelected)
{
    const QRgb blue = qRgb(0, 0, 255);
    const QRgb white = qRgb(255, 255, 255);
    const QPointF c(100, 100);
    const auto at = [&c](double r, double degrees) { return pointAtDegrees(c, r, degrees); };
    // Line width 0 takes the background's default; 1 is a thin line,
    // half a pixel wide at the smallest zoom.
    for (const auto& [width, zoom] : {std::pair<float, double>{0, 1.0}, {0, 2.0}, {0, 0.5}, {1, 1.0}, {1, 2.0},
                                      {1, 0.5}}) {
        SCOPED_TRACE(testing::Message() << "width " << width << " at " << zoom);
        ShapeTestScene scene;
        scene.setPen(QColor(0, 0, 255));
        scene.setLineWidth(width);
        ImageWndShape record;
        // Start 0 and span 180 give the upper half, from (160,100) over (100,40) to (40,100), well
        // inside the 200 x 200 square that renderScene draws.
        record.fromArc(KivPoint(c.x(), c.y()), 60, 0, 180);
        ASSERT_GE(scene.shaper().displayShape(&record), 0);
        const QImage picture = renderScene(scene, zoom);
        // Thin lines may land on a neighbouring pixel or fade toward white at small zooms, so the
        // line is searched for with a tolerance, while the empty places below must be exactly
        // white.
        EXPECT_TRUE(colourNear(picture, at(60, 45), zoom, blue));
        EXPECT_TRUE(colourNear(picture, at(60, 135), zoom, blue));
        EXPECT_EQ(picture.pixel((at(60, 270) * zoom).toPoint()), white); // the other half
        EXPECT_EQ(picture.pixel((at(30, 90) * zoom).toPoint()), white);  // no fill by default
    }

    ShapeTestScene scene;
    scene.setPen(QColor(0, 0, 255));
    scene.setBrush(QColor(255, 0, 0));
    ImageWndShape record;
    record.fromArc(KivPoint(c.x(), c.y()), 60, 0, 180);
    const qint64 id = scene.shaper().displayShape(&record);
    // Filled, the arc's chord closes the filled area.
    EXPECT_EQ(renderScene(scene, 1.0).pixel(at(30, 90).toPoint()), qRgb(255, 0, 0));
    // This is (102,38), about 62 from the centre: just outside the curve of radius 60, but within
    // the handle drawn around the through point. It therefore changes colour only while the arc is
    // selected.
    const QPoint nearThrough = (at(60, 90) + QPointF(2, -2)).toPoint();
    EXPECT_EQ(renderScene(scene, 1.0).pixel(nearThrough), white);
    scene.shaper().selectShapeById(id);
    EXPECT_NE(renderScene(scene, 1.0).pixel(nearThrough), white);
    scene.shaper().clearSelection();
    EXPECT_EQ(renderScene(scene, 1.0).pixel(nearThrough), white);
}
