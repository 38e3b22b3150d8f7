#include "GraphicsEllipseItem.h"

#include "GraphicsCircleItem.h"

GraphicsEllipseItem::GraphicsEllipseItem(QGraphicsItem* parent)
    : GraphicsHoverItem<QGraphicsEllipseItem>(parent)
{
}

GraphicsEllipseItem::~GraphicsEllipseItem() = default;

// Covers the whole hit ring, so hover and item queries reach its outer band.
QRectF GraphicsEllipseItem::boundingRect() const { return rect().adjusted(-20, -20, 20, 20); }
QPainterPath GraphicsEllipseItem::shape() const { return GraphicsCircleItem::ring(rect(), 20); }
