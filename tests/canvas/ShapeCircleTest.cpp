/*
 * Checks a circle shape kept as centre and radius: the trip through records and the layer,
 * resizing by its handles, and drawing it with the mouse. In both mouse cases the radius becomes
 * the distance from the centre to the pointer while the centre stays put. Results are compared
 * exactly, so the dragged points are chosen to lie at whole-number distances.
 */
#include "ShapeTestScene.h"

#include "GraphicsCircleItem.h"
#include "ODCircle.h"
#include "ODDrawTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

std::vector<double> paramsOf(const ODShape* shape)
{
    const QVector<double> p = shape->params();
    return std::vector<double>(p.begin(), p.end());
}

} // namespace

TEST(ShapeCircleTest, RecordsToCirclesAndBack)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    for (const auto& [x, y, r] : {std::tuple<double, double, double>{10, 20, 5}, {0.25, -3, 1e4}, {7, 7, 0}}) {
        ImageWndShape record;
        record.fromCircle(KivPoint(x, y), r);
        const qint64 id = layer.displayShape(&record);
        ASSERT_GE(id, 0);
        auto* circle = dynamic_cast<ODCircle*>(layer.shapeById(int(id)));
        ASSERT_NE(circle, nullptr);
        // The rectangle is the circle's bounding square: centre (10, 20) with radius 5 gives
        // corner (5, 15) and side 10. With radius 0 the square has no size, yet the record is
        // still stored and read back.
        EXPECT_EQ(circle->item()->rect(), QRectF(x - r, y - r, 2 * r, 2 * r));
        ImageWndShape back;
        ASSERT_EQ(layer.getShape(id, &back), 0);
        KivPoint c;
        double radius = -1;
        ASSERT_TRUE(back.toCircle(&c, &radius));
        EXPECT_EQ(c.x, x);
        EXPECT_EQ(c.y, y);
        EXPECT_EQ(radius, r);
        ImageWndShape moved;
        moved.fromCircle(KivPoint(1, 2), 3);
        EXPECT_TRUE(layer.changeShapeSize(id, moved));
        EXPECT_EQ(circle->item()->rect(), QRectF(-2, -1, 6, 6));
        ImageWndShape rect;
        rect.fromRect1(KivPoint(1, 2), KivPoint(3, 4));
        EXPECT_FALSE(layer.changeShapeSize(id, rect));
    }
}

TEST(ShapeCircleTest, HandlesChangeOnlyTheRadius)
{
    ShapeTestScene scene;
    ODCircle circle(&scene);
    double x, y, r;
    EXPECT_FALSE(circle.getParams(&x, &y, &r));
    EXPECT_TRUE(circle.isEmpty());
    circle.setParams(10, 20, 5);
    circle.updateItem();
    EXPECT_EQ(circle.item()->rect(), QRectF(5, 15, 10, 10));
    circle.select(false);
    // Top, right, bottom, left, with y growing downwards. The rectangles are looked up from 0 but
    // hits are numbered from 1, as moveHandle below treats 0 as no handle.
    const QPointF centres[4] = {{10, 15}, {15, 20}, {10, 25}, {5, 20}};
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(circle.handleRects().value(index).center(), centres[index]);
        EXPECT_EQ(circle.hitTest(centres[index], true), index + 1);
    }
    for (int handle : {1, 2, 3, 4}) {
        circle.setParams(10, 20, 5);
        circle.updateItem();
        // 3 across and 4 down from the centre is a distance of 5, the present radius, so nothing
        // changes whichever handle is dragged; straight down to (10, 40) it is 20.
        circle.moveHandle(handle, {13, 24});
        EXPECT_EQ(paramsOf(&circle), (std::vector<double>{10, 20, 5})) << handle;
        circle.moveHandle(handle, {10, 40});
        EXPECT_EQ(paramsOf(&circle), (std::vector<double>{10, 20, 20})) << handle;
    }
    circle.setParams(10, 20, 5);
    circle.updateItem();
    circle.moveHandle(0, {100, 100});
    EXPECT_EQ(paramsOf(&circle), (std::vector<double>{10, 20, 5}));
    circle.moveBy({3, -1});
    EXPECT_EQ(paramsOf(&circle), (std::vector<double>{13, 19, 5}));
    // Once parameters are set, a radius of 0 counts as empty, while 0.001 and NaN do not.
    circle.setParams(1, 2, 0.001);
    EXPECT_FALSE(circle.isEmpty());
    circle.setParams(1, 2, std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(circle.isEmpty());
    circle.setParams(1, 2, 0);
    EXPECT_TRUE(circle.isEmpty());
}

TEST(ShapeCircleTest, DrawnFromTheCentreOutwards)
{
    ShapeTestScene scene;
    scene.setDrawMode(6);
    ODDrawTool<ODCircle> tool;
    const auto send = [&](QEvent::Type type, QPointF p) { sendToTool(tool, scene, type, p); };
    send(QEvent::GraphicsSceneMousePress, {100, 100});
    send(QEvent::GraphicsSceneMouseMove, {103, 104});
    // The last pointer position counts: 6 across and 8 down from the press gives the radius 10.
    send(QEvent::GraphicsSceneMouseMove, {106, 108});
    send(QEvent::GraphicsSceneMouseRelease, {106, 108});
    ASSERT_EQ(scene.shaper().shapes().size(), 1);
    auto* circle = dynamic_cast<ODCircle*>(scene.shaper().shapes().first());
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(paramsOf(circle), (std::vector<double>{100, 100, 10}));

    // A click without a drag leaves no circle behind.
    send(QEvent::GraphicsSceneMousePress, {50, 50});
    send(QEvent::GraphicsSceneMouseRelease, {50, 50});
    EXPECT_EQ(scene.shaper().shapes().size(), 1);
}
