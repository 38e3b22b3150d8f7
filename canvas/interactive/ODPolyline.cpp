/*
 * Draws the vertices as one path in a single item, reloading the parameters before each redraw.
 * addPolygon adds only the lines between successive points, so the path stays open.
 */
#include "ODPolyline.h"

#include "AbstractCtrlscene.h"
#include "GraphicsPolylineItem.h"

ODPolyline::ODPolyline(AbstractCtrlscene* scene) : ODVertexShape(scene, 8), m_item(new GraphicsPolylineItem())
{
    m_item->setPen(QPen(m_scene->getPen()));
    adoptItem(m_item, m_item, m_item);
}

ODPolyline::~ODPolyline() = default;

void ODPolyline::updateItem()
{
    applyParams();
    m_pen.setColor(m_penColor);
    m_pen.setWidth(static_cast<int>(m_penWidth));
    m_item->setPen(m_pen);
    // Fully transparent, so that the area between bends is not filled.
    m_item->setBrush(QBrush(QColor(0, 0, 0, 0), Qt::SolidPattern));
    QPainterPath path;
    path.addPolygon(QPolygonF(m_points));
    m_item->setPath(path);
    m_item->setNormalPen(m_pen);
}

void ODPolyline::clearItem()
{
    QPainterPath path;
    path.addPolygon(QPolygonF());
    m_item->setPath(path);
}

bool ODPolyline::intersects(const QRectF& rect, bool) { return itemIntersects(m_item, rect); }

bool ODPolyline::itemHit(const QPointF& point)
{
    // Hover mode uses the item's own test; otherwise a point anywhere in the bounding rectangle
    // counts, even away from the line.
    if (m_scene->isShapeHoverMode())
        return m_item->contains(point);
    return m_item->boundingRect().contains(point);
}
