/*
 * Uses the path itself as hit area, inside bounds widened by 20 units on each side.
 */
#include "GraphicsPolylineItem.h"

// With false, isHovered() stays false although pen and cursor still react.
GraphicsPolylineItem::GraphicsPolylineItem(QGraphicsItem* parent)
    : GraphicsHoverItem<QGraphicsPathItem>(parent, false)
{
}

GraphicsPolylineItem::~GraphicsPolylineItem() = default;

QRectF GraphicsPolylineItem::boundingRect() const { return path().boundingRect().adjusted(-20, -20, 20, 20); }
QPainterPath GraphicsPolylineItem::shape() const { return path(); }

void GraphicsPolylineItem::setNormalPen(const QPen& pen)
{
    GraphicsHoverItem::setNormalPen(pen);
    setPen(pen);
}
