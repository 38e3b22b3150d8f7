/*
 * Checks single graphics items with no drawing tool involved: where an outline takes a hit, how
 * hovering changes the pen, where a tooltip lands and which bounds are reported. The hover and
 * tooltip tests place their item in a scene, while the outline and paths tests query items on the
 * stack.
 */
#include "CoreTestScene.h"
#include "GraphicsCircleItem.h"
#include "GraphicsEllipseItem.h"
#include "GraphicsPathsItem.h"
#include "GraphicsRectItem.h"
#include "GraphicsTextItem.h"

#include <QGraphicsSceneHoverEvent>

#include <gtest/gtest.h>

namespace {

TEST(CoreItemsTest, RingsHitOnlyNearTheirOutline)
{
    GraphicsCircleItem circle;
    circle.setRect(QRectF(-50, -50, 100, 100));
    // The circle's edge crosses the x axis at 50, so points 5 inside and 5 outside hit, while the
    // centre and a point 15 outside miss.
    const QPainterPath ring = circle.shape();
    EXPECT_TRUE(ring.contains(QPointF(55, 0)));
    EXPECT_TRUE(ring.contains(QPointF(45, 0)));
    EXPECT_FALSE(ring.contains(QPointF(0, 0)));
    EXPECT_FALSE(ring.contains(QPointF(65, 0)));

    GraphicsEllipseItem ellipse;
    ellipse.setRect(QRectF(0, 0, 100, 50));
    // The left edge is x = 0, so this band reaches at least 15 outward. Qt looks items up by
    // bounding rectangle first, so a shape that stuck out of it would lose hits there.
    EXPECT_TRUE(ellipse.shape().contains(QPointF(-15, 25)));
    EXPECT_TRUE(ellipse.boundingRect().contains(ellipse.shape().boundingRect()));
}

TEST(CoreItemsTest, HoverWidensThePenOnlyInHoverMode)
{
    CoreTestScene scene;
    auto* rect = new GraphicsRectItem();
    scene.addItem(rect);
    rect->setRect(0, 0, 50, 50);
    QPen pen(Qt::red);
    pen.setWidth(1);
    rect->setNormalPen(pen);
    rect->setPen(pen);

    QGraphicsSceneHoverEvent enter(QEvent::GraphicsSceneHoverEnter);
    QGraphicsSceneHoverEvent leave(QEvent::GraphicsSceneHoverLeave);
    scene.sendEvent(rect, &enter);
    EXPECT_FALSE(rect->isHovered());
    EXPECT_EQ(rect->pen().width(), 1);
    scene.sendEvent(rect, &leave);

    scene.setShapeHoverMode(true, Qt::yellow);
    scene.sendEvent(rect, &enter);
    EXPECT_TRUE(rect->isHovered());
    EXPECT_EQ(rect->pen().width(), 3);
    EXPECT_EQ(rect->cursor().shape(), Qt::PointingHandCursor);
    scene.sendEvent(rect, &leave);
    EXPECT_FALSE(rect->isHovered());
    EXPECT_EQ(rect->pen().width(), 1);
    EXPECT_EQ(rect->cursor().shape(), Qt::ArrowCursor);
}

TEST(CoreItemsTest, ToolTipIsCreatedHiddenAndPlacedAboveTheOwner)
{
    CoreTestScene scene;
    auto* rect = new GraphicsRectItem();
    scene.addItem(rect);
    rect->setRect(100, 200, 50, 50);
    rect->setText("tip");
    ASSERT_NE(rect->textItem(), nullptr);
    EXPECT_FALSE(rect->textItem()->isVisible());
    QString text;
    EXPECT_TRUE(rect->text(&text));
    EXPECT_EQ(text, "tip");

    rect->setPosMode(1);
    rect->GraphicsToolTipItem::setVisible(true);
    EXPECT_TRUE(rect->textItem()->isVisible());
    const double h = QFontMetricsF(rect->textItem()->font()).height();
    const QRectF owner = rect->boundingRect();
    // The tip's top sits one line height plus a gap of 5 above the owner: bounds starting at y 200
    // with a height of 16 would give 179.
    EXPECT_EQ(rect->textItem()->pos(), QPointF(owner.left(), owner.top() - h - 5));
    rect->remove();
    EXPECT_FALSE(rect->text(&text));
}

TEST(CoreItemsTest, PathsItemBoundsFollowOnlyTheCurrentPaths)
{
    GraphicsPathsItem item;
    QPainterPath near;
    near.addRect(0, 0, 10, 10);
    item.setPaths({near});
    QPainterPath far;
    far.addRect(1000, 1000, 5, 5);
    item.setPaths({far});
    // Bounds merged with the earlier path would start at the origin and measure 1005 by 1005.
    EXPECT_EQ(item.boundingRect(), QRectF(1000, 1000, 5, 5));
}

} // namespace
