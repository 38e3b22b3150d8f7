/*
 * Checks shapes made of a vertex list, closed as polygons or open as polylines. Records pass
 * through the layer into shapes and back, and a resize replaces the vertices only when the
 * record's type fits the shape. The shapes are then edited directly, and the flat x, y parameter
 * list is compared after each edit because it mirrors the vertices.
 */
#include "ShapeTestScene.h"

#include "GraphicsPolygonItem.h"
#include "GraphicsPolylineItem.h"
#include "ODPolygon.h"
#include "ODPolyline.h"

#include "../platform/kivdata/SamePoints.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The fraction in the last vertex would reveal rounding to whole pixels on the way through a
// record.
KivPointArray triangle()
{
    KivPointArray points;
    points.Append(KivPoint(10, 10));
    points.Append(KivPoint(110, 10));
    points.Append(KivPoint(60, 90.5));
    return points;
}

std::vector<double> paramsOf(const ODShape* shape)
{
    const QVector<double> p = shape->params();
    return std::vector<double>(p.begin(), p.end());
}

} // namespace

TEST(ShapePolygonTest, RecordsToPolygonsAndPolylinesAndBack)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed);
        ImageWndShape record;
        if (closed)
            record.fromPolygon(triangle());
        else
            record.fromPolyLine(triangle());
        const qint64 id = layer.displayShape(&record);
        ASSERT_GE(id, 0);
        ODShape* shape = layer.shapeById(int(id));
        ASSERT_NE(shape, nullptr);
        // Shape kinds are numbered apart from record types: a polyline is kind 8 here, while its
        // record type is 16.
        EXPECT_EQ(shape->kind(), closed ? 7 : 8);
        EXPECT_EQ(paramsOf(shape), (std::vector<double>{10, 10, 110, 10, 60, 90.5}));
        ImageWndShape back;
        ASSERT_EQ(layer.getShape(id, &back), 0);
        KivPointArray points;
        ASSERT_TRUE(closed ? back.toPolygon(&points) : back.toPolyLine(&points));
        EXPECT_TRUE(kivtest::samePoints(points, triangle()));

        // Only the shape's own kind resizes it.
        ImageWndShape other;
        // The polygon is offered the same three points as a polyline, so only the record's type
        // can cause the refusal.
        if (closed)
            other.fromPolyLine(triangle());
        else
            other.fromArrow(KivPoint(1, 1), KivPoint(2, 2));
        EXPECT_FALSE(layer.changeShapeSize(id, other));
        EXPECT_EQ(paramsOf(shape).size(), 6u);
        KivPointArray square;
        for (const auto& p : {KivPoint(0, 0), KivPoint(5, 0), KivPoint(5, 5), KivPoint(0, 5)})
            square.Append(p);
        ImageWndShape same;
        if (closed)
            same.fromPolygon(square);
        else
            same.fromPolyLine(square);
        // A fitting record replaces the whole list, so the vertex count may change, here from
        // three to four.
        EXPECT_TRUE(layer.changeShapeSize(id, same));
        EXPECT_EQ(paramsOf(shape), (std::vector<double>{0, 0, 5, 0, 5, 5, 0, 5}));
    }
}

TEST(ShapePolygonTest, VertexHandlesDragsAndDrawnForms)
{
    ShapeTestScene scene;
    ODPolygon polygon(&scene);
    polygon.setParams({10, 10, 110, 10, 60, 90, 7}); // the odd value is dropped
    EXPECT_EQ(polygon.pointCount(), 3);
    polygon.updateItem();
    EXPECT_EQ(polygon.item()->polygon().size(), 3);
    EXPECT_EQ(polygon.hitTest({60, 40}, false), 1); // the inside counts
    EXPECT_EQ(polygon.hitTest({5, 80}, false), 0);
    // Handle numbers start at 1, so vertex i answers as i + 1.
    polygon.select(false);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(polygon.hitTest(polygon.points()[i], true), i + 1);
    polygon.moveHandle(3, {60, 120});
    EXPECT_EQ(paramsOf(&polygon), (std::vector<double>{10, 10, 110, 10, 60, 120}));
    polygon.moveHandle(9, {0, 0}); // no such vertex
    EXPECT_EQ(paramsOf(&polygon), (std::vector<double>{10, 10, 110, 10, 60, 120}));
    polygon.moveBy({1, 2});
    EXPECT_EQ(paramsOf(&polygon), (std::vector<double>{11, 12, 111, 12, 61, 122}));
    // Unlike moveHandle, removePoint counts from 0, so this drops (11, 12).
    polygon.removePoint(0);
    EXPECT_EQ(paramsOf(&polygon), (std::vector<double>{111, 12, 61, 122}));
    polygon.removePoint(5);
    EXPECT_EQ(polygon.pointCount(), 2);
    polygon.addPoint({0, 0});
    // Overwrites the vertex just added instead of appending a fourth.
    polygon.setLastPoint({3, 4});
    EXPECT_EQ(paramsOf(&polygon), (std::vector<double>{111, 12, 61, 122, 3, 4}));

    ODPolyline polyline(&scene);
    polyline.setPoints({{0, 0}, {100, 0}, {100, 100}});
    polyline.setBrushColor(Qt::red);
    polyline.updateItem();
    // Open: no closing segment, and never filled.
    const QPainterPath path = polyline.item()->path();
    // One move and two lines; a closing segment would add a fourth element.
    EXPECT_EQ(path.elementCount(), 3);
    EXPECT_EQ(polyline.item()->brush().color().alpha(), 0);
    // The rectangle crosses the segment at x = 100 between y 40 and 50 and holds no vertex, so the
    // segment itself must be tested.
    EXPECT_TRUE(polyline.intersects(QRectF(95, 40, 10, 10), false));
}
