#pragma once

#include "KivImage.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QTransform>

// Renders only the part of an image that a view shows, at view resolution,
// by nearest-neighbour sampling: into a picture of at most vw x vh pixels
// whose pixel (0, 0) is the first view pixel of the image inside the
// viewport. One channel gives an indexed picture with the palette of
// `coding` (16-bit samples by their high byte), three channels an opaque
// ARGB32 picture on `background`. Other channel counts and depths other
// than 8 and 16 bits leave *out as it was.

// The target rectangle is where `transform` maps the image rectangle.
void copyTransformedToQImage(const KivImage* image, QImage* out, double vw, double vh, const QTransform& transform,
                             const QColor& background, int coding);
// The image is shown scaled into `target`, in view pixels.
void copyScaledToQImage(const KivImage* image, QImage* out, double vw, double vh, const QRect& target,
                        const QColor& background, int coding);
