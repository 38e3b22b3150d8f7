#include "CurveGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Collects the positions of one pixel column before they go into the path.
class ColumnReducer {
public:
    ColumnReducer(QPainterPath* path, QVector<QPointF>* points) : m_path(path), m_points(points) {}

    void add(const QPointF& pos, double deviceX, bool startsSubpath)
    {
        const double column = std::floor(deviceX);
        if (startsSubpath || !m_open || column != m_column) {
            flush();
            m_column = column;
            m_open = true;
            m_first = m_last = m_low = m_high = pos;
            m_lowIndex = m_highIndex = m_lastIndex = 0;
            m_count = 1;
            m_newSubpath = startsSubpath || m_pendingSubpath;
            m_pendingSubpath = false;
            return;
        }
        const int index = m_count++;
        if (pos.y() < m_low.y()) {
            m_low = pos;
            m_lowIndex = index;
        }
        if (pos.y() > m_high.y()) {
            m_high = pos;
            m_highIndex = index;
        }
        m_last = pos;
        m_lastIndex = index;
    }

    // The next point starts a new subpath.
    void breakPath()
    {
        flush();
        m_open = false;
        m_pendingSubpath = true;
    }

    void flush()
    {
        if (!m_open)
            return;
        m_open = false;
        put(m_first, m_newSubpath);
        // Lowest and highest in the order they came, then the last.
        const bool lowFirst = m_lowIndex <= m_highIndex;
        const QPointF& a = lowFirst ? m_low : m_high;
        const QPointF& b = lowFirst ? m_high : m_low;
        const int ai = lowFirst ? m_lowIndex : m_highIndex;
        const int bi = lowFirst ? m_highIndex : m_lowIndex;
        int emitted = 0;
        if (ai > emitted) {
            put(a, false);
            emitted = ai;
        }
        if (bi > emitted) {
            put(b, false);
            emitted = bi;
        }
        if (m_lastIndex > emitted)
            put(m_last, false);
    }

private:
    void put(const QPointF& p, bool move)
    {
        if (move)
            m_path->moveTo(p);
        else
            m_path->lineTo(p);
        if (m_points)
            m_points->append(p);
    }

    QPainterPath* m_path;
    QVector<QPointF>* m_points;
    bool m_open = false;
    bool m_pendingSubpath = true;
    bool m_newSubpath = true;
    double m_column = 0.0;
    QPointF m_first, m_last, m_low, m_high;
    int m_lowIndex = 0, m_highIndex = 0, m_lastIndex = 0, m_count = 0;
};

} // namespace

void CurveGeometry::buildPath(const QVector<QPointF>& values, const ChartLayout& layout,
                              const QTransform& sceneToViewport, bool toViewportPixels,
                              QPainterPath* path, QVector<QPointF>* points)
{
    *path = QPainterPath();
    if (points)
        points->clear();
    const QPointF o = layout.origin();
    const double minX = layout.minXPoint.x(), minY = layout.minYPoint.y();
    const double sx = layout.valueScaleX, sy = layout.valueScaleY;
    // The view transform of a chart only scales and translates.
    const double m11 = sceneToViewport.m11(), m22 = sceneToViewport.m22();
    const double dx = sceneToViewport.dx(), dy = sceneToViewport.dy();

    ColumnReducer reducer(path, points);
    for (const QPointF& v : values) {
        if (ChartLayout::isGap(v)) {
            reducer.breakPath();
            continue;
        }
        QPointF pos((v.x() - minX) / sx + o.x(), o.y() - (v.y() - minY) / sy);
        double deviceX = pos.x() * m11 + dx;
        if (toViewportPixels) {
            pos = QPointF(std::floor(deviceX + 0.5), std::floor(pos.y() * m22 + dy + 0.5));
            deviceX = pos.x();
        }
        reducer.add(pos, deviceX, false);
    }
    reducer.flush();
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
