#include "GraphicsAnylineItem.h"

#include <QPainterPathStroker>

GraphicsAnylineItem::GraphicsAnylineItem(QGraphicsItem* parent)
    : GraphicsHoverItem<QGraphicsPathItem>(parent)
{
}

GraphicsAnylineItem::~GraphicsAnylineItem() = default;

QRectF GraphicsAnylineItem::boundingRect() const { return path().boundingRect().adjusted(-10, -10, 10, 10); }

QPainterPath GraphicsAnylineItem::shape() const
{
    QPainterPathStroker stroker;
    stroker.setWidth(40);
    return stroker.createStroke(path());
}

void GraphicsAnylineItem::setPath(const QPainterPath& path)
{
    prepareGeometryChange();
    QGraphicsPathItem::setPath(path);
}
