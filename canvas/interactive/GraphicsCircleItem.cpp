/*
 * Limits hits on a circle to a band along its outline.
 */
#include "GraphicsCircleItem.h"

GraphicsCircleItem::GraphicsCircleItem(QGraphicsItem* parent)
    : GraphicsHoverItem<QGraphicsEllipseItem>(parent)
{
}

GraphicsCircleItem::~GraphicsCircleItem() = default;

QPainterPath GraphicsCircleItem::ring(const QRectF& rect, double margin)
{
    QPainterPath path;
    // Odd-even filling makes the inner ellipse a hole: radius 50 with margin 10 is hit from 40 to
    // 60.
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(rect.adjusted(-margin, -margin, margin, margin));
    path.addEllipse(rect.adjusted(margin, margin, -margin, -margin));
    return path;
}

QRectF GraphicsCircleItem::boundingRect() const { return rect().adjusted(-10, -10, 10, 10); }
QPainterPath GraphicsCircleItem::shape() const { return ring(rect(), 10); }
