#pragma once
#include "ChartLayout.h"

#include <QPainterPath>
#include <QTransform>
#include <QVector>

#include <array>

// Turns a curve's values into what the chart draws, and finds the point of a
// curve nearest to the mouse.
class CurveGeometry {
public:
    // The last reduction of one curve. Panning moves the view by whole
    // pixels, which moves every column run by the same whole pixels: the
    // runs are kept apart from that shift and only moved again.
    struct PathCache {
        bool valid = false;
        bool hasPoints = false;
        std::array<double, 11> key{};
        QPainterPath path;
        QVector<QPointF> points;
    };

    // Builds the path of a curve: gaps split it into subpaths, a run of a
    // single point is a lone moveTo. Positions are chart positions, or, with
    // toViewportPixels, whole viewport pixels through sceneToViewport.
    //
    // Points that fall into one viewport pixel column one after the other
    // are reduced to the first, the lowest, the highest and the last of them,
    // so the path holds at most four points per column and draws the same
    // pixels as the full polyline. points (when not null) receives the
    // position of every point that is not a gap, unreduced.
    //
    // With a cache, a curve whose values and mapping are unchanged but for
    // whole viewport pixels of shift is not reduced again; the caller
    // empties the cache when the values change.
    static void buildPath(const QVector<QPointF>& values, const ChartLayout& layout,
                          const QTransform& sceneToViewport, bool toViewportPixels,
                          QPainterPath* path, QVector<QPointF>* points, PathCache* cache = nullptr);

    // Index of the point nearest in x to x among points sorted by x: the
    // first point at or right of x, or the one before it when that is
    // strictly nearer. -1 when x lies right of the last point or the point
    // found is a gap.
    static int nearestIndex(const QVector<QPointF>& values, double x);
};
