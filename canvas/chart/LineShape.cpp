/*
 * Paints a curve from its prebuilt path and point list; drawing the path leaves the painter's pen
 * in the curve's colour.
 */
#include "LineShape.h"

#include <QPainter>

void LineShape::draw(QPainter* painter) const
{
    QPen pen = painter->pen();
    pen.setColor(m_color);
    painter->setPen(pen);
    painter->drawPath(m_path);
}

void LineShape::drawPoints(QPainter* painter) const
{
    if (!m_points.isEmpty())
        painter->drawPoints(m_points.constData(), m_points.size());
}
