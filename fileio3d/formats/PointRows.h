#pragma once

#include "GridAxis.h"
#include "PointGridKernels.h"

#include "KivThreadLocal.h"

#include <opencv2/core/mat.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

namespace kiv3dio {

// Hands rows of points once more: again(rows, each) calls each(first,
// count, points) for runs of continuous rows that together hold every row
// of `rows` (ascending), with the floats addRows was given, from any threads
// at once; false when they cannot be had again as they were.
using PointRowsAgain = std::function<bool(const std::vector<int>& rows,
                                          const std::function<void(int first, int count, const float* points)>& each)>;

// The first look at the points of a range image, a few rows at a time,
// each row once, from any threads at once, in any order, and what it keeps
// of them for the grid to be found. While every column and row a thread
// has seen holds one value, its rows are kept as those values. After that,
// only the sampled rows are kept whole: as their distance in float steps
// from the first x of their column that thread saw and the first y of
// their row (of the same sign), in 8 or 16 bits, the points that do not fit
// beside them as they are, or as floats where those take less room; a row
// kept of few points a scan measures lists those too. Of the other rows
// it keeps how far the row's points lie from a line fitted to those first
// x and their y, and a list of the few that lie farther off than most;
// rows that this cannot place on the grid at once are asked for again. Of
// every row it keeps or spans, it keeps the points of the sampled columns.
class PointRows {
public:
    // Whether every valid point of a column (row) holds one coordinate, and
    // which.
    struct Held {
        float value = 0.0f;
        // value's bits.
        uint32_t bits = 0;
        bool any = false;
        bool single = true;

        // False once the values differ.
        bool add(float v)
        {
            if (!any) {
                value = v;
                bits = bitsOf(v);
                any = true;
            } else if (!(v == value)) {
                single = false;
            }
            return single;
        }
        // The same whichever part comes first.
        void merge(const Held& other);
    };
    // A point kept as it is among a row's steps.
    struct Escape {
        int col;
        float x, y;
    };
    // Memory for the rows one thread keeps, taken in blocks.
    class Room {
    public:
        // bytes, aligned for floats; valid until the finder goes.
        void* take(size_t bytes);

    private:
        std::vector<cv::Mat> m_blocks;
        size_t m_used = 0;
        size_t m_size = 0;
    };
    // The columns of the rows one thread was given, and whether they, or
    // those rows, hold more than one value.
    struct Part {
        std::vector<Held> columns;
        // Where each column's points lie, as a line fitted to the columns'
        // first values when the first row not kept comes, and its step.
        std::vector<float> first;
        float step = 0.0f;
        // While the part holds one value in each column: those values, NaN
        // where a column has none yet.
        std::vector<float> columnX;
        // The last row not kept whose y was found, and that y: rows after
        // it take their step from it.
        int lastRow = -1;
        float lastY = 0.0f;
        bool mixed = false;
        Room room;
        // A row's steps before they are kept: x's in 16 bits in the low
        // half of each word, y's in the high.
        std::vector<uint32_t> steps;
        // The bits of the columns' first x and whether they have one, side
        // by side for vectors; made again once columns are changed else.
        std::vector<uint32_t> columnBits, columnHeld;
        // Rows kept as floats since the last kept as steps.
        int floatRows = 0;
        // Which points of a row are listed; a row's sampled y.
        std::vector<uint8_t> listed;
        std::vector<float> ys;
        // Of a row spanned: which points lie off the bounds, and which a
        // scan measures, a bit each; and whether the last such row listed
        // every point a scan measures.
        std::vector<uint64_t> offBits, measuredBits;
        bool fewMeasured = false;
    };
    // Where the x and y of a row's points are: every `step` floats from
    // points (where the finder keeps them, two floats a point, the x of a
    // point whose height is missing is kMissingSampleBits, which no point
    // usable at any threshold has); or, without points, steps from the first
    // values of its part's columns and of the row (`bits` 8 or 16 each, x
    // then y; escapes in column order), or with no steps those values
    // themselves. A row with neither has its sampled columns kept, and its
    // span (Span).
    struct RowPoints {
        const float* points = nullptr;
        int step = 0;
        const Held* columns = nullptr;
        const void* steps = nullptr;
        int bits = 0;
        const Escape* escapes = nullptr;
        int escapeCount = 0;
        // Whether its sampled columns' points are in m_samplePoints.
        bool sampled = false;
        // Of a kept row, its points no nearer 0 than a scan measures, in
        // column order; -1: not listed.
        const Escape* measured = nullptr;
        int measuredCount = -1;
    };
    // The x and y of a point.
    struct Point {
        float x, y;
    };
    // How the points of a row not kept are looked at once the grid is
    // found: all by the span; by the span, those nearer 0 than any point a
    // scan measures (left missing in the heights) as holes, and a list of
    // others one by one; or read again.
    enum class Look : char { Span, Listed, Again };
    // How far the points of a row that is not kept lie (those the span
    // takes): the least and most of each x less its column's place on its
    // part's line (the part of `columns`), and of each y, as orderOf gives
    // them.
    struct Span {
        const Held* columns = nullptr;
        int32_t low = 0, high = 0;
        int32_t yLow = 0, yHigh = 0;
        // Its points nearer 0 than any a scan measures (tinyPoint), whose
        // heights are left missing; and the bits of the largest magnitude
        // of those (0 for none but (0, 0)): they count at thresholds no
        // farther from 0 than it.
        int tiny = 0;
        uint32_t faint = 0;
        Look look = Look::Span;
        // Listed: whether every point but the tiny ones is in the list, and
        // whether every listed point has a height (one may be written as the
        // lowest float, which marks a missing one).
        bool onlyListed = false;
        bool listedHeld = true;
        int listedCount = 0;
        const Escape* listed = nullptr;
    };

    // Without readAgain, rows not kept whole are kept as steps too where
    // they have more points off their bounds than they list, but for those
    // whose points all lie nearer 0 than any point a scan measures.
    PointRows(int rows, int cols, int channels, bool readAgain);

    // Continuous rows [first, first + count). Their heights go to heights,
    // -FLT_MAX for a missing point. With stay, the points stay unchanged
    // where they are until the finder is done, and are not copied.
    void add(int first, int count, const float* points, float* heights, bool stay);

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    int channels() const { return m_channels; }
    // The points not missing of row r.
    int pointCount(int r) const { return m_rowPoints[size_t(r)]; }
    // The largest |x| or |y| of row r's points (0 for none, below 0 until
    // found): a row below a threshold has no point that counts at it.
    float largest(int r) const { return m_rowLargest[size_t(r)]; }
    // What row r's y holds.
    const Held& rowHeld(int r) const { return m_rowHeld[size_t(r)]; }
    const std::vector<Held>& rowsHeld() const { return m_rowHeld; }
    const RowPoints& source(int r) const { return m_rowSource[size_t(r)]; }
    const Span& span(int r) const { return m_spans[size_t(r)]; }
    const kiv::ThreadLocal<Part>& parts() const { return m_parts; }
    // The rows (columns) sampled along each column (row): one in each run of
    // that many, at a place that varies from run to run.
    const std::vector<int>& sampledRows() const { return m_sampledRows; }
    const std::vector<int>& sampledCols() const { return m_sampledCols; }
    // The x and y of row r's sampled columns as keepSamples kept them.
    const float* samplesOf(int r) const { return m_samplePoints.ptr<float>(r); }

    // Whether row r is kept as its values, steps or floats.
    bool held(int r) const;
    // The largest coordinate of the rows not kept as steps, found from
    // their points (heights: the image of heights add wrote).
    void findLargest(const cv::Mat& heights);
    // Whether row r has points and none of them lies nearer 0 than
    // threshold.
    bool countsAt(int r, float threshold) const;
    // Whether every point of row r lies where holes are written, found from
    // its largest coordinate alone: within a quarter of a cell of 0 on both
    // axes, on a row whose place is far enough from 0 that none of them lies
    // near its own place.
    bool allHoles(int r, const GridAxis& x, const GridAxis& y) const;

    Point pointAt(int r, int c) const;
    // The first of escapes in column order at column col or after it.
    static const Escape* fromColumn(const Escape* begin, const Escape* end, int col);
    template <typename Body>
    void forRowPoints(int r, const float* z, Body&& body) const;
    template <typename Body>
    void forRowRange(int r, const float* z, int from, int to, Body&& body) const;
    template <typename Body>
    void forRowRangeAt(int r, const float* z, int from, int to, float threshold, Body&& body) const;
    template <typename Body>
    void forSampledPoints(int r, const float* z, Body&& body) const;
    template <typename MakeBody>
    bool forRowsAgain(const std::vector<int>& rows, const PointRowsAgain& again, MakeBody&& make) const;

    // Whether rows asked for again could not be had; cleared by a new look.
    bool lost() const { return m_lost; }
    void clearLost() const { m_lost = false; }

private:
    static void listFlagged(Part& part, int count, const float* row, size_t channels, Escape* to);
    static void listBits(const std::vector<uint64_t>& bits, const float* row, size_t channels, Escape* to);
    static std::vector<float> columnLine(const std::vector<Held>& columns, float& step);
    bool rowOfHeldValues(const Part& part, const float* row, float* z, Held& held, int& valid) const;
    void placeRow(Part& part, int r, const float* row, float* z);
    void keepRow(Part& part, int r, const float* row, float* z);
    void spanRow(Part& part, int r, const float* row, float* z);
    void keepSamples(int r, const float* row);

    int m_rows;
    int m_cols;
    int m_channels;
    bool m_readAgain;
    kiv::ThreadLocal<Part> m_parts;
    std::vector<Held> m_rowHeld;
    std::vector<int> m_rowPoints;
    std::vector<RowPoints> m_rowSource;
    std::vector<float> m_rowLargest;
    std::vector<int> m_sampledRows, m_sampledCols;
    std::vector<char> m_rowSampled;
    // The x and y of the sampled columns of rows spanned or kept, made when
    // the first such row comes; a missing point's x is kMissingSampleBits.
    cv::Mat m_samplePoints;
    std::once_flag m_samplesMade;
    std::vector<Span> m_spans;
    mutable bool m_lost = false;
};

// body(c, x, y) for each point of row r whose height z[c] is not missing,
// in column order.
template <typename Body>
void PointRows::forRowPoints(int r, const float* z, Body&& body) const
{
    forRowRange(r, z, 0, m_cols, body);
}

// forRowRange, or, where threshold is no nearer 0 than any point a scan
// measures, at least its points that lie no nearer 0 than it: of a kept row
// that lists those, the list alone.
template <typename Body>
void PointRows::forRowRangeAt(int r, const float* z, int from, int to, float threshold, Body&& body) const
{
    const RowPoints& source = m_rowSource[size_t(r)];
    if (threshold < kMeasuredAtLeast || source.measuredCount < 0) {
        forRowRange(r, z, from, to, body);
        return;
    }
    const Escape* end = source.measured + source.measuredCount;
    const Escape* e = fromColumn(source.measured, end, from);
    for (; e != end && e->col < to; ++e)
        body(e->col, e->x, e->y);
}

// forRowPoints over the columns [from, to) alone.
template <typename Body>
void PointRows::forRowRange(int r, const float* z, int from, int to, Body&& body) const
{
    const float lowest = std::numeric_limits<float>::lowest();
    const RowPoints& source = m_rowSource[size_t(r)];
    if (source.points != nullptr) {
        const float* p = source.points + size_t(from) * size_t(source.step);
        for (int c = from; c < to; ++c, p += source.step) {
            if (z[c] != lowest)
                body(c, p[0], p[1]);
        }
        return;
    }
    const Held* columns = source.columns;
    const float y = m_rowHeld[size_t(r)].value;
    if (source.bits == 0) {
        for (int c = from; c < to; ++c) {
            if (z[c] != lowest)
                body(c, columns[c].value, y);
        }
        return;
    }
    const int64_t yFirst = m_rowHeld[size_t(r)].bits;
    const Escape* escape = source.escapes;
    if (from > 0)
        escape = fromColumn(escape, escape + source.escapeCount, from);
    const auto walk = [&](const auto* steps, int32_t escapeStep, int32_t zeroStep) {
        steps += 2 * size_t(from);
        for (int c = from; c < to; ++c, steps += 2) {
            const int32_t dx = steps[0];
            if (dx == escapeStep) {
                if (z[c] != lowest)
                    body(c, escape->x, escape->y);
                ++escape;
            } else if (z[c] == lowest) {
                continue;
            } else if (dx == zeroStep) {
                body(c, 0.0f, 0.0f);
            } else {
                body(c, floatOf(columns[c].bits + dx), floatOf(yFirst + steps[1]));
            }
        }
    };
    if (source.bits == 8)
        walk(static_cast<const int8_t*>(source.steps), kEscapeStep<int8_t>, kZeroStep<int8_t>);
    else
        walk(static_cast<const int16_t*>(source.steps), kEscapeStep<int16_t>, kZeroStep<int16_t>);
}

// body(c, x, y) for each point of the sampled columns of row r whose height
// z[c] is not missing: as keepSamples kept them, where it did.
template <typename Body>
void PointRows::forSampledPoints(int r, const float* z, Body&& body) const
{
    if (m_rowSource[size_t(r)].sampled) {
        const float* p = m_samplePoints.ptr<float>(r);
        for (const int c : m_sampledCols) {
            if (bitsOf(p[0]) != kMissingSampleBits)
                body(c, p[0], p[1]);
            p += 2;
        }
        return;
    }
    const float lowest = std::numeric_limits<float>::lowest();
    for (const int c : m_sampledCols) {
        if (z[c] != lowest) {
            const Point p = pointAt(r, c);
            body(c, p.x, p.y);
        }
    }
}

// body(r, points) once for each of rows (ascending), from any threads, with
// the row's points as addRows had them, asked for again, and a body make()
// gave for that run of rows; false, and the rows lost, when they cannot be
// had.
template <typename MakeBody>
bool PointRows::forRowsAgain(const std::vector<int>& rows, const PointRowsAgain& again, MakeBody&& make) const
{
    if (rows.empty())
        return true;
    const size_t rowFloats = size_t(m_cols) * size_t(m_channels);
    // Runs may hold rows not asked for.
    if (again && again(rows, [&](int first, int count, const float* points) {
            auto body = make();
            for (int r = first; r < first + count; ++r, points += rowFloats) {
                if (std::binary_search(rows.begin(), rows.end(), r))
                    body(r, points);
            }
        }))
        return true;
    m_lost = true;
    return false;
}

} // namespace kiv3dio
