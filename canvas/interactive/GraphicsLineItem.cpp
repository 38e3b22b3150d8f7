/*
 * Draws one segment and answers hit tests with a band around it. setLine keeps the segment, the
 * cached bounds of the band and the path of the base in step. paint compares that path with the
 * segment to choose between a direct line and the drawing of the base.
 */
#include "GraphicsLineItem.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cmath>

namespace {
constexpr float kPi = 3.141592f;
constexpr double kBandHalfWidth = 10.0;
}

// The bounds are taken from the still empty m_line, so m_line has to stay declared before
// m_bandBounds.
GraphicsLineItem::GraphicsLineItem(QGraphicsItem* parent)
    : GraphicsHoverItem<QGraphicsPathItem>(parent)
    , m_bandBounds(lineBand(m_line).boundingRect())
{
}

GraphicsLineItem::~GraphicsLineItem() = default;

QPainterPath GraphicsLineItem::lineBand(const QLineF& line)
{
    // QLineF measures the angle counter-clockwise with y pointing down, so (sin, cos) is
    // perpendicular to the line. From (0,0) to (100,0) the angle is 0 and d is (0,10), giving a
    // band from y -10 to 10.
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

// The segment drawn as a line gives the pixels of the two-point path without
// going through the path stroker; a path set apart from the line is drawn
// as a path.
void GraphicsLineItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    const QPainterPath drawn = path();
    const bool isLine = drawn.elementCount() == 2 && QPointF(drawn.elementAt(0)) == m_line.p1() &&
                        QPointF(drawn.elementAt(1)) == m_line.p2();
    if (!isLine || (option->state & QStyle::State_Selected)) {
        GraphicsHoverItem::paint(painter, option, widget);
        return;
    }
    if (paintAsPointWhenTiny(painter, drawnBounds(*this), pen()))
        return;
    painter->setPen(pen());
    painter->setBrush(brush());
    painter->drawLine(m_line);
}

void GraphicsLineItem::setLine(const QLineF& line)
{
    // Has to come before m_bandBounds changes, as the scene still needs the old bounds to update
    // its index.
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
