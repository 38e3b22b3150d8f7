/*
 * Measures an outline, half the pen width included, in device pixels and replaces one that is too
 * small to see by a single point.
 */
#include "ItemLevelOfDetail.h"

#include <QPainter>
#include <QPen>
#include <QRectF>

bool isBelowAPixel(const QPainter* painter, const QRectF& bounds, const QPen& pen)
{
    const double w = pen.widthF() / 2;
    const QRectF onDevice = painter->worldTransform().mapRect(bounds.adjusted(-w, -w, w, w));
    return onDevice.width() < 1.0 && onDevice.height() < 1.0;
}

bool paintAsPointWhenTiny(QPainter* painter, const QRectF& bounds, const QPen& pen)
{
    if (!isBelowAPixel(painter, bounds, pen))
        return false;
    // Width 0 makes the pen cosmetic, so the point stays one pixel at any zoom.
    painter->setPen(QPen(pen.color(), 0));
    painter->drawPoint(bounds.center());
    return true;
}
