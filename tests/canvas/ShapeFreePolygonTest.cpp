#include "ShapeClickDrawing.h"

#include "GeometryHelpers.h"
#include "GraphicsAnyPolygonItem.h"
#include "ODAnyPolygon.h"
#include "ODAnyPolygonTool.h"

#include "../platform/kivdata/SamePoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Driver = ToolDriver<CoreTestScene>;

const QPointF A(20, 20);
const QPointF B(120, 20);
const QPointF C(120, 120);

ODAnyPolygonTool* tool()
{
    return dynamic_cast<ODAnyPolygonTool*>(ToolRegistry::instance()->tool(22));
}

ODAnyPolygon* onlyPolygon(CoreTestScene& scene)
{
    const QList<ODShape*> shapes = scene.shaper->shapes();
    return shapes.size() == 1 ? dynamic_cast<ODAnyPolygon*>(shapes.first()) : nullptr;
}

QVector<QPointF> pointsOf(ODAnyPolygon* polygon, QVector<int>* types)
{
    QVector<QPointF> points;
    QVector<int> flags;
    polygon->item()->getPoints(points, flags);
    if (types)
        *types = flags;
    return points;
}

// The middle point of the half circle over the chord from `from` to `to`
// lies on that circle, a quarter turn from `from`.
void expectArcMiddle(QPointF middle, QPointF from, QPointF to)
{
    const QPointF centre = (from + to) / 2;
    const double radius = std::hypot(to.x() - from.x(), to.y() - from.y()) / 2;
    EXPECT_NEAR(std::hypot(middle.x() - centre.x(), middle.y() - centre.y()), radius, 0.01);
    const QPointF u = middle - centre;
    const QPointF v = from - centre;
    EXPECT_NEAR(u.x() * v.x() + u.y() * v.y(), 0, 0.01 * radius * radius);
}

} // namespace

// Click sequences of the free polygon tool: the committed lists, the state
// of the tool and the events. An id of -2 stands for the drawn polygon.
TEST(ShapeFreePolygonTest, ClickSequences)
{
    struct Case {
        const char* name;
        std::function<void(Driver&)> steps;
        int shapes;
        bool inProgress;
        int types;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"click A, move, click B, move, double-click C", [](Driver& d) { d.clickThrough({A, B, C}); },
         1, false, 2, {"clicked -2"}},
        // Nothing shown yet: the polygon is dropped, the armed tool starts a
        // new one with the double click's press share.
        {"double click as the first input", [](Driver& d) { d.doubleClick(A); }, 1, true, 0, {"resized -1"}},
        // A zero-length segment still finishes the polygon.
        {"click A, double-click A",
         [](Driver& d) {
             d.click(A);
             d.move(B);
             d.move(A);
             d.doubleClick(A);
         },
         1, false, 1, {"clicked -2"}},
        {"right button and Esc while drawing",
         [](Driver& d) {
             d.click(A);
             d.move(B);
             d.rightPress();
             d.key(Qt::Key_Escape, true);
         },
         1, true, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreTestScene scene(true, true);
        Driver driver(scene);
        scene.setDrawMode(22);
        c.steps(driver);
        ASSERT_EQ(scene.shaper->shapes().size(), c.shapes);
        ODAnyPolygon* polygon = onlyPolygon(scene);
        ASSERT_NE(polygon, nullptr);
        EXPECT_EQ(polygon->segmentCount(), c.types);
        EXPECT_EQ(tool()->shapeInProgress() != nullptr, c.inProgress);
        EXPECT_EQ(scene.getDrawMode(), c.inProgress ? 22 : 0);
        std::vector<std::string> expected = c.events;
        for (std::string& e : expected) {
            if (e == "clicked -2")
                e = ev("clicked", polygon->id());
        }
        EXPECT_EQ(driver.events(expected.size()), expected);
    }
}

TEST(ShapeFreePolygonTest, StraightSegmentsWithAHandlePerPoint)
{
    ClickScene s(22);
    s.driver.clickThrough({A, B, C});
    ODAnyPolygon* polygon = onlyPolygon(s.scene);
    ASSERT_NE(polygon, nullptr);
    QVector<int> types;
    EXPECT_EQ(pointsOf(polygon, &types), (QVector<QPointF>{A, B, C}));
    EXPECT_EQ(types, (QVector<int>{0, 0}));
    EXPECT_TRUE(polygon->params().isEmpty());
    polygon->select(false);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(polygon->hitTest(pointsOf(polygon, nullptr)[i], true), i + 1);
    s.driver.events(1);
}

// Ctrl held around the click at B makes the first segment a half circle;
// held at the last click, the last end point stands twice.
TEST(ShapeFreePolygonTest, CtrlMakesArcs)
{
    struct Case {
        const char* name;
        bool ctrlAtB;
        bool ctrlAtC;
        QVector<int> types;
        int points;
    };
    const Case cases[] = {
        {"straight", false, false, {0, 0}, 3},
        {"arc first", true, false, {1, 0}, 4},
        {"arc last", false, true, {0, 1}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreTestScene scene(true, true);
        Driver driver(scene);
        scene.setDrawMode(22);
        driver.key(Qt::Key_Control, true); // before the first click: no effect
        driver.key(Qt::Key_Control, false);
        driver.click(A);
        driver.move(B);
        if (c.ctrlAtB)
            driver.key(Qt::Key_Control, true);
        driver.click(B);
        if (c.ctrlAtB)
            driver.key(Qt::Key_Control, false);
        driver.move(C);
        if (c.ctrlAtC)
            driver.key(Qt::Key_Control, true);
        driver.doubleClick(C);
        if (c.ctrlAtC)
            driver.key(Qt::Key_Control, false);
        ODAnyPolygon* polygon = onlyPolygon(scene);
        ASSERT_NE(polygon, nullptr);
        QVector<int> types;
        const QVector<QPointF> points = pointsOf(polygon, &types);
        EXPECT_EQ(types, c.types);
        ASSERT_EQ(points.size(), c.points);
        EXPECT_EQ(points.first(), A);
        if (c.ctrlAtB) {
            expectArcMiddle(points[1], A, B);
            EXPECT_EQ(points[2], B);
        }
        if (c.ctrlAtC) {
            expectArcMiddle(points[2], B, C);
            EXPECT_EQ(points[3], C);
            EXPECT_EQ(points[4], C);
        }
        // A finished polygon leaves the tool straight.
        EXPECT_TRUE(tool()->isStraight());
        driver.events(1);

        // The lists read back through a record rebuild the same polygon.
        ImageWndShape record;
        ASSERT_EQ(scene.shaper->getShape(polygon->id(), &record), 0);
        const qint64 id = scene.shaper->displayShape(&record);
        ASSERT_GE(id, 0);
        auto* copy = dynamic_cast<ODAnyPolygon*>(scene.shaper->shapeById(int(id)));
        ASSERT_NE(copy, nullptr);
        QVector<int> copyTypes;
        EXPECT_EQ(pointsOf(copy, &copyTypes), points);
        EXPECT_EQ(copyTypes, types);
    }
}

// In a layer type that holds one shape, the earlier polygon goes when the
// new one is finished; a polygon discarded by an early double click keeps it.
TEST(ShapeFreePolygonTest, SingleShapeLayerTypeReplacesOnlyOnFinish)
{
    ClickScene s(22);
    s.scene.activeType = 2;
    s.scene.multi[2] = false;
    s.driver.clickThrough({A, B, C});
    ODAnyPolygon* first = onlyPolygon(s.scene);
    ASSERT_NE(first, nullptr);
    const int firstId = first->id();
    EXPECT_EQ(s.scene.ids[2], QList<long>{firstId});

    s.scene.setDrawMode(22);
    s.driver.doubleClick(A); // discarded, and a new polygon started
    ASSERT_EQ(s.scene.shaper->shapes().size(), 2);
    EXPECT_NE(s.scene.shaper->shapeById(firstId), nullptr);
    s.driver.move(C);
    s.driver.doubleClick(C);
    ASSERT_EQ(s.scene.shaper->shapes().size(), 1);
    EXPECT_EQ(s.scene.shaper->shapeById(firstId), nullptr);
    EXPECT_EQ(s.scene.ids[2], QList<long>{s.scene.shaper->shapes().first()->id()});
    s.driver.events(3);
}

TEST(ShapeFreePolygonTest, CtrlBendsTheRubberBandAtOnce)
{
    ClickScene s(22);
    ToolDriver<CoreTestScene>& driver = s.driver;
    driver.click(A);
    driver.move(B);
    ODAnyPolygon* polygon = tool()->shapeInProgress();
    ASSERT_NE(polygon, nullptr);
    QVector<int> types;
    EXPECT_EQ(pointsOf(polygon, &types), (QVector<QPointF>{A, B}));
    driver.key(Qt::Key_Control, true);
    const QVector<QPointF> bent = pointsOf(polygon, &types);
    EXPECT_EQ(types, QVector<int>{1});
    ASSERT_EQ(bent.size(), 3);
    expectArcMiddle(bent[1], A, B);
    driver.key(Qt::Key_Control, true); // repeated: the same
    EXPECT_EQ(pointsOf(polygon, nullptr), bent);
    driver.key(Qt::Key_Control, false);
    EXPECT_EQ(pointsOf(polygon, &types), (QVector<QPointF>{A, B}));
    EXPECT_EQ(types, QVector<int>{0});
}

TEST(ShapeFreePolygonTest, SetPointsKeepsTheSegmentsWhosePointsAreThere)
{
    struct Case {
        const char* name;
        QVector<QPointF> points;
        QVector<int> types;
        QVector<QPointF> expectedPoints;
        QVector<int> expectedTypes;
    };
    const QPointF D(20, 120);
    const Case cases[] = {
        {"two straight", {A, B, C}, {0, 0}, {A, B, C}, {0, 0}},
        {"points for one", {A, B}, {0, 0}, {A, B}, {0}},
        {"arc then straight", {A, B, C, D}, {1, 0}, {A, B, C, D}, {1, 0}},
        {"arc short of a point", {A, B}, {1}, {A}, {}},
        {"no types", {A, B, C}, {}, {}, {}},
        {"one point", {A}, {0}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeTestScene scene;
        ODAnyPolygon polygon(&scene);
        polygon.setPoints(c.points, c.types);
        QVector<int> types;
        EXPECT_EQ(pointsOf(&polygon, &types), c.expectedPoints);
        EXPECT_EQ(types, c.expectedTypes);
    }
}

TEST(ShapeFreePolygonTest, HandlesMovePointsAndArcs)
{
    ShapeTestScene scene;
    ODAnyPolygon polygon(&scene);
    const QPointF middle(70, -30);
    polygon.setPoints({A, middle, B, C}, {1, 0});
    polygon.updateItem();
    polygon.select(false);
    const QVector<QPointF> start = pointsOf(&polygon, nullptr);
    for (int n = 1; n <= start.size(); ++n)
        EXPECT_EQ(polygon.hitTest(start[n - 1], true), n);
    // Each handle moves its own point; the middle handle bends the arc.
    for (int n = 1; n <= start.size(); ++n) {
        SCOPED_TRACE(n);
        QVector<QPointF> expected = pointsOf(&polygon, nullptr);
        expected[n - 1] += QPointF(4, 6);
        polygon.moveHandle(n, expected[n - 1]);
        EXPECT_EQ(pointsOf(&polygon, nullptr), expected);
    }
    const QVector<QPointF> moved = pointsOf(&polygon, nullptr);
    polygon.moveHandle(9, {0, 0});
    polygon.moveHandle(0, {0, 0});
    EXPECT_EQ(pointsOf(&polygon, nullptr), moved);
    polygon.moveBy({3, 4});
    const QVector<QPointF> shifted = pointsOf(&polygon, nullptr);
    for (int i = 0; i < moved.size(); ++i)
        EXPECT_EQ(shifted[i], moved[i] + QPointF(3, 4));
    EXPECT_TRUE(polygon.params().isEmpty());

    // Hidden, the outline is empty; shown again, it is rebuilt.
    polygon.clearItem();
    EXPECT_TRUE(polygon.item()->path().isEmpty());
    polygon.updateItem();
    EXPECT_FALSE(polygon.item()->path().isEmpty());
    // The outline encloses the area up to the chord from its last point
    // back to its first.
    EXPECT_EQ(polygon.hitTest({100, 60}, false), 1);
    EXPECT_EQ(polygon.hitTest({60, 110}, false), 0);
    EXPECT_TRUE(polygon.intersects(QRectF(125, 70, 4, 4), false));
    EXPECT_FALSE(polygon.intersects(QRectF(300, 300, 4, 4), false));
}

TEST(ShapeFreePolygonTest, RecordsAndPerIdServices)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    KivPointArray points;
    for (const auto& p : {KivPoint(20, 20), KivPoint(70, -30), KivPoint(120, 20), KivPoint(120, 120)})
        points.Append(p);
    ImageWndShape record;
    record.fromAnyPolygon(points, {1, 0});
    const qint64 id = layer.displayShape(&record);
    ASSERT_GE(id, 0);
    ODShape* shape = layer.shapeById(int(id));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->kind(), 22);
    ImageWndShape back;
    ASSERT_EQ(layer.getShape(id, &back), 0);
    KivPointArray backPoints;
    QVector<int> types;
    ASSERT_TRUE(back.toAnyPolygon(&backPoints, &types));
    EXPECT_TRUE(kivtest::samePoints(backPoints, points));
    EXPECT_EQ(types, (QVector<int>{1, 0}));
    // The free polygon is not resized from records.
    EXPECT_FALSE(layer.changeShapeSize(id, record));
    // It has no tool tip.
    checkPerIdServices(layer, id, false);
}

// Thin segments at several zooms, the arc through its middle point, no
// fill, and the point numbers and handles only while selected.
TEST(ShapeFreePolygonTest, DrawnPixels)
{
    const QRgb blue = qRgb(0, 0, 255);
    const QRgb white = qRgb(255, 255, 255);
    for (double zoom : {1.0, 2.0, 0.5}) {
        SCOPED_TRACE(zoom);
        CoreTestScene scene(true, true);
        zoomAtOrigin(scene, zoom);
        scene.setPen(QColor(0, 0, 255));
        scene.setBrush(QColor(255, 0, 0));
        auto* polygon = new ODAnyPolygon(&scene);
        polygon->setPenColor(QColor(0, 0, 255));
        polygon->setBrushColor(QColor(255, 0, 0));
        // A half circle from (20, 80) over (70, 30) to (120, 80), then down.
        polygon->setPoints({{20, 80}, {70, 30}, {120, 80}, {120, 150}}, {1, 0});
        scene.shaper->addShape(polygon);
        polygon->updateItem();
        QImage picture = renderAt(scene, zoom);
        EXPECT_TRUE(colourNear(picture, QPointF(70, 30) * zoom, blue));
        EXPECT_TRUE(colourNear(picture, QPointF(120, 115) * zoom, blue));
        EXPECT_EQ(picture.pixel((QPointF(70, 60) * zoom).toPoint()), white);
        const QPoint number = (QPointF(120, 150) * zoom).toPoint() + QPoint(6, 3);
        EXPECT_EQ(inkBetween(picture, number, number + QPoint(8, 10)), 0);
        polygon->select(false);
        picture = renderAt(scene, zoom);
        EXPECT_GT(inkBetween(picture, number, number + QPoint(8, 10)), 0);
        polygon->unselect();
        picture = renderAt(scene, zoom);
        EXPECT_EQ(inkBetween(picture, number, number + QPoint(8, 10)), 0);
    }
}
