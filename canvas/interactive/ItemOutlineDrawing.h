#pragma once

#include <QRectF>

class QBrush;
class QPainter;
class QPen;

// Cheaper ways for the shape items to draw what QPainter would draw, where
// tens of thousands of them are painted at once.

// Whether filling with the brush leaves the device as it was: no brush, or
// a fully transparent solid one painted over what is there.
bool brushPaintsNothing(const QPainter* painter, const QBrush& brush);

// Whether the pen draws solid lines one device pixel wide, aliased, with the
// painter's current transform and also without any.
bool isThinSolidPen(const QPainter* painter, const QPen& pen);

// Draws the ellipse inscribed in rect with the painter's pen and brush. With
// a thin pen and a transform that only scales and moves, the ellipse's box
// is snapped to whole device pixels (half a pixel at most), where the
// raster engine draws it scanline by scanline instead of flattening and
// stroking four curves.
void drawEllipseOutline(QPainter* painter, const QRectF& rect);
