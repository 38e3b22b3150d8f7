#pragma once

#include <QGraphicsEllipseItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QRectF>

class QPainter;
class QPen;

// Level of detail of the drawn shape items: an item whose outline covers
// less than a pixel on the paint device in both directions is drawn as a
// single point in its pen colour. Returns true when it drew the point, so
// the item skips its own drawing; the painter then holds the point's pen.
bool paintAsPointWhenTiny(QPainter* painter, const QRectF& bounds, const QPen& pen);

// Whether an outline within bounds, drawn with the pen, covers less than a
// pixel on the painter's device in both directions.
bool isBelowAPixel(const QPainter* painter, const QRectF& bounds, const QPen& pen);

// The bounds of what an item draws, without the hit area that some items
// widen their bounds and shape by.
inline QRectF drawnBounds(const QGraphicsRectItem& item) { return item.rect(); }
inline QRectF drawnBounds(const QGraphicsEllipseItem& item) { return item.rect(); }
inline QRectF drawnBounds(const QGraphicsPathItem& item) { return item.path().controlPointRect(); }
inline QRectF drawnBounds(const QGraphicsPolygonItem& item) { return item.polygon().boundingRect(); }
