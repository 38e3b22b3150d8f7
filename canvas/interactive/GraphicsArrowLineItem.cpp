#include "GraphicsArrowLineItem.h"

#include "GraphicsLineItem.h"

#include <QCursor>
#include <QPainterPathStroker>

GraphicsArrowLineItem::GraphicsArrowLineItem(QGraphicsItem* parent)
    : QGraphicsPathItem(parent)
    , GraphicsToolTipItem(this)
{
    setAcceptHoverEvents(true);
    setCursor(Qt::CrossCursor);
}

GraphicsArrowLineItem::~GraphicsArrowLineItem() = default;

QRectF GraphicsArrowLineItem::boundingRect() const
{
    return path().boundingRect().adjusted(-10, -10, 10, 10);
}

QPainterPath GraphicsArrowLineItem::shape() const
{
    QPainterPathStroker stroker;
    stroker.setWidth(5);
    return stroker.createStroke(path());
}

void GraphicsArrowLineItem::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    if (itemHoverEnter(this, m_normalPen))
        m_hovered = true;
}

void GraphicsArrowLineItem::hoverMoveEvent(QGraphicsSceneHoverEvent*) {}

void GraphicsArrowLineItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = false;
    itemHoverLeave(this, m_normalPen);
}
