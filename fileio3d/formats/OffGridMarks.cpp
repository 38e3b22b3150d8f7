#include "OffGridMarks.h"

#include "KivParallel.h"
#include "KivThreadLocal.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace kiv3dio {

namespace {

constexpr float kLowest = std::numeric_limits<float>::lowest();

// A point that does not lie on the grid loads missing, counted as off or
// as a hole.
void markAt(int c, Lies l, float* z, OffGrid& found)
{
    if (l == Lies::On)
        return;
    z[c] = kLowest;
    ++(l == Lies::Off ? found.off : found.holes);
}

// The steps from first, a column's or row's first value, within which a
// point lies near its place: those of the floats [low, high] (none where
// no float does: lowStep above highStep).
void stepsWithin(float low, float high, uint32_t first, int32_t& lowStep, int32_t& highStep)
{
    const auto step = [first](float v) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t(bitsOf(v)) - int64_t(first),
                                                        std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    };
    // Steps reach floats of the first value's sign alone, whose bits rise
    // with their magnitude.
    if ((first & 0x80000000u) == 0 && low <= 0.0f)
        low = 0.0f;
    else if ((first & 0x80000000u) != 0 && high >= 0.0f)
        high = -0.0f;
    lowStep = 1;
    highStep = 0;
    if (!(low <= high))
        return;
    lowStep = (first & 0x80000000u) == 0 ? step(low) : step(high);
    highStep = (first & 0x80000000u) == 0 ? step(high) : step(low);
}

OffGrid sum(const OffGrid& a, const OffGrid& b)
{
    return OffGrid{a.off + b.off, a.holes + b.holes};
}

} // namespace

OffGridMarks::OffGridMarks(const PointRows& rows, const GridAxis& x, const GridAxis& y, float holesBelow)
    : m_kept(rows), m_x(x), m_y(y), m_rowCount(rows.rows()), m_cols(rows.cols()), m_channels(rows.channels()),
      m_quarterX(static_cast<float>(0.25 * x.cell(y))), m_quarterY(static_cast<float>(0.25 * y.cell(x))),
      m_tinyAreHoles(kMeasuredAtLeast <= m_quarterX && kMeasuredAtLeast <= m_quarterY), m_holesBelow(holesBelow)
{
    const float* xLow = m_x.low.data();
    const float* xHigh = m_x.high.data();
    for (const PointRows::Part& part : m_kept.parts()) {
        if (part.columns.empty())
            continue;
        const size_t n = size_t(m_cols);
        Reach reach{part.columns.data(), std::vector<int32_t>(n), std::vector<int32_t>(n), std::vector<int32_t>(n),
                    std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
        for (size_t c = 0; c < n; ++c) {
            int32_t low;
            stepsWithin(xLow[c], xHigh[c], part.columns[c].bits, low, reach.high[c]);
            reach.narrowLow[c] = std::max(low, kZeroStep<int8_t> + 1);
            reach.wideLow[c] = std::max(low, kZeroStep<int16_t> + 1);
            if (part.first.empty())
                continue;
            reach.spanLow = std::max(reach.spanLow, orderOf(xLow[c] - part.first[c]));
            reach.spanHigh = std::min(reach.spanHigh, orderOf(xHigh[c] - part.first[c]));
        }
        m_reaches.push_back(std::move(reach));
    }
}

const OffGridMarks::Reach* OffGridMarks::reachOf(const PointRows::Held* columns) const
{
    const Reach* reach = &m_reaches.front();
    while (reach->columns != columns)
        ++reach;
    return reach;
}

// Rows not kept whose every point in the span lies near its place, away
// from 0, and whose listed points, if any, can be told at once, need no
// read; the others are read again, as are rows with tiny points on a grid
// where those need not be holes.
std::vector<int> OffGridMarks::rowsToRead() const
{
    std::vector<int> rows;
    for (int r = 0; r < m_rowCount; ++r) {
        if (m_kept.pointCount(r) == 0 || m_kept.held(r) || m_kept.allHoles(r, m_x, m_y))
            continue;
        const PointRows::Span& span = m_kept.span(r);
        const Reach* reach = reachOf(span.columns);
        if (span.look == PointRows::Look::Again || (span.look == PointRows::Look::Listed && span.tiny > 0 && !m_tinyAreHoles)
            || m_y.nearZero[size_t(r)] || span.low <= reach->spanLow || span.high >= reach->spanHigh
            || span.yLow < orderOf(m_y.low[size_t(r)]) || span.yHigh > orderOf(m_y.high[size_t(r)]))
            rows.push_back(r);
    }
    return rows;
}

// Those near their place away from 0, and those within a quarter of a cell
// of 0 away from the origin's neighbours (no such point lies near its
// place), are told at once. A point off its place below holesBelow loads
// missing as any point off it does, counted as a hole.
void OffGridMarks::judgeAt(int r, int c, float x, float y, float* z, OffGrid& found) const
{
    const bool besideZero = m_y.nearZero[size_t(r)] && m_x.nearZero[size_t(c)];
    if (!besideZero && x >= m_x.low[size_t(c)] && x <= m_x.high[size_t(c)] && y >= m_y.low[size_t(r)]
        && y <= m_y.high[size_t(r)])
        return;
    Lies l = std::fabs(x) < m_quarterX && std::fabs(y) < m_quarterY && !besideZero ? Lies::Hole
                                                                                 : GridAxis::lies(m_x, m_y, x, y, c, r);
    if (l == Lies::Off && std::max(std::fabs(x), std::fabs(y)) < m_holesBelow)
        l = Lies::Hole;
    markAt(c, l, z, found);
}

OffGrid OffGridMarks::mark(cv::Mat& heights, const PointRowsAgain& again) const
{
    const std::vector<int> unread = rowsToRead();
    std::vector<char> readAgain(size_t(m_rowCount), 0);
    for (int r : unread)
        readAgain[size_t(r)] = 1;
    // Sums of whole numbers, the same in any order.
    const auto body = [&](const tbb::blocked_range<int>& range, OffGrid found) {
        return markKept(range, found, heights, readAgain);
    };
    const tbb::blocked_range<int> all(0, m_rowCount);
    OffGrid found = static_cast<long long>(m_rowCount) * m_cols < kParallelPoints
                        ? body(all, OffGrid{})
                        : kiv::parallelReduce(all, OffGrid{}, body, sum);
    if (unread.empty())
        return found;
    return sum(found, markReadAgain(unread, heights, again));
}

OffGrid OffGridMarks::markKept(const tbb::blocked_range<int>& range, OffGrid found, cv::Mat& heights,
                               const std::vector<char>& readAgain) const
{
    std::vector<float> keep;
    Judge judge;
    for (int r = range.begin(); r != range.end(); ++r) {
        if (m_kept.pointCount(r) == 0)
            continue;
        float* z = heights.ptr<float>(r);
        if (m_kept.allHoles(r, m_x, m_y)) {
            int holes = m_kept.held(r) ? 0 : m_kept.span(r).tiny;
            // A row spanned whose every point is tiny has no height left.
            if (holes == m_kept.pointCount(r)) {
                found.holes += holes;
                continue;
            }
            for (int c = 0; c < m_cols; ++c) {
                holes += int(z[c] != kLowest);
                z[c] = kLowest;
            }
            found.holes += holes;
            continue;
        }
        if (!m_kept.held(r)) {
            const PointRows::Span& span = m_kept.span(r);
            if (span.look != PointRows::Look::Listed || readAgain[size_t(r)])
                continue;
            found.holes += span.tiny;
            for (int i = 0; i < span.listedCount; ++i)
                judgeAt(r, span.listed[i].col, span.listed[i].x, span.listed[i].y, z, found);
            continue;
        }
        const PointRows::RowPoints& source = m_kept.source(r);
        if (m_tinyAreHoles && !m_y.nearZero[size_t(r)] && source.measuredCount >= 0)
            markListedRow(r, z, found, keep);
        else if (source.points != nullptr)
            markFloatsRow(r, z, judge);
        else if (source.bits == 0)
            m_kept.forRowPoints(r, z, [&](int c, float x, float y) { judgeAt(r, c, x, y, z, found); });
        else
            markStepsRow(r, z, found);
    }
    return sum(found, judge.found);
}

// The points a kept row does not list lie nearer 0 than a scan measures,
// away from 0's row: where holes are written.
void OffGridMarks::markListedRow(int r, float* z, OffGrid& found, std::vector<float>& keep) const
{
    const PointRows::RowPoints& source = m_kept.source(r);
    const PointRows::Escape* listed = source.measured;
    const int count = source.measuredCount;
    keep.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        keep[size_t(i)] = z[listed[i].col];
    int present = 0;
    for (int c = 0; c < m_cols; ++c) {
        present += int(z[c] != kLowest);
        z[c] = kLowest;
    }
    for (int i = 0; i < count; ++i)
        z[listed[i].col] = keep[size_t(i)];
    found.holes += present - count;
    for (int i = 0; i < count; ++i)
        judgeAt(r, listed[i].col, listed[i].x, listed[i].y, z, found);
}

// Rows kept as steps are told apart by their steps: those of each thread's
// columns, and of each row, within which a point lies near its place.
void OffGridMarks::markStepsRow(int r, float* z, OffGrid& found) const
{
    const PointRows::RowPoints& source = m_kept.source(r);
    const char* xNearZero = m_x.nearZero.data();
    const bool yNearZero = m_y.nearZero[size_t(r)] != 0;
    const Reach* reach = reachOf(source.columns);
    int32_t yLowStep, yHighStep;
    const uint32_t yFirst = m_kept.rowHeld(r).bits;
    stepsWithin(m_y.low[size_t(r)], m_y.high[size_t(r)], yFirst, yLowStep, yHighStep);
    const PointRows::Escape* escape = source.escapes;
    // Steps within reach tell a point near its place at once (the marks of
    // points kept aside and at (0, 0) lie below any reach; a missing point
    // within it needs no look).
    const auto walk = [&](const auto* steps, const int32_t* low, int32_t escapeStep, int32_t zeroStep) {
        const int32_t* high = reach->high.data();
        for (int c = 0; c < m_cols; ++c, steps += 2) {
            const int32_t dx = steps[0], dy = steps[1];
            if (dx >= low[c] && dx <= high[c] && dy >= yLowStep && dy <= yHighStep && !(yNearZero && xNearZero[c]))
                continue;
            if (dx == escapeStep) {
                if (z[c] != kLowest)
                    judgeAt(r, c, escape->x, escape->y, z, found);
                ++escape;
            } else if (z[c] == kLowest) {
                continue;
            } else if (dx == zeroStep) {
                judgeAt(r, c, 0.0f, 0.0f, z, found);
            } else {
                judgeAt(r, c, floatOf(int64_t(source.columns[c].bits) + dx), floatOf(int64_t(yFirst) + dy), z,
                        found);
            }
        }
    };
    if (source.bits == 8)
        walk(static_cast<const int8_t*>(source.steps), reach->narrowLow.data(), kEscapeStep<int8_t>,
             kZeroStep<int8_t>);
    else
        walk(static_cast<const int16_t*>(source.steps), reach->wideLow.data(), kEscapeStep<int16_t>,
             kZeroStep<int16_t>);
}

void OffGridMarks::Judge::make()
{
    split.resize(3 * kSpanChunk);
    flags.resize(kSpanChunk);
    off.resize(kSpanChunk);
}

// Most points lie near their place, or where holes are written: those are
// told apart by masks, away from 0, and the others listed. Beside 0 each
// takes a look.
void OffGridMarks::judgeChunk(int r, size_t at, size_t n, float* z, Judge& judge) const
{
    const float* xs = judge.xs();
    const float* ys = judge.ys();
    int32_t* flags = judge.flags.data();
    int32_t* off = judge.off.data();
    float* zs = z + at;
    const float* low = m_x.low.data() + at;
    const float* high = m_x.high.data() + at;
    const float yLow = m_y.low[size_t(r)], yHigh = m_y.high[size_t(r)];
    const int32_t away = m_y.nearZero[size_t(r)] != 0 ? 0 : 1;
    const float quarterX = m_quarterX, quarterY = m_quarterY;
    int32_t holes = 0;
    for (size_t c = 0; c < n; ++c) {
        const int32_t valid = int32_t(zs[c] != kLowest);
        const int32_t near = int32_t(xs[c] >= low[c]) & int32_t(xs[c] <= high[c]) & int32_t(ys[c] >= yLow)
                             & int32_t(ys[c] <= yHigh) & away;
        const int32_t hole = int32_t(std::fabs(xs[c]) < quarterX) & int32_t(std::fabs(ys[c]) < quarterY) & away
                             & valid & (near ^ 1);
        zs[c] = hole != 0 ? kLowest : zs[c];
        holes += hole;
        flags[c] = valid & (near ^ 1) & (hole ^ 1);
    }
    judge.found.holes += holes;
    size_t count = 0;
    for (size_t c = 0; c < n; ++c) {
        off[count] = int32_t(c);
        count += size_t(flags[c]);
    }
    for (size_t i = 0; i < count; ++i)
        judgeAt(r, int(at) + off[i], xs[off[i]], ys[off[i]], z, judge.found);
}

// A row kept as floats, a chunk at a time as a row read again.
void OffGridMarks::markFloatsRow(int r, float* z, Judge& judge) const
{
    const PointRows::RowPoints& source = m_kept.source(r);
    judge.make();
    for (size_t at = 0; at < size_t(m_cols); at += kSpanChunk) {
        const size_t n = std::min(kSpanChunk, size_t(m_cols) - at);
        const float* points = source.points + at * size_t(source.step);
        if (source.step == 2)
            splitPoints<2>(points, n, judge.xs(), judge.ys(), judge.hs());
        else if (source.step == 3)
            splitPoints<3>(points, n, judge.xs(), judge.ys(), judge.hs());
        else
            splitPoints<4>(points, n, judge.xs(), judge.ys(), judge.hs());
        judgeChunk(r, at, n, z, judge);
    }
}

// Points of a row read again nearer 0 than a scan measures take their
// heights back first.
OffGrid OffGridMarks::markReadAgain(const std::vector<int>& rows, cv::Mat& heights, const PointRowsAgain& again) const
{
    kiv::ThreadLocal<Judge> judges;
    m_kept.forRowsAgain(rows, again, [&] {
        return [&, &judge = judges.local()](int r, const float* points) {
            judge.make();
            float* z = heights.ptr<float>(r);
            for (size_t at = 0; at < size_t(m_cols); at += kSpanChunk) {
                const size_t n = std::min(kSpanChunk, size_t(m_cols) - at);
                if (m_channels == 3)
                    splitPoints<3>(points + at * 3, n, judge.xs(), judge.ys(), judge.hs());
                else
                    splitPoints<4>(points + at * 4, n, judge.xs(), judge.ys(), judge.hs());
                float* zs = z + at;
                const float* xs = judge.xs();
                const float* ys = judge.ys();
                const float* hs = judge.hs();
                for (size_t c = 0; c < n; ++c)
                    zs[c] = tinyPoint(xs[c], ys[c], hs[c]) ? hs[c] : zs[c];
                judgeChunk(r, at, n, z, judge);
            }
        };
    });
    OffGrid found;
    for (const Judge& judge : judges)
        found = sum(found, judge.found);
    return found;
}

} // namespace kiv3dio
