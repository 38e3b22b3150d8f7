#include "GraphicsLineItem.h"

#include <cmath>

namespace {
constexpr float kPi = 3.141592f;
constexpr double kBandHalfWidth = 10.0;
}

GraphicsLineItem::GraphicsLineItem(QGraphicsItem* parent)
    : GraphicsHoverItem<QGraphicsPathItem>(parent)
    , m_bandBounds(lineBand(m_line).boundingRect())
{
}

GraphicsLineItem::~GraphicsLineItem() = default;

QPainterPath GraphicsLineItem::lineBand(const QLineF& line)
{
    const double t = line.angle() * double(kPi) / 180.0;
    const QPointF d(kBandHalfWidth * std::sin(t), kBandHalfWidth * std::cos(t));
    const QLineF l1 = line.translated(d);
    const QLineF l2 = line.translated(-d);
    QPainterPath band;
    band.moveTo(l1.p1());
    band.lineTo(l1.p2());
    band.lineTo(l2.p2());
    band.lineTo(l2.p1());
    band.lineTo(l1.p1());
    return band;
}

QRectF GraphicsLineItem::boundingRect() const { return m_bandBounds; }
QPainterPath GraphicsLineItem::shape() const { return lineBand(m_line); }

void GraphicsLineItem::setLine(const QLineF& line)
{
    prepareGeometryChange();
    m_line = line;
    m_bandBounds = lineBand(line).boundingRect();
    QPainterPath path;
    path.moveTo(line.p1());
    path.lineTo(line.p2());
    setPath(path);
}

void GraphicsLineItem::setNormalPen(const QPen& pen)
{
    GraphicsHoverItem::setNormalPen(pen);
    setPen(pen);
}
