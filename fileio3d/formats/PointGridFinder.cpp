#include "PointGridFinder.h"

#include "KivParallel.h"
#include "PointGridKernels.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace kiv3dio {

namespace {

// Whether a point counts at threshold and lies nearer 0 than nearX and
// nearY on its axes; without a branch on its kind (holes come at random).
inline __attribute__((always_inline)) bool nearZero(float x, float y, float nearX, float nearY, float threshold)
{
    const float ax = std::fabs(x), ay = std::fabs(y), m = std::max(ax, ay);
    return (int(ax < nearX) & int(ay < nearY) & int(m > 0.0f) & int(m >= threshold)) != 0;
}

// Whether any of n points given as x, y pairs does; on the widest vectors
// the processor has.
inline __attribute__((always_inline)) bool anyNearZeroOn(const float* p, size_t n, float nearX, float nearY,
                                                         float threshold)
{
    int any = 0;
    for (size_t i = 0; i < n; ++i)
        any |= int(nearZero(p[2 * i], p[2 * i + 1], nearX, nearY, threshold));
    return any != 0;
}

bool anyNearZero(const float* p, size_t n, float nearX, float nearY, float threshold)
{
    return onWidestVectors<anyNearZeroOn>(p, n, nearX, nearY, threshold);
}

} // namespace

PointGridFinder::PointGridFinder(int rows, int cols, int channels, int bits, bool readAgain)
    : m_kept(rows, cols, channels, readAgain), m_values(m_kept), m_rows(m_kept.rows()), m_cols(m_kept.cols()),
      m_bits(bits)
{
}

void PointGridFinder::addRows(int first, int count, const float* points, float* heights, bool stay)
{
    m_kept.add(first, count, points, heights, stay);
}

bool PointGridFinder::finish(RangeHeader& header, const cv::Mat& heights, const PointRowsAgain& again)
{
    m_kept.clearLost();
    const std::vector<PointRows::Held> columns = mergedColumns();
    m_points = 0;
    for (int r = 0; r < m_rows; ++r)
        m_points += m_kept.pointCount(r);
    m_clean = true;
    for (const auto* held : {&columns, &m_kept.rowsHeld()}) {
        for (const PointRows::Held& h : *held)
            m_clean = m_clean && h.single;
    }
    m_linesOff = false;
    m_rowsNearZero.clear();
    m_holesBelow = 0.0f;
    if (!(m_clean ? fitHeldLines(columns) : findNoisyGrid(heights, again)))
        return false;
    header.resolutionX = m_x.resolution;
    header.resolutionY = m_y.resolution;
    header.offsetX = m_x.offset;
    header.offsetY = m_y.offset;
    return true;
}

// What each column holds over the rows of every thread.
std::vector<PointRows::Held> PointGridFinder::mergedColumns() const
{
    std::vector<PointRows::Held> columns(static_cast<size_t>(m_cols));
    for (const PointRows::Part& part : m_kept.parts()) {
        for (size_t c = 0; c < part.columns.size(); ++c)
            columns[c].merge(part.columns[c]);
    }
    return columns;
}

// Each column and row holds one value: the grid is found from those, and
// whether any line lies off it, or near 0, is noted for markOffGrid.
bool PointGridFinder::fitHeldLines(const std::vector<PointRows::Held>& columns)
{
    const auto keep = [](const std::vector<PointRows::Held>& held, std::vector<float>& kept) {
        kept.assign(held.size(), std::numeric_limits<float>::quiet_NaN());
        for (size_t i = 0; i < held.size(); ++i) {
            if (held[i].any)
                kept[i] = held[i].value;
        }
        return GridAxis::valuesOf(kept);
    };
    if (!m_x.fit(keep(columns, m_columnValue), m_cols, m_bits)
        || !m_y.fit(keep(m_kept.rowsHeld(), m_rowValue), m_rows, m_bits))
        return false;
    for (int c = 0; c < m_cols; ++c) {
        const float v = m_columnValue[size_t(c)];
        if (columns[size_t(c)].any && !(std::fabs(v - m_x.place[size_t(c)]) <= m_x.tolerance))
            m_linesOff = true;
    }
    for (int r = 0; r < m_rows; ++r) {
        const float v = m_rowValue[size_t(r)];
        const bool any = m_kept.rowHeld(r).any;
        if (any && !(std::fabs(v - m_y.place[size_t(r)]) <= m_y.tolerance))
            m_linesOff = true;
        if (any && m_y.nearZero[size_t(r)])
            m_rowsNearZero.push_back(r);
    }
    return true;
}

// Medians of the sampled points, with the points nearest 0 left out or
// not. A grid every column's and row's value lies on is taken at once;
// else the one that holds the most sampled points, the first of those
// where two hold as many. A try whose rows lie off their grid cannot be
// taken: its columns, which may ask for every row again, are looked at
// only when no later try is taken.
bool PointGridFinder::findNoisyGrid(const cv::Mat& heights, const PointRowsAgain& again)
{
    m_kept.findLargest(heights);
    // The grids tried and not taken at once: how many sampled points each
    // holds is counted only when no grid is taken.
    std::vector<KeptGrid> tried;
    std::vector<float> thresholds{0.0f};
    std::vector<size_t> deferred;
    Tried last = Tried::Failed;
    size_t at = 0;
    for (; at < thresholds.size(); ++at) {
        last = tryGrid(heights, thresholds[at], at, true, again, tried);
        if (last == Tried::Taken || last == Tried::Lost)
            break;
        if (last == Tried::Deferred)
            deferred.push_back(at);
        if (at == 0) {
            const std::vector<float> more = m_values.holeThresholds(heights);
            thresholds.insert(thresholds.end(), more.begin(), more.end());
        }
    }
    // Holes that fill the magnitudes up to the scan's points near 0 leave
    // no gap to find them by, and where they are most of a line's points
    // its median is one of them: each power of two the sampled points fill
    // is tried as a threshold, ascending, and taken only where every line
    // lies on the grid it gives (above the holes, every line's points are
    // the scan's).
    if (last != Tried::Taken && last != Tried::Lost) {
        std::vector<KeptGrid> unused;
        for (float power : m_values.powerThresholds()) {
            if (std::find(thresholds.begin(), thresholds.end(), power) != thresholds.end())
                continue;
            thresholds.push_back(power);
            const Tried now = tryGrid(heights, power, thresholds.size() - 1, true, again, unused);
            if (now == Tried::Taken || now == Tried::Lost) {
                last = now;
                at = thresholds.size() - 1;
                break;
            }
        }
    }
    if (last != Tried::Taken && last != Tried::Lost) {
        for (size_t later : deferred) {
            if (tryGrid(heights, thresholds[later], later, false, again, tried) == Tried::Lost)
                break;
        }
        std::sort(tried.begin(), tried.end(), [](const KeptGrid& a, const KeptGrid& b) { return a.at < b.at; });
    }
    if (m_kept.lost() || (last != Tried::Taken && tried.empty()))
        return false;
    if (last != Tried::Taken)
        at = takeMostHeld(tried, heights);
    // Holes written as tiny values among the grid's own points near 0 leave
    // no gap in the magnitudes to tell them by: a line's median then counts
    // its holes, near 0, with its points, and lies toward 0 by as much as
    // the writer's noise where the two are as many, which shortens the step
    // found by that over the axis's half length. The grid found shows where
    // they lie: the grid is found again without any of them, and taken
    // where every line lies on it.
    const float above = holeBound(heights, thresholds[at]);
    float foundAt = thresholds[at];
    bool taken = last == Tried::Taken;
    if (above > thresholds[at]) {
        const GridAxis x = m_x, y = m_y;
        std::vector<KeptGrid> unused;
        const Tried without = tryGrid(heights, above, thresholds.size(), false, again, unused);
        foundAt = without == Tried::Taken ? above : foundAt;
        taken = taken || without == Tried::Taken;
        if (without == Tried::Lost)
            return false;
        if (without != Tried::Taken) {
            m_x = x;
            m_y = y;
        }
    }
    if (taken)
        findHolesBelow(foundAt);
    return true;
}

// Holes written as tiny values may lie many cells from 0 where the cell is
// small beside them (a close-range scan far from the origin): where the
// grid was found from the points above a threshold, each column and row
// within half a cell of it (a grid that holds only the most points may be
// another than the scan's), and its nearest place lies at least twice as
// far from 0 as the least power of two above every sampled point below
// that threshold (a power of two empty between them), a point below that
// power off its place is one of them.
void PointGridFinder::findHolesBelow(float threshold)
{
    const float below = std::min(m_values.aboveBelow(threshold), threshold);
    if (!(below > 0.0f))
        return;
    const auto nearest = [](const GridAxis& axis) {
        double least = std::numeric_limits<double>::infinity();
        for (double p : axis.place)
            least = std::min(least, std::fabs(p));
        return least;
    };
    if (std::max(nearest(m_x), nearest(m_y)) >= 2.0 * double(below))
        m_holesBelow = below;
}

// The rows first, those of too few sampled points gathered from all their
// points: where their values lie on no line, the columns are not looked
// at; where they lie off the line they give, the columns, which may ask
// for every row again, wait (mayDefer).
PointGridFinder::Tried PointGridFinder::tryGrid(const cv::Mat& heights, float threshold, size_t at, bool mayDefer,
                                                const PointRowsAgain& again, std::vector<KeptGrid>& tried)
{
    std::vector<float> rowMedian = m_values.rowValues(heights, threshold);
    if (!m_values.rowsKnown() && !m_values.gatherSparseRows(heights, threshold, again, rowMedian))
        return Tried::Lost;
    const std::vector<AxisValue> rowsFound = GridAxis::valuesOf(rowMedian);
    if (!m_y.fit(rowsFound, m_rows, m_bits))
        return Tried::Failed;
    if (mayDefer && !linesOnAxis(rowsFound, m_y))
        return Tried::Deferred;
    std::vector<float> columnMedian = m_values.columnValues(heights, threshold);
    if (!m_values.gatherSparseColumns(heights, threshold, again, columnMedian))
        return Tried::Lost;
    const std::vector<AxisValue> columnsFound = GridAxis::valuesOf(columnMedian);
    if (!m_x.fit(columnsFound, m_cols, m_bits))
        return Tried::Failed;
    if (linesOnAxis(columnsFound, m_x) && linesOnAxis(rowsFound, m_y))
        return Tried::Taken;
    tried.push_back({at, m_x, m_y});
    return Tried::Kept;
}

// The grid tried that holds the most sampled points, the first of those
// where two hold as many; the place of its threshold.
size_t PointGridFinder::takeMostHeld(std::vector<KeptGrid>& tried, const cv::Mat& heights)
{
    long long best = -1;
    size_t pick = 0;
    for (size_t i = 0; i < tried.size(); ++i) {
        m_x = tried[i].x;
        m_y = tried[i].y;
        const long long on = sampleOnGrid(heights).on;
        if (on > best) {
            best = on;
            pick = i;
        }
    }
    m_x = std::move(tried[pick].x);
    m_y = std::move(tried[pick].y);
    return tried[pick].at;
}

bool PointGridFinder::linesOnAxis(const std::vector<AxisValue>& values, const GridAxis& axis)
{
    for (const AxisValue& v : values) {
        if (!(std::fabs(v.value - axis.place[size_t(v.at)]) <= axis.tolerance))
            return false;
    }
    return true;
}

PointGridFinder::OnGrid PointGridFinder::sampleOnGrid(const cv::Mat& heights) const
{
    const auto sum = [](const OnGrid& a, const OnGrid& b) { return OnGrid{a.on + b.on, a.off + b.off}; };
    const auto count = [&](int r, OnGrid& found) {
        return [&found, this, r](int c, float x, float y) {
            const Lies l = GridAxis::lies(m_x, m_y, x, y, c, r);
            found.on += l == Lies::On;
            found.off += l == Lies::Off;
        };
    };
    // Sums of whole numbers: the same in any order.
    const auto alongRows = [&](const tbb::blocked_range<int>& range, OnGrid found) {
        for (int k = range.begin(); k != range.end(); ++k) {
            const int r = m_kept.sampledRows()[size_t(k)];
            if (m_kept.pointCount(r) != 0 && !m_kept.allHoles(r, m_x, m_y))
                m_kept.forRowPoints(r, heights.ptr<float>(r), count(r, found));
        }
        return found;
    };
    const auto acrossRows = [&](const tbb::blocked_range<int>& range, OnGrid found) {
        for (int r = range.begin(); r != range.end(); ++r) {
            if (m_kept.pointCount(r) != 0 && !m_kept.allHoles(r, m_x, m_y))
                m_kept.forSampledPoints(r, heights.ptr<float>(r), count(r, found));
        }
        return found;
    };
    const tbb::blocked_range<int> sampled(0, int(m_kept.sampledRows().size())), all(0, m_rows);
    if (static_cast<long long>(m_kept.sampledRows().size()) * m_cols + static_cast<long long>(m_kept.sampledCols().size()) * m_rows
        < kParallelPoints)
        return sum(alongRows(sampled, OnGrid{}), acrossRows(all, OnGrid{}));
    return sum(kiv::parallelReduce(sampled, OnGrid{}, alongRows, sum),
               kiv::parallelReduce(all, OnGrid{}, acrossRows, sum));
}

// The least float above every point of the sampled columns that counts at
// threshold and lies where holes are written on the grid found; threshold
// when none does. Only a point within half a cell of 0 on both axes may lie
// so: a row's kept samples are passed over on vectors where none of them
// does.
float PointGridFinder::holeBound(const cv::Mat& heights, float threshold) const
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nearX = std::nextafter(static_cast<float>(0.5 * m_x.cell(m_y)), inf);
    const float nearY = std::nextafter(static_cast<float>(0.5 * m_y.cell(m_x)), inf);
    const size_t sampled = m_kept.sampledCols().size();
    const auto rows = [&](const tbb::blocked_range<int>& range, float largest) {
        for (int r = range.begin(); r != range.end(); ++r) {
            if (m_kept.pointCount(r) == 0
                || (m_kept.source(r).sampled && !anyNearZero(m_kept.samplesOf(r), sampled, nearX, nearY, threshold)))
                continue;
            m_kept.forSampledPoints(r, heights.ptr<float>(r), [&](int c, float x, float y) {
                if (nearZero(x, y, nearX, nearY, threshold) && GridAxis::lies(m_x, m_y, x, y, c, r) == Lies::Hole)
                    largest = std::max(largest, std::max(std::fabs(x), std::fabs(y)));
            });
        }
        return largest;
    };
    // The largest of floats: the same in any order.
    const auto larger = [](float a, float b) { return std::max(a, b); };
    const tbb::blocked_range<int> all(0, m_rows);
    const float largest = static_cast<long long>(sampled) * m_rows < kParallelPoints
                              ? rows(all, -1.0f)
                              : kiv::parallelReduce(all, -1.0f, rows, larger);
    return largest < 0.0f ? threshold : std::nextafter(largest, inf);
}

OffGrid PointGridFinder::markOffGrid(cv::Mat& heights, const PointRowsAgain& again) const
{
    if (m_clean)
        return markHeldLines(heights);
    return OffGridMarks(m_kept, m_x, m_y, m_holesBelow).mark(heights, again);
}

// Each point of rows of one value as its column's value and its row's
// lie: of every row where a line lies off the grid, else of the rows near
// 0 alone.
OffGrid PointGridFinder::markHeldLines(cv::Mat& heights) const
{
    const float lowest = std::numeric_limits<float>::lowest();
    OffGrid found;
    const auto markRow = [&](int r) {
        float* z = heights.ptr<float>(r);
        for (int c = 0; c < heights.cols; ++c) {
            if (z[c] == lowest)
                continue;
            const Lies l = GridAxis::lies(m_x, m_y, m_columnValue[size_t(c)], m_rowValue[size_t(r)], c, r);
            if (l == Lies::On)
                continue;
            z[c] = lowest;
            ++(l == Lies::Off ? found.off : found.holes);
        }
    };
    if (m_linesOff) {
        for (int r = 0; r < heights.rows; ++r)
            markRow(r);
    } else {
        for (int r : m_rowsNearZero)
            markRow(r);
    }
    return found;
}

bool PointGridFinder::holdsMostPoints(const OffGrid& found) const
{
    const long long remaining = m_points - found.holes;
    return remaining > 0 && 2 * (remaining - found.off) >= remaining;
}

} // namespace kiv3dio
