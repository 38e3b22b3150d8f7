#include "CurveGeometry.h"

// Qt's emit keyword clashes with a oneTBB member name.
#pragma push_macro("emit")
#undef emit
#include "KivParallel.h"
#pragma pop_macro("emit")

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The points of one run of consecutive points in one pixel column.
struct ColumnRun {
    QPointF first, low, high, last;
    int lowIndex, highIndex, lastIndex;
    bool startsSubpath;
};

// Positions far beyond any screen are clamped, so whole-pixel conversion
// stays inside the integer range.
constexpr double positionLimit = 1e15;

double wholeFloor(double v)
{
    v = std::clamp(v, -positionLimit, positionLimit);
    const auto t = static_cast<long long>(v);
    return static_cast<double>(t - (static_cast<double>(t) > v));
}

struct Mapping {
    double minX, minY, scaleX, scaleY, originX, originY, m11, m22, dx, dy;
    bool toPixels;
    // Whole-pixel mapping folded into a * v + b, rounding included.
    double pixelAx = 0, pixelBx = 0, pixelAy = 0, pixelBy = 0;

    void foldPixels()
    {
        pixelAx = m11 / scaleX;
        pixelBx = (originX - minX / scaleX) * m11 + dx + 0.5;
        pixelAy = -m22 / scaleY;
        pixelBy = (originY + minY / scaleY) * m22 + dy + 0.5;
    }
};

// The position of a value, and (when asked) the whole pixel column it falls
// into.
QPointF positionOf(const QPointF& v, const Mapping& m, double* column = nullptr)
{
    if (m.toPixels) {
        // Value to whole pixel in one multiply-add per axis.
        const double x = wholeFloor(v.x() * m.pixelAx + m.pixelBx);
        if (column)
            *column = x;
        return QPointF(x, wholeFloor(v.y() * m.pixelAy + m.pixelBy));
    }
    const double x = (v.x() - m.minX) / m.scaleX + m.originX;
    if (column)
        *column = wholeFloor(x * m.m11 + m.dx);
    return QPointF(x, m.originY - (v.y() - m.minY) / m.scaleY);
}

double columnOf(double x, const Mapping& m)
{
    if (m.toPixels)
        return wholeFloor(x * m.pixelAx + m.pixelBx);
    return wholeFloor(((x - m.minX) / m.scaleX + m.originX) * m.m11 + m.dx);
}

// Reduces values[begin, end) to its column runs. The first point starts a
// subpath when it is the curve's first or follows a gap.
void reduceRange(const QVector<QPointF>& values, int begin, int end, const Mapping& m, std::vector<ColumnRun>* out)
{
    bool pendingSubpath = begin == 0 || ChartLayout::isGap(values[begin - 1]);
    bool open = false;
    double column = 0.0;
    ColumnRun run{};
    int count = 0;
    for (int i = begin; i < end; ++i) {
        const QPointF& v = values[i];
        if (ChartLayout::isGap(v)) {
            if (open)
                out->push_back(run);
            open = false;
            pendingSubpath = true;
            continue;
        }
        double c;
        const QPointF pos = positionOf(v, m, &c);
        const double y = pos.y();
        if (pendingSubpath || !open || c != column) {
            if (open)
                out->push_back(run);
            open = true;
            column = c;
            run.first = run.last = run.low = run.high = pos;
            run.lowIndex = run.highIndex = run.lastIndex = 0;
            run.startsSubpath = pendingSubpath;
            pendingSubpath = false;
            count = 1;
            continue;
        }
        const int index = count++;
        if (y < run.low.y()) {
            run.low = pos;
            run.lowIndex = index;
        }
        if (y > run.high.y()) {
            run.high = pos;
            run.highIndex = index;
        }
        run.last = pos;
        run.lastIndex = index;
    }
    if (open)
        out->push_back(run);
}

// Whether x never falls from one point to the next, so pixel columns come
// in order and a column's points can be found by search.
bool columnsInOrder(const QVector<QPointF>& values, int begin, int end, const Mapping& m)
{
    if (!(m.m11 > 0 && m.scaleX > 0 && m.m22 > 0 && m.scaleY > 0))
        return false;
    for (int i = begin + 1; i < end; ++i)
        if (!(values[i - 1].x() <= values[i].x()))
            return false;
    return true;
}

// reduceRange for points whose columns come in order: each column's points
// are found by a galloping search, and only the first, last and the highest
// and lowest values of the column are mapped.
void reduceOrderedRange(const QVector<QPointF>& values, int begin, int end, const Mapping& m,
                        std::vector<ColumnRun>* out)
{
    // A higher value lies higher on the screen: y positions fall as values grow.
    bool pendingSubpath = begin == 0 || ChartLayout::isGap(values[begin - 1]);
    int i = begin;
    while (i < end) {
        const double column = columnOf(values[i].x(), m);
        int step = 1, low = i, high = i + 1;
        while (high < end && columnOf(values[high].x(), m) == column) {
            low = high;
            step *= 2;
            high = std::min(end, i + step);
        }
        while (high - low > 1) {
            const int mid = low + (high - low) / 2;
            (columnOf(values[mid].x(), m) == column ? low : high) = mid;
        }
        const int columnEnd = high;
        // The column's points, split at gaps into runs.
        int k = i;
        while (k < columnEnd) {
            if (ChartLayout::isGap(values[k])) {
                pendingSubpath = true;
                ++k;
                continue;
            }
            const int start = k;
            int top = k, bottom = k;
            double topY = values[k].y(), bottomY = topY;
            for (++k; k < columnEnd && !ChartLayout::isGap(values[k]); ++k) {
                const double y = values[k].y();
                if (y > topY) {
                    topY = y;
                    top = k;
                }
                if (y < bottomY) {
                    bottomY = y;
                    bottom = k;
                }
            }
            ColumnRun run;
            run.first = positionOf(values[start], m);
            run.low = positionOf(values[top], m);
            run.high = positionOf(values[bottom], m);
            run.last = positionOf(values[k - 1], m);
            // Values apart but on one pixel row keep the first of them.
            run.lowIndex = run.low.y() == run.first.y() ? 0 : top - start;
            run.highIndex = run.high.y() == run.first.y() ? 0 : bottom - start;
            run.lastIndex = k - 1 - start;
            run.startsSubpath = pendingSubpath;
            pendingSubpath = false;
            out->push_back(run);
        }
        i = columnEnd;
    }
}

// First, then lowest and highest in the order they came, then last.
void emitRun(const ColumnRun& run, bool& started, QPainterPath* path)
{
    const auto put = [&](const QPointF& p, bool move) {
        if (move)
            path->moveTo(p);
        else
            path->lineTo(p);
    };
    put(run.first, run.startsSubpath || !started);
    started = true;
    const bool lowFirst = run.lowIndex <= run.highIndex;
    const QPointF& a = lowFirst ? run.low : run.high;
    const QPointF& b = lowFirst ? run.high : run.low;
    const int ai = lowFirst ? run.lowIndex : run.highIndex;
    const int bi = lowFirst ? run.highIndex : run.lowIndex;
    int emitted = 0;
    if (ai > emitted) {
        put(a, false);
        emitted = ai;
    }
    if (bi > emitted) {
        put(b, false);
        emitted = bi;
    }
    if (run.lastIndex > emitted)
        put(run.last, false);
}

// The position of every point that is not a gap: each one gets its dot,
// however many share a pixel column.
void collectPoints(const QVector<QPointF>& values, const Mapping& m, QVector<QPointF>* out)
{
    out->reserve(values.size());
    for (const QPointF& v : values)
        if (!ChartLayout::isGap(v))
            out->append(positionOf(v, m));
}

} // namespace

void CurveGeometry::buildPath(const QVector<QPointF>& values, const ChartLayout& layout,
                              const QTransform& sceneToViewport, bool toViewportPixels,
                              QPainterPath* path, QVector<QPointF>* points, PathCache* cache)
{
    *path = QPainterPath();
    if (points)
        points->clear();
    const QPointF o = layout.origin();
    // The view transform of a chart only scales and translates. Its whole
    // pixels of shift move every column run alike and are added at the end.
    const double shiftX = std::floor(sceneToViewport.dx());
    const double shiftY = std::floor(sceneToViewport.dy());
    Mapping m{layout.minXPoint.x(), layout.minYPoint.y(), layout.valueScaleX, layout.valueScaleY,
                    o.x(),                o.y(),                sceneToViewport.m11(), sceneToViewport.m22(),
                    sceneToViewport.dx() - shiftX, sceneToViewport.dy() - shiftY, toViewportPixels};
    m.foldPixels();
    const QPointF shift = toViewportPixels ? QPointF(shiftX, shiftY) : QPointF();
    const std::array<double, 11> key{m.minX, m.minY, m.scaleX, m.scaleY, m.originX, m.originY,
                                     m.m11,  m.m22,  m.dx,     m.dy,     toViewportPixels ? 1.0 : 0.0};

    const auto deliver = [&](const QPainterPath& base, const QVector<QPointF>& basePoints) {
        *path = shift.isNull() ? base : base.translated(shift);
        if (!points)
            return;
        *points = basePoints;
        if (!shift.isNull())
            for (QPointF& p : *points)
                p += shift;
    };
    if (cache && cache->valid && cache->key == key && (cache->hasPoints || !points)) {
        deliver(cache->path, cache->points);
        return;
    }

    // Large curves are reduced in chunks side by side; a chunk border only
    // splits a column run in two, which draws the same pixels.
    constexpr int chunk = 1 << 16;
    const int n = values.size();
    const int chunks = std::max(1, (n + chunk - 1) / chunk);
    std::vector<std::vector<ColumnRun>> runs(chunks);
    const auto reduceChunk = [&](int c) {
        const int begin = c * chunk, end = std::min(n, (c + 1) * chunk);
        if (columnsInOrder(values, begin, end, m))
            reduceOrderedRange(values, begin, end, m, &runs[c]);
        else
            reduceRange(values, begin, end, m, &runs[c]);
    };
    if (chunks == 1)
        reduceChunk(0);
    else
        kiv::parallelFor(0, chunks, reduceChunk);

    QPainterPath base;
    QVector<QPointF> basePoints;
    bool started = false;
    for (const auto& part : runs)
        for (const ColumnRun& run : part)
            emitRun(run, started, &base);
    if (points)
        collectPoints(values, m, &basePoints);
    deliver(base, basePoints);
    if (cache) {
        cache->valid = true;
        cache->hasPoints = points != nullptr;
        cache->key = key;
        cache->path = base;
        cache->points = basePoints;
    }
}

int CurveGeometry::nearestIndex(const QVector<QPointF>& values, double x)
{
    const auto it = std::lower_bound(values.cbegin(), values.cend(), x,
                                     [](const QPointF& p, double v) { return p.x() < v; });
    if (it == values.cend() || ChartLayout::isGap(*it))
        return -1;
    int index = static_cast<int>(it - values.cbegin());
    if (index > 0 && (it->x() - x) > (x - (it - 1)->x()))
        --index;
    return index;
}
