/*
 * Tests an ellipse shape in two ways: as records that pass through the shaper layer and come back,
 * and as a bare object whose handles are dragged in scene coordinates. Both rely on one parameter
 * order, centre and then the two semi-axes, with the angle kept apart from params(). The drags
 * build on one another, so their order matters.
 */
#include "ShapeTestScene.h"

#include "GraphicsEllipseItem.h"
#include "ODEllipse.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<double> paramsOf(const ODShape* shape)
{
    const QVector<double> p = shape->params();
    return std::vector<double>(p.begin(), p.end());
}

} // namespace

TEST(ShapeEllipseTest, RecordsToEllipsesAndBack)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    // The record's angle is shown normalised.
    const struct {
        double angle, shown;
    } cases[] = {{30, 30}, {370, 10}, {-90, 270}};
    // The rectangle is the unturned one: centre (100, 80) less the semi-axes 40 and 20 gives the
    // corner (60, 60) and the size 80 by 40. Qt turns items clockwise for positive angles, hence
    // the minus sign on the item's rotation.
    for (const auto& c : cases) {
        ImageWndShape record;
        record.fromEllipse(KivPoint(100, 80), 40, 20, c.angle);
        const qint64 id = layer.displayShape(&record);
        ASSERT_GE(id, 0);
        auto* ellipse = dynamic_cast<ODEllipse*>(layer.shapeById(int(id)));
        ASSERT_NE(ellipse, nullptr);
        EXPECT_DOUBLE_EQ(ellipse->angle(), c.shown);
        EXPECT_EQ(ellipse->item()->rect(), QRectF(60, 60, 80, 40));
        EXPECT_DOUBLE_EQ(ellipse->item()->rotation(), -c.shown);
        ImageWndShape back;
        ASSERT_EQ(layer.getShape(id, &back), 0);
        KivPoint centre;
        double a = 0, b = 0, angle = 0;
        ASSERT_TRUE(back.toEllipse(&centre, &a, &b, &angle));
        EXPECT_EQ(std::vector<double>({centre.x, centre.y, a, b, angle}),
                  std::vector<double>({100, 80, 40, 20, c.shown}));
    }
}

TEST(ShapeEllipseTest, HandlesInTheTurnedFrame)
{
    ShapeTestScene scene;
    ODEllipse ellipse(&scene);
    ellipse.setParams(100, 100, 40, 20, 90);
    ellipse.updateItem();
    ellipse.select(false);
    // Turned a quarter counter-clockwise: the frame's top edge faces left.
    const QPointF top = ellipse.handleRects().value(1).center();
    EXPECT_NEAR(top.x(), 80, 1e-3);
    EXPECT_NEAR(top.y(), 100, 1e-3);
    const QPointF right = ellipse.handleRects().value(3).center();
    EXPECT_NEAR(right.x(), 100, 1e-3);
    EXPECT_NEAR(right.y(), 60, 1e-3);
    EXPECT_EQ(ellipse.hitTest(top, true), 2);

    // Corners follow the pointer in the own frame; edges take the distance.
    ellipse.moveHandle(1, {130, 150}); // frame point (50, 70) from the centre's view
    // The pointer is (30, 50) away from the centre. In the quarter-turned frame the 50 lies along
    // the first axis and the 30 along the second, which gives the new semi-axes.
    EXPECT_EQ(paramsOf(&ellipse).size(), 4u);
    EXPECT_NEAR(paramsOf(&ellipse)[2], 50, 1e-3);
    EXPECT_NEAR(paramsOf(&ellipse)[3], 30, 1e-3);
    ellipse.moveHandle(4, {100, 40});
    EXPECT_NEAR(paramsOf(&ellipse)[2], 60, 1e-3);
    // The rotation handle points the top at the pointer.
    const struct {
        QPointF at;
        double angle;
    } turns[] = {{{100, 50}, 0}, {{50, 100}, 90}, {{100, 150}, 180}, {{150, 100}, 270}};
    for (const auto& t : turns) {
        ellipse.moveHandle(9, t.at);
        EXPECT_NEAR(ellipse.angle(), t.angle, 1e-3);
    }
    ellipse.moveBy({-10, 5});
    EXPECT_EQ(paramsOf(&ellipse)[0], 90);
    EXPECT_EQ(paramsOf(&ellipse)[1], 105);

    ODEllipse fresh(&scene);
    EXPECT_TRUE(fresh.isEmpty());
    fresh.setParams(0, 0, 0, 3, 0);
    // One non-zero semi-axis is enough to count as a shape; an angle alone is not.
    EXPECT_FALSE(fresh.isEmpty());
    fresh.setParams(0, 0, 0, 0, 45);
    EXPECT_TRUE(fresh.isEmpty());
}
