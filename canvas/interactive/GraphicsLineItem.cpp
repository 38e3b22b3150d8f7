#include "GraphicsLineItem.h"

#include "AbstractCtrlscene.h"

#include <QCursor>

#include <cmath>

namespace {
constexpr float kPi = 3.141592f;
constexpr double kBandHalfWidth = 10.0;

bool hoverModeOn(const QGraphicsItem* item)
{
    auto* scene = dynamic_cast<AbstractCtrlscene*>(item->scene());
    return scene && scene->isShapeHoverMode();
}
}

bool itemHoverEnter(QAbstractGraphicsShapeItem* item, const QPen& normalPen)
{
    if (!item->isVisible() || !hoverModeOn(item))
        return false;
    item->setCursor(Qt::PointingHandCursor);
    QPen wide = normalPen;
    wide.setWidth(3);
    item->setPen(wide);
    item->update();
    return true;
}

bool itemHoverLeave(QAbstractGraphicsShapeItem* item, const QPen& normalPen)
{
    if (!item->isVisible() || !hoverModeOn(item))
        return false;
    item->setCursor(Qt::ArrowCursor);
    item->setPen(normalPen);
    item->update();
    return true;
}

GraphicsLineItem::GraphicsLineItem(QGraphicsItem* parent)
    : QGraphicsPathItem(parent)
    , GraphicsToolTipItem(this)
{
    setAcceptHoverEvents(true);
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

QRectF GraphicsLineItem::boundingRect() const { return lineBand(m_line).boundingRect(); }
QPainterPath GraphicsLineItem::shape() const { return lineBand(m_line); }

void GraphicsLineItem::setLine(const QLineF& line)
{
    prepareGeometryChange();
    m_line = line;
    QPainterPath path;
    path.moveTo(line.p1());
    path.lineTo(line.p2());
    setPath(path);
}

void GraphicsLineItem::setNormalPen(const QPen& pen)
{
    m_normalPen = pen;
    setPen(pen);
}

void GraphicsLineItem::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    if (itemHoverEnter(this, m_normalPen))
        m_hovered = true;
}

void GraphicsLineItem::hoverMoveEvent(QGraphicsSceneHoverEvent*) {}

void GraphicsLineItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = false;
    itemHoverLeave(this, m_normalPen);
}
