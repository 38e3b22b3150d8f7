/*
 * Widens the bounds of the polygon by 20 units on each side; the hit area stays that of Qt's
 * polygon item.
 */
#include "GraphicsPolygonItem.h"

GraphicsPolygonItem::GraphicsPolygonItem(QGraphicsItem* parent)
    : GraphicsHoverItem<QGraphicsPolygonItem>(parent)
{
}

GraphicsPolygonItem::~GraphicsPolygonItem() = default;

QRectF GraphicsPolygonItem::boundingRect() const
{
    return polygon().boundingRect().adjusted(-20, -20, 20, 20);
}

QPainterPath GraphicsPolygonItem::shape() const { return QGraphicsPolygonItem::shape(); }
