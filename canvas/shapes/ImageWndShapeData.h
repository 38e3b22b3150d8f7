#pragma once

#include "ImageWndShape.h"

#include <QAtomicInt>

#include <optional>

// The shared geometry record behind ImageWndShape values. Only the
// reference count is thread-safe; the geometry belongs to whichever value
// holds the record alone when it writes.
class ImageWndShapeData {
public:
    ImageWndShapeData() = default;
    ImageWndShapeData(const ImageWndShapeData&) = delete;
    ImageWndShapeData& operator=(const ImageWndShapeData&) = delete;

    unsigned kind = ImageWndShape::Empty;
    QAtomicInt refCount{1};
    KivPoint p1;
    KivPoint p2;
    // Numeric parameters by kind; zero until a writer sets them.
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;
    // Text records only: a default font costs a text conversion, and every
    // record read back from a shape starts as a default record.
    std::optional<KivFont> font;
    KivVar text;
    KivPointArray points;
    KivRegion region;
    KivContourArray contours;
    KivImage image;
    // Segment flags of an any-polygon, or the two rake or spoke integers.
    QVector<int> ints;
};
