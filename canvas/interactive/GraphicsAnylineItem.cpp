#include "GraphicsAnylineItem.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace {
// Width of the stroke that hit tests and rubber bands meet.
constexpr double kHitStrokeWidth = 40.0;
// How far that stroke reaches past the path: half its width, times the
// diagonal of a square cap.
const double kHitReach = kHitStrokeWidth / 2 * std::sqrt(2.0);
}

GraphicsAnylineItem::GraphicsAnylineItem(QGraphicsItem* parent)
    : GraphicsHoverItem<QGraphicsPathItem>(parent)
{
}

GraphicsAnylineItem::~GraphicsAnylineItem() = default;

QRectF GraphicsAnylineItem::boundingRect() const
{
    // The scene finds items by these bounds before it asks their shape, so
    // they cover the hit stroke as well as the painted pen.
    const double reach = std::max({10.0, kHitReach, pen().widthF()});
    return path().boundingRect().adjusted(-reach, -reach, reach, reach);
}

QPainterPath GraphicsAnylineItem::shape() const
{
    QPainterPathStroker stroker;
    stroker.setWidth(kHitStrokeWidth);
    return stroker.createStroke(path());
}

void GraphicsAnylineItem::setPath(const QPainterPath& path)
{
    prepareGeometryChange();
    QGraphicsPathItem::setPath(path);
}
