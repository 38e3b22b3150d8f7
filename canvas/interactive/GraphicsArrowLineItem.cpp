/*
 * Gives an arrow line its cross cursor, its bounds and its hit area.
 */
#include "GraphicsArrowLineItem.h"

#include <QCursor>
#include <QPainterPathStroker>

GraphicsArrowLineItem::GraphicsArrowLineItem(QGraphicsItem* parent)
    : GraphicsHoverItem<QGraphicsPathItem>(parent)
{
    setCursor(Qt::CrossCursor);
}

GraphicsArrowLineItem::~GraphicsArrowLineItem() = default;

QRectF GraphicsArrowLineItem::boundingRect() const
{
    // The hit stroke reaches 2.5 units to either side of the path, well inside this margin.
    return path().boundingRect().adjusted(-10, -10, 10, 10);
}

QPainterPath GraphicsArrowLineItem::shape() const
{
    QPainterPathStroker stroker;
    stroker.setWidth(5);
    return stroker.createStroke(path());
}
