#include "ItemLevelOfDetail.h"

#include <QPainter>
#include <QPen>
#include <QRectF>

bool paintAsPointWhenTiny(QPainter* painter, const QRectF& bounds, const QPen& pen)
{
    const double w = pen.widthF() / 2;
    const QRectF onDevice = painter->worldTransform().mapRect(bounds.adjusted(-w, -w, w, w));
    if (onDevice.width() >= 1.0 || onDevice.height() >= 1.0)
        return false;
    painter->setPen(QPen(pen.color(), 0));
    painter->drawPoint(bounds.center());
    return true;
}
