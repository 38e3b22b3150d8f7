/*
 * Drives point shapes along two paths. In the first, a record goes through the scene's layer,
 * which turns it into an ODPoint and back into a record; the cross size has to be set on the scene
 * before the record is displayed for the new point to take it. In the second, an ODPoint is used
 * directly, without the layer.
 */
#include "ShapeTestScene.h"

#include "GraphicsPointItem.h"
#include "ODPoint.h"

#include <gtest/gtest.h>

TEST(ShapePointTest, RecordsToPointsAndBack)
{
    ShapeTestScene scene;
    scene.setCrossSize(7);
    ShaperLayer& layer = scene.shaper();
    ImageWndShape record;
    record.fromPoint(KivPoint(100.5, 50.25));
    const qint64 id = layer.displayShape(&record);
    ASSERT_GE(id, 0);
    auto* point = dynamic_cast<ODPoint*>(layer.shapeById(int(id)));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->size(), 7);
    EXPECT_EQ(point->scenePos(), QPointF(100.5, 50.25));
    ImageWndShape back;
    ASSERT_EQ(layer.getShape(id, &back), 0);
    KivPoint p;
    ASSERT_TRUE(back.toPoint(&p));
    EXPECT_EQ(p.x, 100.5);
    EXPECT_EQ(p.y, 50.25);

    ImageWndShape moved;
    moved.fromPoint(KivPoint(7, 9));
    EXPECT_TRUE(layer.changeShapeSize(id, moved));
    EXPECT_EQ(point->scenePos(), QPointF(7, 9));
    // An empty record carries no point, so the resize is refused.
    EXPECT_FALSE(layer.changeShapeSize(id, ImageWndShape()));

    layer.setShapePointSize(id, 12);
    EXPECT_EQ(point->size(), 12);
}

TEST(ShapePointTest, CrossMovesWholeAndHasNoHandle)
{
    ShapeTestScene scene;
    ODPoint point(&scene);
    point.setPos(100, 50);
    point.setSize(5);
    point.updateItem();
    const QPainterPath path = point.item()->path();
    // Two separate strokes, each a move and a line; size 5 is half an arm's length, so x runs from
    // 95 to 105.
    ASSERT_EQ(path.elementCount(), 4);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(95, 50));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(105, 50));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(100, 45));
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(100, 55));

    // Asked for handles, a point answers -1 even at its centre.
    EXPECT_EQ(point.hitTest({100, 50}, true), -1);
    EXPECT_EQ(point.hitTest({100, 50}, false), 1);
    EXPECT_EQ(point.hitTest({300, 300}, false), 0);
    // With no handle to drag, this leaves the position alone.
    point.moveHandle(1, {200, 200});
    EXPECT_EQ(point.scenePos(), QPointF(100, 50));
    point.moveBy({3, -4});
    double x = 0, y = 0;
    ASSERT_TRUE(point.getPos(&x, &y));
    EXPECT_EQ(x, 103);
    EXPECT_EQ(y, 46);
    EXPECT_FALSE(point.isEmpty());
    point.setPenWidth(0);
    EXPECT_EQ(point.penWidth(), 0.0f);
}
