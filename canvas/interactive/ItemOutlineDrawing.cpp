/*
 * Tells when a brush or pen allows cheaper painting, and draws thin ellipses on whole device
 * pixels, falling back to the plain drawEllipse whenever a condition fails.
 */
#include "ItemOutlineDrawing.h"

#include <QBrush>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>

bool brushPaintsNothing(const QPainter* painter, const QBrush& brush)
{
    if (brush.style() == Qt::NoBrush)
        return true;
    // Other composition modes can change the device even at alpha 0; Source, for one, would erase
    // what is there.
    return brush.style() == Qt::SolidPattern && brush.color().alpha() == 0 &&
           painter->compositionMode() == QPainter::CompositionMode_SourceOver;
}

bool isThinSolidPen(const QPainter* painter, const QPen& pen)
{
    if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern ||
        painter->testRenderHint(QPainter::Antialiasing))
        return false;
    const double width = pen.widthF();
    if (pen.isCosmetic())
        return width <= 1.0;
    // A scene-unit width that stays within a pixel both zoomed, along the
    // transform's longer axis, and not.
    const QTransform& t = painter->worldTransform();
    // Length of the longer transformed unit vector: a width of 0.5 at zoom 3 gives 1.5, which is
    // not thin.
    const double scale =
        std::sqrt(std::max(t.m11() * t.m11() + t.m12() * t.m12(), t.m21() * t.m21() + t.m22() * t.m22()));
    return width <= 1.0 && width * scale <= 1.0;
}

void drawEllipseOutline(QPainter* painter, const QRectF& rect)
{
    const QTransform transform = painter->worldTransform();
    if (transform.type() > QTransform::TxScale || !isThinSolidPen(painter, painter->pen())) {
        painter->drawEllipse(rect);
        return;
    }
    const QRectF onDevice = transform.mapRect(rect);
    // QRect includes its right and bottom pixels, hence the -1: edges at 2.3 and 7.8 become pixels
    // 2 to 7.
    const QRect snapped(QPoint(qRound(onDevice.left()), qRound(onDevice.top())),
                        QPoint(qRound(onDevice.right()) - 1, qRound(onDevice.bottom()) - 1));
    if (snapped.isEmpty()) {
        painter->drawEllipse(rect);
        return;
    }
    // The snapped box is already in device pixels, so the transform must be off while it is drawn.
    painter->resetTransform();
    painter->drawEllipse(snapped);
    painter->setWorldTransform(transform);
}
