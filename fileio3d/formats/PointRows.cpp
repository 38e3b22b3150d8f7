#include "PointRows.h"

#include "LargeMatAllocator.h"
#include "PointGrid.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace kiv3dio {

namespace {

// Rows (columns) whose every point the finder keeps to find the columns'
// (rows') values from, at most.
constexpr int kSampleLines = 256;

// Floats the finder takes for kept rows at a time: a huge page.
constexpr size_t kRoomBlock = size_t(512) << 10;

// Of the rows a part keeps as floats in a row, every this many looks at
// whether steps would take less room.
constexpr int kFloatsLook = 8;

// Flags past a row's, never set, that end its last word of them.
constexpr size_t kFlagBlock = 8;

} // namespace

// The count points of the row flagged in part.listed, which ends in a
// block of clear flags past the row, in column order: the flags of 8
// columns at a time packed into bits, each set bit taken in turn, with no
// branch on each flag, which holes written at random would make a guess.
void PointRows::listFlagged(Part& part, int count, const float* row, size_t channels, Escape* to)
{
    const uint8_t* flags = part.listed.data();
    for (size_t at = 0, found = 0; found < size_t(count); at += 8) {
        uint64_t word;
        std::memcpy(&word, flags + at, sizeof word);
        // Each flag byte, 0 or 1, to bit 56 + its place: no two products
        // of the bytes meet, so none carries.
        for (auto bits = uint32_t((word * 0x0102040810204080u) >> 56); bits != 0; bits &= bits - 1) {
            const size_t c = at + size_t(__builtin_ctz(bits));
            to[found++] = {int(c), row[c * channels], row[c * channels + 1]};
        }
    }
}

// The points of the row whose bits are set, in column order: the kernels
// wrote them a byte at a time, the low byte of a word first.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "flag bytes are read as words");
void PointRows::listBits(const std::vector<uint64_t>& bits, const float* row, size_t channels, Escape* to)
{
    for (size_t k = 0; k < bits.size(); ++k) {
        for (uint64_t word = bits[k]; word != 0; word &= word - 1) {
            const size_t c = k * 64 + size_t(__builtin_ctzll(word));
            *to++ = {int(c), row[c * channels], row[c * channels + 1]};
        }
    }
}

void PointRows::Held::merge(const Held& o)
{
    if (!o.any)
        return;
    if (!any) {
        *this = o;
        return;
    }
    single = single && o.single && value == o.value;
}

PointRows::PointRows(int rows, int cols, int channels, bool readAgain)
    : m_rows(std::max(rows, 0)), m_cols(std::max(cols, 0)), m_channels(channels), m_readAgain(readAgain),
      m_rowHeld(size_t(m_rows)), m_rowPoints(size_t(m_rows), 0), m_rowSource(size_t(m_rows)),
      m_rowLargest(size_t(m_rows), -1.0f),
      m_sampledRows(spreadOver(m_rows, std::max(1, (m_rows + kSampleLines - 1) / kSampleLines))),
      m_sampledCols(spreadOver(m_cols, std::max(1, (m_cols + kSampleLines - 1) / kSampleLines))),
      m_rowSampled(size_t(m_rows), 0), m_spans(size_t(m_rows))
{
    for (int r : m_sampledRows)
        m_rowSampled[size_t(r)] = 1;
}

void* PointRows::Room::take(size_t bytes)
{
    const size_t floats = (bytes + sizeof(float) - 1) / sizeof(float);
    if (m_blocks.empty() || m_size - m_used < floats) {
        m_size = std::max(floats, kRoomBlock);
        // On huge pages: every float is written before it is read.
        m_blocks.push_back(largeMat(1, static_cast<int>(m_size), CV_32F));
        m_used = 0;
    }
    float* at = m_blocks.back().ptr<float>() + m_used;
    m_used += floats;
    return at;
}

// x along each row, y down each column.
void PointRows::add(int first, int count, const float* points, float* heights, bool stay)
{
    Part& part = m_parts.local();
    if (part.columns.empty())
        part.columns.resize(size_t(m_cols));
    Held* columns = part.columns.data();
    const float lowest = std::numeric_limits<float>::lowest();
    const size_t rowFloats = size_t(m_cols) * size_t(m_channels);
    for (int r = first; r < first + count; ++r, points += rowFloats, heights += m_cols) {
        if (part.mixed && !stay) {
            placeRow(part, r, points, heights);
            continue;
        }
        Held held;
        int valid = 0;
        if (!rowOfHeldValues(part, points, heights, held, valid)) {
            held = Held{};
            valid = 0;
            bool single = true;
            const float* p = points;
            float* z = heights;
            for (int c = 0; c < m_cols; ++c, p += m_channels) {
                const bool missing = missingPoint(p);
                *z++ = missing ? lowest : p[2];
                if (missing)
                    continue;
                ++valid;
                single &= columns[c].add(p[0]);
                single &= held.add(p[1]);
            }
            // keepRow's side-by-side copy of the columns is made again.
            part.columnBits.clear();
            part.mixed = part.mixed || !single;
            if (!part.mixed) {
                part.columnX.resize(size_t(m_cols));
                for (int c = 0; c < m_cols; ++c)
                    part.columnX[size_t(c)] =
                        columns[c].any ? columns[c].value : std::numeric_limits<float>::quiet_NaN();
            }
        }
        m_rowHeld[size_t(r)] = held;
        m_rowPoints[size_t(r)] = valid;
        // A row of no measured points is not read again.
        if (valid == 0)
            continue;
        RowPoints& source = m_rowSource[size_t(r)];
        if (stay) {
            source.points = points;
            source.step = m_channels;
        } else if (!part.mixed) {
            // Every point of the row holds its column's value and the row's;
            // so do the earlier rows of this part, whatever comes after.
            source.columns = columns;
        } else {
            placeRow(part, r, points, heights);
        }
    }
}

// Whether every point of the row that is not missing holds its column's
// value in a part that holds one in each, and the y of the row's first
// such point: its heights, its y and how many points it has, at once.
// Otherwise the row is looked at point by point.
bool PointRows::rowOfHeldValues(const Part& part, const float* row, float* z, Held& held, int& valid) const
{
    if (part.mixed || part.columnX.empty())
        return false;
    int c = 0;
    const float* p = row;
    while (c < m_cols && missingPoint(p)) {
        ++c;
        p += m_channels;
    }
    const float y = c < m_cols ? p[1] : 0.0f;
    const bool holds = m_channels == 3
                           ? rowHolds<3>(row, size_t(m_cols), part.columnX.data(), y, z, valid)
                           : rowHolds<4>(row, size_t(m_cols), part.columnX.data(), y, z, valid);
    if (!holds)
        return false;
    if (valid > 0)
        held.add(y);
    return true;
}

// A row of a part that holds more than one value: a sampled row kept
// whole; any other spanned, and kept too where reading it again would cost
// a decoding and it has more points off its bounds than it lists.
void PointRows::placeRow(Part& part, int r, const float* row, float* z)
{
    if (m_rowSampled[size_t(r)]) {
        keepRow(part, r, row, z);
        return;
    }
    spanRow(part, r, row, z);
    if (!m_readAgain && m_rowLargest[size_t(r)] >= kMeasuredAtLeast && m_spans[size_t(r)].look == Look::Again)
        keepRow(part, r, row, z);
}

// The x that a line along the columns gives each of them, fitted to the
// first x each column of the part holds: the median slope between columns
// about half the row apart and the median offset. Measured from it, the
// points of a noisy row lie no farther off than their noise, where from
// each column's first x they would lie as far again; markOffGrid passes
// over the rows whose every point lies near its place by it. Only first x
// a scan measures count where two or more columns have one: where holes
// are written at random, most columns may take theirs from a hole, and
// those would pull both medians towards 0 and list every point off it.
// Odd points among them move neither median.
std::vector<float> PointRows::columnLine(const std::vector<Held>& columns, float& step)
{
    const size_t cols = columns.size();
    std::vector<size_t> from;
    for (size_t c = 0; c < cols; ++c) {
        if (columns[c].any && std::fabs(columns[c].value) >= kMeasuredAtLeast)
            from.push_back(c);
    }
    if (from.size() < 2) {
        from.clear();
        for (size_t c = 0; c < cols; ++c) {
            if (columns[c].any)
                from.push_back(c);
        }
    }
    // Each column with the one half the list on: as far apart as the
    // columns allow, and each slope from two columns of its own.
    const size_t apart = std::max<size_t>(from.size() / 2, 1);
    std::vector<float> slopes;
    for (size_t k = 0; k + apart < from.size(); ++k) {
        const size_t a = from[k], b = from[k + apart];
        slopes.push_back(static_cast<float>((double(columns[b].value) - columns[a].value) / double(b - a)));
    }
    const double slope = slopes.empty() ? 0.0 : medianOf(slopes);
    std::vector<float> offsets;
    for (size_t c : from)
        offsets.push_back(static_cast<float>(columns[c].value - slope * double(c)));
    const double offset = offsets.empty() ? 0.0 : medianOf(offsets);
    step = static_cast<float>(std::fabs(slope));
    std::vector<float> line(cols);
    for (size_t c = 0; c < cols; ++c) {
        const float at = static_cast<float>(offset + slope * double(c));
        line[c] = std::isfinite(at) ? at : 0.0f;
    }
    return line;
}

// The row's heights, the points of its sampled columns and how far its
// points lie from its part's line; without a branch on a point's
// kind, which holes written at random would make a guess.
void PointRows::spanRow(Part& part, int r, const float* row, float* z)
{
    Held* columns = part.columns.data();
    const size_t cols = size_t(m_cols);
    const size_t channels = size_t(m_channels);
    if (part.first.empty())
        part.first = columnLine(part.columns, part.step);
    const float* first = part.first.data();
    // The row's y: the median of its sampled points measured; its step
    // from the last such row of this part a few rows before.
    keepSamples(r, row);
    part.ys.resize(m_sampledCols.size());
    part.ys.resize(usableYs(m_samplePoints.ptr<float>(r), m_sampledCols.size(), kMeasuredAtLeast, part.ys.data()));
    float yRef = medianOf(part.ys);
    float by = std::numeric_limits<float>::infinity();
    if (std::isfinite(yRef)) {
        if (part.lastRow >= 0 && r > part.lastRow && r - part.lastRow <= kGridBandRows)
            by = kSpanBound * std::fabs(yRef - part.lastY) / float(r - part.lastRow);
        part.lastRow = r;
        part.lastY = yRef;
    } else {
        yRef = 0.0f;
    }
    // Whole words of bits: those past the row are never written.
    const size_t words = (cols + 63) / 64;
    if (part.offBits.size() != words) {
        part.offBits.assign(words, 0);
        part.measuredBits.assign(words, 0);
    }
    auto* off = reinterpret_cast<uint8_t*>(part.offBits.data());
    auto* measured = reinterpret_cast<uint8_t*>(part.measuredBits.data());
    const float bx = kSpanBound * part.step;
    // After a row of few points a scan measures, which lists them all, the
    // next is first counted without its bounds, and spanned only where it
    // has more: the same counts and flags either way.
    RowSpan found;
    if (part.fewMeasured) {
        if (channels == 3)
            countChunk<3>(row, cols, z, measured, found);
        else
            countChunk<4>(row, cols, z, measured, found);
    }
    const auto listsAll = [&] { return size_t(found.valid - found.tiny) * sizeof(Escape) <= cols * kListBytes; };
    if (!part.fewMeasured || !listsAll()) {
        found = RowSpan{};
        if (channels == 3)
            spanChunk<3>(row, cols, first, bx, yRef, by, z, off, measured, found);
        else
            spanChunk<4>(row, cols, first, bx, yRef, by, z, off, measured, found);
    }
    // The row's y counts no more: its part holds more than one value.
    Held held;
    held.any = found.valid > 0;
    held.single = false;
    m_rowHeld[size_t(r)] = held;
    m_rowPoints[size_t(r)] = found.valid;
    m_rowLargest[size_t(r)] = largestOf(found.largest);
    Span& span = m_spans[size_t(r)];
    span = Span{columns, found.low, found.high, found.yLow, found.yHigh, found.tiny, found.faint};
    // A row of few points a scan measures lists them all: its values are
    // then had without reading it again, and its points judged one by one.
    // Of a row of more with points nearer 0 or off the bounds, a few points
    // off the bounds are kept to be looked at one by one; a row of more is
    // read again.
    const int measuredCount = found.valid - found.tiny;
    const bool all = listsAll();
    part.fewMeasured = all;
    if (!all && found.tiny == 0 && found.off == 0)
        return;
    if (all || size_t(found.off) * sizeof(Escape) <= cols * kListBytes) {
        span.look = Look::Listed;
        span.onlyListed = all;
        // Each point listed is looked at on its own: the span need hold
        // none of them.
        if (all) {
            const RowSpan none;
            span.low = none.low;
            span.high = none.high;
            span.yLow = none.yLow;
            span.yHigh = none.yHigh;
        }
        span.listedCount = all ? measuredCount : found.off;
        auto* to = static_cast<Escape*>(part.room.take(size_t(span.listedCount) * sizeof(Escape)));
        span.listed = to;
        listBits(all ? part.measuredBits : part.offBits, row, channels, to);
        for (int i = 0; i < span.listedCount; ++i)
            span.listedHeld = span.listedHeld && z[to[i].col] != std::numeric_limits<float>::lowest();
    } else {
        span.look = Look::Again;
    }
}

void PointRows::keepSamples(int r, const float* row)
{
    std::call_once(m_samplesMade, [this] {
        m_samplePoints = largeMat(std::max(m_rows, 1), std::max(int(m_sampledCols.size()) * 2, 1), CV_32F);
    });
    float* kept = m_samplePoints.ptr<float>(r);
    if (m_channels == 3)
        keepSampled<3>(row, m_sampledCols.data(), m_sampledCols.size(), kept);
    else
        keepSampled<4>(row, m_sampledCols.data(), m_sampledCols.size(), kept);
    m_rowSource[size_t(r)].sampled = true;
}

bool PointRows::held(int r) const
{
    const RowPoints& source = m_rowSource[size_t(r)];
    return source.points != nullptr || source.columns != nullptr;
}

// The row's heights, its held values and its steps: first in 16 bits,
// counting the points that fit 8 and 16; then the steps of the width that
// takes the least room are kept, the others beside them as they are, or
// the points' floats where those take less.
void PointRows::keepRow(Part& part, int r, const float* row, float* z)
{
    Held* columns = part.columns.data();
    const size_t cols = size_t(m_cols);
    const size_t channels = size_t(m_channels);
    if (part.columnBits.size() != cols) {
        part.columnBits.resize(cols);
        part.columnHeld.resize(cols);
        for (size_t c = 0; c < cols; ++c) {
            part.columnBits[c] = columns[c].bits;
            part.columnHeld[c] = columns[c].any;
        }
    }
    part.steps.resize(cols);
    if (part.listed.size() != cols + kFlagBlock)
        part.listed.assign(cols + kFlagBlock, 0);
    // The row's y is its first point's: the points before it are missing.
    const float* p = row;
    for (size_t c = 0; c < cols && missingPoint(p); ++c)
        p += channels;
    const float y = p < row + cols * channels ? p[1] : 0.0f;
    // After a row that took floats, the next ones take floats at once, their
    // steps unlooked at, but for every kFloatsLook-th: the points are the
    // same either way.
    const bool floatsAtOnce = part.floatRows % kFloatsLook != 0;
    // Without a branch on a point's kind: points at (0, 0), missing and off
    // the steps' reach come as holes written at random, which would make
    // each a guess.
    const auto keep = channels == 3 ? (floatsAtOnce ? &keepPoints<3, false> : &keepPoints<3, true>)
                                    : (floatsAtOnce ? &keepPoints<4, false> : &keepPoints<4, true>);
    RowKept kept;
    keep(row, cols, part.columnBits.data(), part.columnHeld.data(), y, z, part.steps.data(), part.listed.data(), kept);
    // Columns that took their first x: only the first values count once the
    // part holds more than one.
    for (size_t c = 0; kept.taken > 0 && c < cols; ++c) {
        if (!columns[c].any && part.columnHeld[c] != 0)
            columns[c].add(floatOf(part.columnBits[c]));
    }
    Held held;
    if (kept.valid > 0) {
        held.add(y);
        // A y of no number differs from itself too.
        held.single = kept.apart == int(!(y == y));
    }
    m_rowHeld[size_t(r)] = held;
    m_rowPoints[size_t(r)] = kept.valid;
    m_rowLargest[size_t(r)] = largestOf(kept.largest);
    if (kept.valid == 0)
        return;
    keepSamples(r, row);
    RowPoints& source = m_rowSource[size_t(r)];
    // A row of few points a scan measures lists them too.
    if (size_t(kept.measured) * sizeof(Escape) <= cols * kListBytes) {
        auto* to = static_cast<Escape*>(part.room.take(size_t(kept.measured) * sizeof(Escape)));
        source.measured = to;
        source.measuredCount = kept.measured;
        listFlagged(part, kept.measured, row, channels, to);
    }
    const int others = kept.valid - kept.zeros;
    const size_t narrowBytes = cols * 2 + size_t(others - kept.narrow) * sizeof(Escape);
    const size_t wideBytes = cols * 4 + size_t(others - kept.wide) * sizeof(Escape);
    const size_t floatBytes = cols * 8;
    const bool floats = floatsAtOnce || floatBytes < std::min(narrowBytes, wideBytes);
    part.floatRows = floats ? part.floatRows + 1 : 0;
    if (!floats) {
        // Points that do not fit the steps, flagged without a branch: they
        // come at random.
        const bool narrow = narrowBytes <= wideBytes;
        const size_t stepBytes = narrow ? (cols * 2 + 3) & ~size_t(3) : cols * 2 * sizeof(int16_t);
        const int escapes = others - (narrow ? kept.narrow : kept.wide);
        // Room for the steps and the points that do not fit them.
        auto* to = static_cast<unsigned char*>(part.room.take(stepBytes + size_t(escapes) * sizeof(Escape)));
        auto* escaped = reinterpret_cast<Escape*>(to + stepBytes);
        source.columns = columns;
        source.steps = to;
        source.bits = narrow ? 8 : 16;
        source.escapes = escaped;
        source.escapeCount = escapes;
        if (narrow)
            narrowSteps<int8_t>(part.steps.data(), cols, to, part.listed.data());
        else
            narrowSteps<int16_t>(part.steps.data(), cols, to, part.listed.data());
        listFlagged(part, escapes, row, channels, escaped);
    } else {
        auto* to = static_cast<float*>(part.room.take(cols * 2 * sizeof(float)));
        source.points = to;
        source.step = 2;
        // On masks, which the vectors take.
        const uint32_t lowest = bitsOf(std::numeric_limits<float>::lowest());
        for (size_t c = 0; c < cols; ++c, row += channels, to += 2) {
            const uint32_t missing = 0u - uint32_t(bitsOf(z[c]) == lowest);
            const uint32_t x = (bitsOf(row[0]) & ~missing) | (kMissingSampleBits & missing);
            std::memcpy(&to[0], &x, sizeof x);
            to[1] = row[1];
        }
    }
}

const PointRows::Escape* PointRows::fromColumn(const Escape* begin, const Escape* end, int col)
{
    return std::lower_bound(begin, end, col, [](const Escape& e, int at) { return e.col < at; });
}

PointRows::Point PointRows::pointAt(int r, int c) const
{
    const RowPoints& source = m_rowSource[size_t(r)];
    if (source.points != nullptr) {
        const float* p = source.points + size_t(c) * size_t(source.step);
        return {p[0], p[1]};
    }
    const float x = source.columns[c].value, y = m_rowHeld[size_t(r)].value;
    if (source.bits == 0)
        return {x, y};
    int32_t dx, dy;
    bool escaped, zero;
    if (source.bits == 8) {
        const auto* s = static_cast<const int8_t*>(source.steps) + 2 * size_t(c);
        dx = s[0];
        dy = s[1];
        escaped = dx == kEscapeStep<int8_t>;
        zero = dx == kZeroStep<int8_t>;
    } else {
        const auto* s = static_cast<const int16_t*>(source.steps) + 2 * size_t(c);
        dx = s[0];
        dy = s[1];
        escaped = dx == kEscapeStep<int16_t>;
        zero = dx == kZeroStep<int16_t>;
    }
    if (zero)
        return {0.0f, 0.0f};
    if (escaped) {
        const Escape* end = source.escapes + source.escapeCount;
        const Escape* e = fromColumn(source.escapes, end, c);
        return {e->x, e->y};
    }
    return {floatOf(int64_t(source.columns[c].bits) + dx), floatOf(int64_t(m_rowHeld[size_t(r)].bits) + dy)};
}

// Rows not kept as steps have their largest coordinate found from their
// points.
void PointRows::findLargest(const cv::Mat& heights)
{
    forIndices(m_rows, m_cols, [&](const tbb::blocked_range<int>& range) {
        for (int r = range.begin(); r != range.end(); ++r) {
            if (m_rowPoints[size_t(r)] == 0 || m_rowLargest[size_t(r)] >= 0.0f)
                continue;
            const float* z = heights.ptr<float>(r);
            const RowPoints& source = m_rowSource[size_t(r)];
            uint32_t largest = 0;
            if (source.points == nullptr && source.columns != nullptr && source.bits == 0) {
                // Its points lie at their columns' values and the row's y:
                // the largest of those x where a height is not missing, and
                // the y where any is; without a branch on each.
                const Held* columns = source.columns;
                const float lowest = std::numeric_limits<float>::lowest();
                uint32_t any = 0;
                for (int c = 0; c < m_cols; ++c) {
                    const uint32_t present = 0u - uint32_t(z[c] != lowest);
                    largest = std::max(largest, columns[c].bits & 0x7fffffffu & present);
                    any |= present;
                }
                largest = std::max(largest, m_rowHeld[size_t(r)].bits & 0x7fffffffu & any);
            } else {
                forRowPoints(r, z, [&](int, float x, float y) {
                    largest = std::max(largest, magnitudeBits(bitsOf(x), bitsOf(y)));
                });
            }
            m_rowLargest[size_t(r)] = largestOf(largest);
        }
    });
}

bool PointRows::allHoles(int r, const GridAxis& x, const GridAxis& y) const
{
    const double largest = m_rowLargest[size_t(r)];
    return !y.nearZero[size_t(r)] && largest >= 0.0 && largest < 0.25 * std::min(x.resolution, y.resolution);
}

bool PointRows::countsAt(int r, float threshold) const
{
    const float largest = m_rowLargest[size_t(r)];
    return m_rowPoints[size_t(r)] != 0 && largest > 0.0f && largest >= threshold;
}

} // namespace kiv3dio
