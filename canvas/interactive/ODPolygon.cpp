/*
 * Draws the vertices in m_points as one filled polygon item and answers hits with that item's own
 * test. updateItem reloads the parameters first, then passes pen, brush and points on.
 */
#include "ODPolygon.h"

#include "AbstractCtrlscene.h"
#include "GraphicsPolygonItem.h"

ODPolygon::ODPolygon(AbstractCtrlscene* scene) : ODVertexShape(scene, 7), m_item(new GraphicsPolygonItem())
{
    m_item->setPen(QPen(m_scene->getPen()));
    // The item is handed to the base class; the destructor here deletes nothing.
    adoptItem(m_item, m_item, m_item);
}

ODPolygon::~ODPolygon() = default;

void ODPolygon::updateItem()
{
    applyParams();
    m_pen.setColor(m_penColor);
    m_pen.setWidth(static_cast<int>(m_penWidth));
    m_item->setPen(m_pen);
    m_item->setBrush(QBrush(m_brushColor, Qt::SolidPattern));
    m_item->setPolygon(QPolygonF(m_points));
    m_item->setNormalPen(m_pen);
}

void ODPolygon::clearItem()
{
    m_item->setPolygon(QPolygonF());
    m_item->clearHover();
}

bool ODPolygon::intersects(const QRectF& rect, bool) { return itemIntersects(m_item, rect); }

bool ODPolygon::itemHit(const QPointF& point)
{
    return m_item->contains(point);
}
