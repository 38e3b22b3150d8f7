/*
 * Draws the open path of its base class as a closed outline, with updateItem for the full styling
 * and updateClosedPath for the drawing path.
 */
#include "ODAnyCloseLine.h"

#include "GraphicsAnylineItem.h"

ODAnyCloseLine::ODAnyCloseLine(AbstractCtrlscene* scene) : ODAnyLine(scene, 13) {}

ODAnyCloseLine::~ODAnyCloseLine() = default;

void ODAnyCloseLine::updateItem()
{
    applyParams();
    QPainterPath path = openPath();
    // An empty list has no first point to return to.
    if (!m_points.isEmpty())
        path.lineTo(m_points.first());
    m_pen.setColor(m_penColor);
    m_pen.setWidth(static_cast<int>(m_penWidth));
    m_item->setPen(m_pen);
    m_item->setBrush(QBrush(m_brushColor, Qt::SolidPattern));
    m_item->setPath(path);
    m_item->setNormalPen(m_pen);
}

void ODAnyCloseLine::clearItem() { m_item->setPath(QPainterPath()); }

void ODAnyCloseLine::updateDrawingPath() { updateClosedPath(); }

// Renews only the path and the pen colour; the pen width and the brush stay as last set.
void ODAnyCloseLine::updateClosedPath()
{
    applyParams();
    QPainterPath path = openPath();
    path.closeSubpath();
    m_pen.setColor(m_penColor);
    m_item->setPen(m_pen);
    m_item->setNormalPen(m_pen);
    m_item->setPath(path);
}
