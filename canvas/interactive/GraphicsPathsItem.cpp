#include "GraphicsPathsItem.h"

#include "ItemLevelOfDetail.h"

#include <QPainter>

GraphicsPathsItem::GraphicsPathsItem(QGraphicsItem* parent)
    : QAbstractGraphicsShapeItem(parent)
{
}

GraphicsPathsItem::~GraphicsPathsItem() = default;

QRectF GraphicsPathsItem::boundingRect() const { return m_bounds; }

void GraphicsPathsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QPen outline = pen();
    painter->setBrush(brush());
    painter->setPen(outline);
    for (const QPainterPath& path : qAsConst(m_paths)) {
        if (paintAsPointWhenTiny(painter, path.boundingRect(), outline))
            painter->setPen(outline);
        else
            painter->drawPath(path);
    }
}

void GraphicsPathsItem::setPaths(QList<QPainterPath> paths)
{
    prepareGeometryChange();
    m_paths = std::move(paths);
    m_bounds = QRectF();
    for (const QPainterPath& path : qAsConst(m_paths))
        m_bounds = m_bounds.united(path.boundingRect());
}
