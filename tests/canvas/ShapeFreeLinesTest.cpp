/*
 * Tests the open and the closed free line, from records, through direct calls on the shape and
 * through simulated mouse input. A line holds its points twice, as points() and as the flat x, y
 * list in params(), and many checks compare both to show that they stay in step. The drawing tests
 * arm the scene with setDrawMode, send press, move and release through the driver, then look at
 * the one shape left in the layer, its event and the mode. The last test renders the scene and
 * reads pixels.
 */
#include "ShapeClickDrawing.h"

#include "GraphicsAnylineItem.h"
#include "ODAnyCloseLine.h"
#include "ODAnyLine.h"
#include "ODAnyLineTool.h"

#include "../platform/kivdata/SamePoints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Driver = ToolDriver<CoreTestScene>;

KivPointArray pointsOf(std::initializer_list<KivPoint> list)
{
    KivPointArray points;
    for (const KivPoint& p : list)
        points.Append(p);
    return points;
}

// Flattens points to x, y, x, y, the layout params() uses, so that n points give 2n numbers.
QVector<double> pairsOf(const QVector<QPointF>& points)
{
    QVector<double> pairs;
    for (const QPointF& p : points)
        pairs << p.x() << p.y();
    return pairs;
}

// Returns null unless the layer holds exactly one shape and it is a free line, so a non-null
// result also proves that no other shape was left behind. Closed lines pass too, since
// ODAnyCloseLine converts to ODAnyLine.
ODAnyLine* onlyLine(CoreTestScene& scene)
{
    const QList<ODShape*> shapes = scene.shaper->shapes();
    return shapes.size() == 1 ? dynamic_cast<ODAnyLine*>(shapes.first()) : nullptr;
}

} // namespace

// Irregular and Contours records become open free lines; both free line
// kinds read back as Irregular records; only an Irregular record resizes.
TEST(ShapeFreeLinesTest, RecordsToFreeLinesAndBack)
{
    const KivPointArray zigzag = pointsOf({{10, 10}, {40, 60}, {70, 15.5}, {100, 80}});
    KivContourArray twoContours;
    KivContour first;
    first.FromPointArray(pointsOf({{1, 1}, {2, 2}, {3, 3}}));
    KivContour second;
    second.FromPointArray(pointsOf({{10, 10}, {11, 10}, {12, 10}, {13, 10}}));
    twoContours.Append(first);
    twoContours.Append(second);
    // The contours are joined in order with nothing to mark the seam: 3 points and 4 points become
    // one line of 7, and the split cannot be recovered when the line is read back.
    const KivPointArray joined = pointsOf({{1, 1}, {2, 2}, {3, 3}, {10, 10}, {11, 10}, {12, 10}, {13, 10}});

    struct Case {
        const char* name;
        ImageWndShape record;
        KivPointArray expected;
    };
    // The records start empty here and are filled just below, because the from... calls work on an
    // existing record.
    Case cases[2] = {{"irregular", {}, zigzag}, {"two contours", {}, joined}};
    cases[0].record.fromIrregular(zigzag);
    cases[1].record.fromContours(twoContours);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeTestScene scene;
        ShaperLayer& layer = scene.shaper();
        const qint64 id = layer.displayShape(&c.record);
        ASSERT_GE(id, 0);
        auto* line = dynamic_cast<ODAnyLine*>(layer.shapeById(int(id)));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->kind(), 9);
        EXPECT_EQ(line->pointCount(), c.expected.Length());
        ImageWndShape back;
        ASSERT_EQ(layer.getShape(id, &back), 0);
        KivPointArray points;
        ASSERT_TRUE(back.toIrregular(&points));
        EXPECT_TRUE(kivtest::samePoints(points, c.expected));

        // The polyline record carries the same zigzag points, so it is refused for its type and
        // not for its data.
        ImageWndShape other;
        other.fromPolyLine(zigzag);
        EXPECT_FALSE(layer.changeShapeSize(id, other));
        ImageWndShape shorter;
        // The new record may have a different number of points: lines of 4 and 7 points both
        // shrink to 2, and params() and points() have to follow together.
        shorter.fromIrregular(pointsOf({{5, 5}, {6, 7}}));
        EXPECT_TRUE(layer.changeShapeSize(id, shorter));
        EXPECT_EQ(line->params(), (QVector<double>{5, 5, 6, 7}));
        EXPECT_EQ(line->points(), (QVector<QPointF>{{5, 5}, {6, 7}}));
    }

    // A closed free line only comes from its tool; it reads back the same way.
    ShapeTestScene scene;
    auto* closed = new ODAnyCloseLine(&scene);
    closed->setPoints({{0, 0}, {50, 0}, {25, 40}});
    scene.shaper().addShape(closed);
    ImageWndShape back;
    ASSERT_EQ(scene.shaper().getShape(closed->id(), &back), 0);
    KivPointArray points;
    ASSERT_TRUE(back.toIrregular(&points));
    EXPECT_TRUE(kivtest::samePoints(points, pointsOf({{0, 0}, {50, 0}, {25, 40}})));
    ImageWndShape resized;
    // A single point is accepted as a new size, so resizing sets no minimum of two points.
    resized.fromIrregular(pointsOf({{1, 2}}));
    EXPECT_TRUE(scene.shaper().changeShapeSize(closed->id(), resized));
    EXPECT_EQ(closed->params(), (QVector<double>{1, 2}));
}

// The two end handles extend the line instead of moving an end.
TEST(ShapeFreeLinesTest, EndHandlesExtendTheLine)
{
    const QVector<QPointF> start{{10, 10}, {40, 60}, {70, 15}};
    const QPointF p1(80, 20), p2(90, 25), p3(95, 40);
    struct Case {
        int handle;
        QVector<QPointF> expected;
    };
    // Each drag position becomes a new point. Handle 1 puts it in front, so p1, p2, p3 end up
    // reversed at the start; handle 2 appends them in the order they came. Numbers 0 and 3 name no
    // handle and must leave the line as it was.
    const Case cases[] = {
        {1, {p3, p2, p1, {10, 10}, {40, 60}, {70, 15}}},
        {2, {{10, 10}, {40, 60}, {70, 15}, p1, p2, p3}},
        {3, start},
        {0, start},
    };
    for (bool closedKind : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (closedKind ? "closed" : "open") << " handle " << c.handle);
            // The scene is declared before the line, so the line, which was given a pointer to the
            // scene, is destroyed first.
            ShapeTestScene scene;
            std::unique_ptr<ODAnyLine> line(closedKind ? new ODAnyCloseLine(&scene) : new ODAnyLine(&scene));
            line->setPoints(start);
            line->updateItem();
            line->select(false);
            EXPECT_EQ(line->hitTest(start.first(), true), 1);
            EXPECT_EQ(line->hitTest(start.last(), true), 2);
            // Inner points have no handle, so the handle test finds nothing at the middle point.
            EXPECT_EQ(line->hitTest(start[1], true), 0);
            for (const QPointF& p : {p1, p2, p3})
                line->moveHandle(c.handle, p);
            EXPECT_EQ(line->points(), c.expected);
            EXPECT_EQ(line->params(), pairsOf(c.expected));
            // Handle n sits at index n - 1 of handleRects(), and after the drags the two handles
            // must be at the new ends, not at the points where the drag began.
            line->select(false);
            EXPECT_EQ(line->handleRects().value(0).center(), c.expected.first());
            EXPECT_EQ(line->handleRects().value(1).center(), c.expected.last());
        }
    }
}

TEST(ShapeFreeLinesTest, MoveHitAndParameterChecks)
{
    ShapeTestScene scene;
    ODAnyLine line(&scene);
    line.setPoints({{100, 100}, {200, 100}, {200, 200}});
    line.updateItem();
    line.moveBy({5, -2});
    // After the move the corners are (105, 98), (205, 98) and (205, 198), and the points probed
    // below refer to these. The closing segment runs along y = x - 7: (190, 120) lies above it,
    // inside the area, while (150, 180) lies 37 below it. (150, 92) is outside the area but only 6
    // from the top segment.
    EXPECT_EQ(line.params(), (QVector<double>{105, 98, 205, 98, 205, 198}));
    // Inside the area the line and its closing segment enclose, near the
    // line, and away from both.
    EXPECT_EQ(line.hitTest({190, 120}, false), 1);
    EXPECT_EQ(line.hitTest({150, 92}, false), 1);
    EXPECT_EQ(line.hitTest({150, 180}, false), 0);
    EXPECT_TRUE(line.intersects(QRectF(200, 150, 10, 10), false));
    EXPECT_FALSE(line.intersects(QRectF(300, 300, 10, 10), false));

    // A vector out of step with the points is left alone.
    static_cast<ODShape&>(line).setParams({1, 2, 3});
    line.moveBy({1, 1});
    line.updateParams(0);
    line.applyParams();
    EXPECT_EQ(line.params(), (QVector<double>{1, 2, 3}));
    EXPECT_EQ(line.points().first(), QPointF(105, 98));

    // setPoints leaves exactly the new points.
    line.setPoints({{1, 1}});
    // The mismatch from before does not linger: setPoints rewrites the parameters along with the
    // points.
    EXPECT_EQ(line.params(), (QVector<double>{1, 1}));
    line.select(false);
    // A line of one point still has two handles, both at the same place, because that point is the
    // first and the last.
    EXPECT_EQ(line.handleRects().size(), 2);
    EXPECT_EQ(line.handleRects().value(0), line.handleRects().value(1));

    // Without points there are no ends to hold.
    line.setPoints({});
    line.select(false);
    EXPECT_TRUE(line.handleRects().isEmpty());
}

// A rubber band that meets only the 40-wide hit stroke of a free line, 15
// to 18 units beside it, still catches the line: the scene finds items by
// their bounds before it asks their shape.
TEST(ShapeFreeLinesTest, RubberBandFindsALineByItsHitStroke)
{
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed);
        ShapeTestScene scene;
        ODAnyLine* line = closed ? new ODAnyCloseLine(&scene) : new ODAnyLine(&scene);
        scene.layer->addShape(line);
        // The line joins the layer empty and gets its points afterwards, so its bounds have to
        // follow the later change.
        line->setPoints({{100, 100}, {200, 100}});
        line->updateItem();
        // The stroke reaches 20 units to each side of y = 100, down to 120. This band covers y 115
        // to 118 and is caught; the one at 125 further down is missed.
        const QRectF band(140, 115, 20, 3);
        EXPECT_TRUE(line->intersects(band, false));
        EXPECT_TRUE(line->item()->sceneBoundingRect().contains(band));
        EXPECT_EQ(scene.shaper().shapesInRect(band).values(), QList<ODShape*>{line});
        EXPECT_TRUE(scene.shaper().shapesInRect(QRectF(140, 125, 20, 3)).isEmpty());
    }
}

// Drawing by dragging in the three free line modes.
TEST(ShapeFreeLinesTest, DrawnByDraggingInEveryMode)
{
    struct Case {
        int mode;
        int kind;
        const char* event;
        float penWidth;
    };
    // The open line takes the scene's line width, the closed one keeps the
    // cosmetic pen.
    const Case cases[] = {{9, 9, "clicked", 3}, {13, 13, "clicked", 0}, {21, 13, "template", 0}};
    const QPointF A(50, 50), B(80, 60), C(120, 90), D(130, 95);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CoreTestScene scene(true, true);
        scene.setLineWidth(3);
        Driver driver(scene);
        scene.setDrawMode(c.mode);
        driver.press(A);
        driver.move(B);
        driver.move(C);
        driver.rightPress(); // ignored during the drag
        driver.key(Qt::Key_Escape, true);
        driver.move(C);
        driver.release(D); // the release point is not added
        ODAnyLine* line = onlyLine(scene);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->kind(), c.kind);
        // The press and each of the three moves add a point, even where a move repeats the
        // position before it, hence C twice. That makes 4 points and 8 parameters; D is absent.
        EXPECT_EQ(line->points(), (QVector<QPointF>{A, B, C, C}));
        EXPECT_EQ(line->params().size(), 8);
        EXPECT_EQ(line->penWidth(), c.penWidth);
        EXPECT_EQ(line->hitTest(A, true), 1);
        EXPECT_EQ(line->hitTest(C, true), 2);
        EXPECT_EQ(scene.getDrawMode(), 0);
        EXPECT_EQ(driver.events(1), (std::vector<std::string>{ev(c.event, line->id())}));

        // Later clicks in mode 0 report with the plain code again.
        driver.click(QPointF(B.x(), B.y()));
        EXPECT_EQ(driver.events(1), (std::vector<std::string>{ev("clicked", line->id())}));
    }
}

// A press and release at one spot leaves a line of one point instead of dropping it, and still
// reports the event of its mode.
TEST(ShapeFreeLinesTest, ClickWithoutMoveAndCancelWhileArmed)
{
    for (int mode : {9, 13, 21}) {
        SCOPED_TRACE(mode);
        CoreTestScene scene(true, true);
        Driver driver(scene);
        scene.setDrawMode(mode);
        driver.click(QPointF(60, 70));
        ODAnyLine* line = onlyLine(scene);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->points(), (QVector<QPointF>{{60, 70}}));
        line->select(false);
        EXPECT_EQ(line->handleRects().value(0), line->handleRects().value(1));
        const bool isTemplate = mode == 21;
        EXPECT_EQ(driver.events(1), (std::vector<std::string>{ev(isTemplate ? "template" : "clicked", line->id())}));

        // Armed and idle, the right button leaves the draw mode.
        scene.setDrawMode(mode);
        driver.rightPress();
        EXPECT_EQ(scene.getDrawMode(), 0);
        EXPECT_EQ(driver.events(1), (std::vector<std::string>{ev(isTemplate ? "template" : "clicked", -1)}));
    }
}

// In a layer type that holds one shape the earlier line goes at the release.
TEST(ShapeFreeLinesTest, SingleShapeLayerTypeReplacesAtTheRelease)
{
    CoreTestScene scene(true, true);
    scene.activeType = 1;
    scene.multi[1] = false;
    Driver driver(scene);
    scene.setDrawMode(9);
    driver.press({10, 10});
    driver.move({20, 20});
    driver.release({20, 20});
    ODAnyLine* first = onlyLine(scene);
    ASSERT_NE(first, nullptr);
    // The id is kept for the later checks, since the line itself leaves the layer when the second
    // one is finished.
    const int firstId = first->id();
    scene.setDrawMode(9);
    driver.press({100, 100});
    // The press alone must not remove the earlier line; both exist while the new one is being
    // dragged.
    EXPECT_NE(scene.shaper->shapeById(firstId), nullptr);
    driver.move({120, 120});
    driver.release({120, 120});
    ODAnyLine* second = onlyLine(scene);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->id(), firstId);
    // The id list of the layer type must drop the old id as well, not only the layer its shape.
    EXPECT_EQ(scene.ids[1], QList<long>{second->id()});
    driver.events(2);
}

TEST(ShapeFreeLinesTest, PerIdServices)
{
    ShapeTestScene scene;
    ImageWndShape record;
    record.fromIrregular(pointsOf({{10, 10}, {40, 60}}));
    const qint64 id = scene.shaper().displayShape(&record);
    // The last argument is true here, whereas the free polygon, which has no tool tip, passes
    // false.
    checkPerIdServices(scene.shaper(), id, true);
}

// Thin lines at several zooms; the closed line is joined and filled, the
// open one is not; handles show only while selected.
TEST(ShapeFreeLinesTest, DrawnPixels)
{
    const QRgb blue = qRgb(0, 0, 255);
    const QRgb red = qRgb(255, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    const QVector<QPointF> corner{{20, 20}, {120, 20}, {120, 120}};
    for (bool closedKind : {false, true}) {
        for (double zoom : {1.0, 2.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << (closedKind ? "closed" : "open") << " at " << zoom);
            CoreTestScene scene(true, true);
            zoomAtOrigin(scene, zoom);
            scene.setPen(QColor(0, 0, 255));
            ODAnyLine* line = closedKind ? new ODAnyCloseLine(&scene) : new ODAnyLine(&scene);
            line->setPenColor(QColor(0, 0, 255));
            // The open line gets a brush colour as well, so a white pixel inside its corner shows
            // that it ignores the brush.
            line->setBrushColor(QColor(255, 0, 0));
            line->setPoints(corner);
            scene.shaper->addShape(line);
            line->updateItem();
            QImage picture = renderAt(scene, zoom);
            // Scene points are multiplied by the zoom to find their pixel: at zoom 2, (70, 20) is
            // looked up at (140, 40). (70, 70) lies on the joining diagonal, (100, 50) on the
            // enclosed side of it and (50, 100) on the other side.
            EXPECT_TRUE(colourNear(picture, QPointF(70, 20) * zoom, blue));
            EXPECT_TRUE(colourNear(picture, QPointF(120, 70) * zoom, blue));
            // The joining segment and the fill belong to the closed line.
            EXPECT_EQ(colourNear(picture, QPointF(70, 70) * zoom, blue), closedKind);
            EXPECT_EQ(picture.pixel((QPointF(100, 50) * zoom).toPoint()), closedKind ? red : white);
            EXPECT_EQ(picture.pixel((QPointF(50, 100) * zoom).toPoint()), white);

            const QPoint end = (QPointF(120, 120) * zoom).toPoint();
            // The offsets of 2 to 4 are in pixels and are not scaled, so the end handle has to
            // cover this spot at all three zooms once the line is selected.
            EXPECT_EQ(inkBetween(picture, end + QPoint(2, 2), end + QPoint(4, 4)), 0);
            line->select(false);
            picture = renderAt(scene, zoom);
            EXPECT_GT(inkBetween(picture, end + QPoint(2, 2), end + QPoint(4, 4)), 0);
        }
    }
}
