#include "PointGrid.h"

#include "FileOperationImpl.h"
#include "KivParallel.h"
#include "LargeMatAllocator.h"
#include "RangeCalibration.h"
#include "RangeKernels.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv3dio {

namespace {

// The largest resolution the readers take from a file.
constexpr double kLargestResolution = 1000.0;

// Below this many points a parallel loop costs more than it saves.
constexpr long long kParallelPoints = 1 << 15;

template <typename Body>
void forRows(const cv::Mat& m, Body&& body)
{
    const tbb::blocked_range<int> all(0, m.rows);
    if (static_cast<long long>(m.rows) * m.cols < kParallelPoints)
        body(all);
    else
        kiv::parallelFor(all, body, tbb::auto_partitioner());
}

// Whether coordinates (i - offset) * resolution, i = 0 .. count - 1, are
// floats of a resolution the readers take: normal floats or 0 (below them
// too few bits are left to place a point).
bool axisStorable(int count, double offset, double resolution)
{
    if (!std::isfinite(offset) || !(resolution > 0.0) || resolution > kLargestResolution ||
        !coordinatesFitFloat(count, offset, resolution))
        return false;
    for (int i = 0; i < count; ++i) {
        const float here = static_cast<float>((i - offset) * resolution);
        if (here != 0.0f && std::fabs(here) < std::numeric_limits<float>::min())
            return false;
    }
    return true;
}

// Rows of points made at a time while the grid of a range image is found.
constexpr int kGridBandRows = 64;

// Rows (columns) whose every point the finder keeps to find the columns'
// (rows') values from, at most.
constexpr int kSampleLines = 256;

// Sampled points a line needs to give its value from the sample alone.
constexpr int kLineValues = 32;

// Values spread along an axis through whose pairs lines are tried.
constexpr size_t kSpread = 16;

// Rounds of fitting a line to the values near it.
constexpr int kFitRounds = 4;

// Powers of two between the points of the grid and holes nearer 0, at the
// least; and how many such gaps are tried, at most.
constexpr int kHoleGapBins = 2;
constexpr int kHoleThresholds = 4;

// The significant bits of a float: 24 for most, fewer for values of few
// digits and for the values a coarser coding (JPEG XR's) gives back.
int significantBits(float v)
{
    uint32_t word;
    std::memcpy(&word, &v, sizeof word);
    const uint32_t exponent = (word >> 23) & 0xffu;
    if (exponent == 0xffu || (word & 0x7fffffffu) == 0)
        return 0;
    // A normal float's leading 1 is not stored.
    const uint32_t units = (word & 0x7fffffu) | (exponent != 0 ? 0x800000u : 0u);
    int top = 31 - __builtin_clz(units);
    return top - __builtin_ctz(units) + 1;
}

// The step between neighbouring values of v's magnitude that values of
// `bits` significant bits can hold; 0 holds 0 exactly.
double quantum(double v, int bits)
{
    return v == 0.0 ? 0.0 : std::ldexp(1.0, std::ilogb(v) - (bits - 1));
}

// Steps of `bits` bits: the smallest two values mark a point kept as it is
// and a point at (0, 0).
template <typename Step>
constexpr int32_t kEscapeStep = std::numeric_limits<Step>::min();
template <typename Step>
constexpr int32_t kZeroStep = std::numeric_limits<Step>::min() + 1;

template <typename Step>
constexpr bool fitsStep(int64_t step)
{
    return step > kZeroStep<Step> && step <= std::numeric_limits<Step>::max();
}

// Whether a point of x, y and height of these bits is missing, as
// missingPoint tells it, without a branch.
bool missingBits(uint32_t x, uint32_t y, uint32_t h)
{
    return ((h & 0x7f800000u) == 0x7f800000u) | ((((x | y) & 0x7fffffffu) == 0) & (h == 0));
}

// The bits of the larger magnitude of x and y (given as bits), which rise
// with it; and the magnitude of such bits, a value of no number counting
// as the largest of all.
uint32_t magnitudeBits(uint32_t x, uint32_t y)
{
    return std::max(x & 0x7fffffffu, y & 0x7fffffffu);
}

float largestOf(uint32_t bits)
{
    if (bits > 0x7f800000u)
        return std::numeric_limits<float>::infinity();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// A float's bits as a number that rises with the float: -0 just below 0,
// a NaN beyond the infinity of its sign.
int32_t orderOf(float v)
{
    int32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b ^ ((b >> 31) & 0x7fffffff);
}

// Values at least this many have their median bracketed by a sample first.
constexpr size_t kBracketedMedian = 64;

// How many of the n values lie below t.
size_t countBelow(const float* values, size_t n, float t)
{
    size_t below = 0;
    for (size_t i = 0; i < n; ++i)
        below += values[i] < t;
    return below;
}

// The median of values (reordered); NaN for none. The value nth_element
// gives; of many values, the two neighbouring values of a small sorted
// sample spread over them that the median lies between are found first by
// counting (a look over all of them without a branch on each), and the
// median is sought only among the few values between them.
float medianOf(float* values, size_t n)
{
    if (n == 0)
        return std::numeric_limits<float>::quiet_NaN();
    const size_t k = n / 2;
    size_t numbers = 0;
    for (size_t i = 0; i < n; ++i)
        numbers += values[i] == values[i];
    if (n >= kBracketedMedian && numbers == n) {
        constexpr int kSample = 15;
        std::array<float, kSample> sample;
        for (int i = 0; i < kSample; ++i)
            sample[size_t(i)] = values[size_t(i) * (n - 1) / (kSample - 1)];
        std::sort(sample.begin(), sample.end());
        // The last sample value with at most k values below it, and the
        // first with more: the median lies in [low, high).
        int first = 0, last = kSample;
        size_t belowLow = 0;
        while (first < last) {
            const int mid = (first + last) / 2;
            const size_t below = countBelow(values, n, sample[size_t(mid)]);
            if (below <= k) {
                first = mid + 1;
                belowLow = below;
            } else {
                last = mid;
            }
        }
        const float low = first > 0 ? sample[size_t(first - 1)] : -std::numeric_limits<float>::infinity();
        const float high = first < kSample ? sample[size_t(first)] : std::numeric_limits<float>::infinity();
        if (first == 0)
            belowLow = countBelow(values, n, low);
        const bool open = first == kSample;
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            const float v = values[i];
            values[kept] = v;
            kept += size_t(v >= low) & size_t(open | (v < high));
        }
        float* mid = values + (k - belowLow);
        std::nth_element(values, mid, values + kept);
        return *mid;
    }
    float* mid = values + k;
    std::nth_element(values, mid, values + n);
    return *mid;
}

float medianOf(std::vector<float>& values)
{
    return medianOf(values.data(), values.size());
}

// A row none of whose points lies this far from 0 (about a thousandth of
// the file's unit) holds holes written as tiny values rather than what a
// scan measures.
constexpr float kMeasuredAtLeast = 1.0f / 1024.0f;

// A point of a row not kept counts in the row's span when it lies within
// this share of a cell of its column's place on the line and of the row's
// y; a row lists the others, in at most kListBytes a column.
constexpr float kSpanBound = 0.375f;
constexpr size_t kListBytes = 1;

// Floats the finder takes for kept rows at a time: a huge page.
constexpr size_t kRoomBlock = size_t(512) << 10;

// Of the rows a part keeps as floats in a row, every this many looks at
// whether steps would take less room.
constexpr int kFloatsLook = 8;

// A well-mixed number of k, the same on every run.
uint32_t mixed(uint32_t k)
{
    k = (k ^ 61u) ^ (k >> 16);
    k *= 9u;
    k ^= k >> 4;
    k *= 0x27d4eb2du;
    return k ^ (k >> 15);
}

// One index of each run of `stride` of count indices, at a place in the run
// that varies from run to run: lines on a regular pattern (every other or
// every fourth one a hole, or off the grid) come in their share.
std::vector<int> spreadOver(int count, int stride)
{
    std::vector<int> at;
    for (int first = 0, run = 0; first < count; first += stride, ++run) {
        const int n = std::min(stride, count - first);
        at.push_back(first + static_cast<int>(mixed(uint32_t(run)) % uint32_t(n)));
    }
    return at;
}


} // namespace

bool missingPoint(const float* p)
{
    return !std::isfinite(p[2]) || (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f && !std::signbit(p[2]));
}

bool pointsOfRange(const cv::Mat& samples, const RangeHeader& h, int channels, float fourth, cv::Mat& points,
                   int firstRow)
{
    // Heights in scratch memory of huge pages, not cleared first.
    FileOperationImpl::Scratch zRoom;
    cv::Mat z;
    if (samples.dims == 2 && samples.channels() == 1)
        z = cv::Mat(samples.rows, samples.cols, CV_32F, zRoom.sized(samples.total() * sizeof(float)));
    if ((channels != 3 && channels != 4) || !transTypeAlg_TIF(samples, z, h.offsetZ, h.resolutionZ))
        return false;
    // Points of the right size and type keep their buffer.
    cv::Mat out = points;
    out.create(z.rows, z.cols, CV_32FC(channels));
    forRows(z, [&](const tbb::blocked_range<int>& rows) {
        for (int r = rows.begin(); r != rows.end(); ++r) {
            const float* zr = z.ptr<float>(r);
            float* p = out.ptr<float>(r);
            const float y = static_cast<float>((r + firstRow - h.offsetY) * h.resolutionY);
            for (int c = 0; c < z.cols; ++c, p += channels) {
                // The scaling marks a missing sample +infinity.
                if (zr[c] == std::numeric_limits<float>::infinity()) {
                    p[0] = p[1] = p[2] = 0.0f;
                } else {
                    p[0] = static_cast<float>((c - h.offsetX) * h.resolutionX);
                    p[1] = y;
                    // A height of 0 at the origin's point goes as -0, which
                    // keeps it apart from the mark of a missing sample.
                    p[2] = p[0] == 0.0f && p[1] == 0.0f && zr[c] == 0.0f ? -0.0f : zr[c];
                }
                if (channels == 4)
                    p[3] = fourth;
            }
        }
    });
    points = out;
    return true;
}

void heightsOfRows(const float* points, int channels, int cols, int rows, float* z)
{
    const size_t n = size_t(cols) * size_t(rows);
    for (size_t i = 0; i < n; ++i, points += channels)
        z[i] = missingPoint(points) ? std::numeric_limits<float>::lowest() : points[2];
}


bool pointGridFits(const cv::Mat& samples, const RangeHeader& h)
{
    return samples.dims == 2 && axisStorable(samples.cols, h.offsetX, h.resolutionX) &&
           axisStorable(samples.rows, h.offsetY, h.resolutionY) &&
           heightsFit(samples, h.offsetZ, h.resolutionZ, HeightStore::Floats);
}

void PointGridFinder::Held::merge(const Held& o)
{
    if (!o.any)
        return;
    if (!any) {
        *this = o;
        return;
    }
    single = single && o.single && value == o.value;
}

PointGridFinder::PointGridFinder(int rows, int cols, int channels, int bits, bool readAgain)
    : m_rows(std::max(rows, 0)), m_cols(std::max(cols, 0)), m_channels(channels), m_bits(bits), m_readAgain(readAgain),
      m_rowHeld(size_t(m_rows)), m_rowPoints(size_t(m_rows), 0), m_rowSource(size_t(m_rows)),
      m_rowLargest(size_t(m_rows), -1.0f),
      m_sampledRows(spreadOver(m_rows, std::max(1, (m_rows + kSampleLines - 1) / kSampleLines))),
      m_sampledCols(spreadOver(m_cols, std::max(1, (m_cols + kSampleLines - 1) / kSampleLines))),
      m_rowSampled(size_t(m_rows), 0), m_spans(size_t(m_rows))
{
    for (int r : m_sampledRows)
        m_rowSampled[size_t(r)] = 1;
}

void* PointGridFinder::Room::take(size_t bytes)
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
void PointGridFinder::addRows(int first, int count, const float* points, float* heights, bool stay)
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
        m_rowHeld[size_t(r)] = held;
        m_rowPoints[size_t(r)] = valid;
        part.mixed = part.mixed || !single;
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

// A row of a part that holds more than one value: a sampled row kept
// whole; any other spanned, and kept too where reading it again would cost
// a decoding and it has more points off its bounds than it lists.
void PointGridFinder::placeRow(Part& part, int r, const float* row, float* z)
{
    if (m_rowSampled[size_t(r)]) {
        keepRow(part, r, row, z);
        return;
    }
    spanRow(part, r, row, z);
    if (!m_readAgain && m_rowLargest[size_t(r)] >= kMeasuredAtLeast && m_spans[size_t(r)].look == Look::Again)
        keepRow(part, r, row, z);
}

namespace {

// Points split into a chunk at a time.
constexpr size_t kSpanChunk = 1024;

// The x, y and height of n points of `Channels` floats each, side by side.
template <int Channels>
inline __attribute__((always_inline)) void splitPoints(const float* __restrict p, size_t n, float* __restrict x,
                                                       float* __restrict y, float* __restrict h)
{
    for (size_t c = 0; c < n; ++c) {
        x[c] = p[Channels * c];
        y[c] = p[Channels * c + 1];
        h[c] = p[Channels * c + 2];
    }
}

// What spanPoints finds of a row's points that are not missing: how many,
// the bits of their largest magnitude, how many lie nearer 0 than any
// point a scan measures and how many lie off the bounds, and of the others
// the least and most of each x less its column's place on the line and of
// each y, as orderOf gives them.
struct RowSpan {
    int valid = 0;
    int tiny = 0;
    int off = 0;
    uint32_t largest = 0;
    int32_t low = std::numeric_limits<int32_t>::max(), high = -std::numeric_limits<int32_t>::max();
    int32_t yLow = std::numeric_limits<int32_t>::max(), yHigh = -std::numeric_limits<int32_t>::max();
};

// Heights of points nearer 0 than kMeasuredAtLeast on both axes, until the
// grid tells whether they are holes: a value of no number, which no height
// that is not missing can be.
constexpr uint32_t kTinyMarkBits = 0x7fc7d1e5u;

// The x a row's kept sample has where the point is missing: a value of no
// number that a point's x, kept as any such value, is not. The rows'
// heights need no look when the samples are gone over.
constexpr uint32_t kMissingSampleBits = 0x7fd1a5e7u;

bool tinyMark(float z)
{
    uint32_t bits;
    std::memcpy(&bits, &z, sizeof bits);
    return bits == kTinyMarkBits;
}

// Marks in n heights made missing, on the bits (no store is made on a
// branch): how many.
int marksToHoles(float* z, size_t n)
{
    const float lowest = std::numeric_limits<float>::lowest();
    uint32_t lowestBits;
    std::memcpy(&lowestBits, &lowest, sizeof lowestBits);
    int holes = 0;
    for (size_t c = 0; c < n; ++c) {
        uint32_t bits;
        std::memcpy(&bits, &z[c], sizeof bits);
        const uint32_t hole = 0u - uint32_t(bits == kTinyMarkBits);
        bits = (bits & ~hole) | (lowestBits & hole);
        std::memcpy(&z[c], &bits, sizeof bits);
        holes += int(hole & 1u);
    }
    return holes;
}

// The heights of n points split into x, y and h, and what they add to
// span; line: their columns' places. A point counts in the span when its x
// lies within bx of its place and its y within by of yRef; the others are
// flagged in off, and those nearer 0 than kMeasuredAtLeast marked in z.
// Masks, not branches, on a point's kind, which holes written at random
// would make a guess: the loop runs on vectors.
inline __attribute__((always_inline)) void spanPointsOn(const float* __restrict xs, const float* __restrict ys,
                                                        const float* __restrict hs, const float* __restrict line,
                                                        size_t n, float bx, float yRef, float by, float* __restrict z,
                                                        uint8_t* __restrict off, RowSpan& span)
{
    const float lowest = std::numeric_limits<float>::lowest();
    float mark;
    std::memcpy(&mark, &kTinyMarkBits, sizeof mark);
    uint32_t measured;
    std::memcpy(&measured, &kMeasuredAtLeast, sizeof measured);
    constexpr int32_t none = std::numeric_limits<int32_t>::max();
    int valid = span.valid, tiny = span.tiny, offCount = span.off;
    uint32_t largest = span.largest;
    int32_t low = span.low, high = span.high, yLow = span.yLow, yHigh = span.yHigh;
    for (size_t c = 0; c < n; ++c) {
        uint32_t xb, yb, hb, db;
        const float d = xs[c] - line[c];
        std::memcpy(&xb, &xs[c], sizeof xb);
        std::memcpy(&yb, &ys[c], sizeof yb);
        std::memcpy(&hb, &hs[c], sizeof hb);
        std::memcpy(&db, &d, sizeof db);
        // All ones when missing.
        const int32_t missing = -int32_t(missingBits(xb, yb, hb));
        const int32_t present = 1 + missing;
        const uint32_t magnitude = magnitudeBits(xb, yb);
        const int32_t small = int32_t(magnitude < measured) & present;
        const int32_t within = int32_t(std::fabs(d) <= bx) & int32_t(std::fabs(ys[c] - yRef) <= by);
        const int32_t spanned = present & (small ^ 1) & within;
        z[c] = missing ? lowest : (small != 0 ? mark : hs[c]);
        valid += present;
        tiny += small;
        const int32_t isOff = present & (small ^ 1) & (within ^ 1);
        off[c] = static_cast<uint8_t>(isOff);
        offCount += isOff;
        largest = std::max(largest, magnitude & ~uint32_t(missing));
        // orderOf, on the bits; the span takes only the points it counts.
        const int32_t taken = -spanned;
        const int32_t dx = int32_t(db) ^ ((int32_t(db) >> 31) & 0x7fffffff);
        const int32_t y = int32_t(yb) ^ ((int32_t(yb) >> 31) & 0x7fffffff);
        low = std::min(low, (dx & taken) | (none & ~taken));
        high = std::max(high, (dx & taken) | (-none & ~taken));
        yLow = std::min(yLow, (y & taken) | (none & ~taken));
        yHigh = std::max(yHigh, (y & taken) | (-none & ~taken));
    }
    span = RowSpan{valid, tiny, offCount, largest, low, high, yLow, yHigh};
}

// A chunk of n points of a row, split and spanned, on the widest vectors
// the processor has: the results are the same bits.
template <int Channels>
inline __attribute__((always_inline)) void spanChunkOn(const float* row, size_t n, float* xs, float* ys, float* hs,
                                                       const float* line, float bx, float yRef, float by, float* z,
                                                       uint8_t* off, RowSpan& span)
{
    splitPoints<Channels>(row, n, xs, ys, hs);
    spanPointsOn(xs, ys, hs, line, n, bx, yRef, by, z, off, span);
}

template <int Channels>
void spanChunkPlain(const float* row, size_t n, float* xs, float* ys, float* hs, const float* line, float bx,
                    float yRef, float by, float* z, uint8_t* off, RowSpan& span)
{
    spanChunkOn<Channels>(row, n, xs, ys, hs, line, bx, yRef, by, z, off, span);
}

#if defined(__x86_64__)
template <int Channels>
__attribute__((target("avx2"))) void spanChunkAvx2(const float* row, size_t n, float* xs, float* ys, float* hs,
                                                   const float* line, float bx, float yRef, float by, float* z,
                                                   uint8_t* off, RowSpan& span)
{
    spanChunkOn<Channels>(row, n, xs, ys, hs, line, bx, yRef, by, z, off, span);
}
#endif

template <int Channels>
void spanChunk(const float* row, size_t n, float* xs, float* ys, float* hs, const float* line, float bx, float yRef,
               float by, float* z, uint8_t* off, RowSpan& span)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        spanChunkAvx2<Channels>(row, n, xs, ys, hs, line, bx, yRef, by, z, off, span);
        return;
    }
#endif
    spanChunkPlain<Channels>(row, n, xs, ys, hs, line, bx, yRef, by, z, off, span);
}

// Bins of the magnitude histogram: the stored exponent of a point's larger
// magnitude (0 below the normal floats), and a last one for points that do
// not count.
constexpr size_t kMagnitudeBins = 257;

// The bin of each of n points given as x, y pairs, into bins; with
// Heights, a point whose height in z is missing goes to the last bin. On
// the bits, without a branch: the loop runs on vectors.
template <bool Heights>
inline __attribute__((always_inline)) void magnitudeBinsOn(const float* __restrict p, const float* __restrict z,
                                                           size_t n, uint16_t* __restrict bins)
{
    constexpr uint32_t kFinite = 0x7f7fffffu;
    const float lowest = std::numeric_limits<float>::lowest();
    for (size_t i = 0; i < n; ++i) {
        uint32_t xb, yb;
        std::memcpy(&xb, p + 2 * i, sizeof xb);
        std::memcpy(&yb, p + 2 * i + 1, sizeof yb);
        xb &= 0x7fffffffu;
        yb &= 0x7fffffffu;
        const uint32_t m = std::max(xb, yb);
        // usable(x, y, 0) on the bits.
        uint32_t counts = uint32_t(xb <= kFinite) & uint32_t(yb <= kFinite) & uint32_t(m != 0);
        if (Heights)
            counts &= uint32_t(z[i] != lowest);
        bins[i] = static_cast<uint16_t>(counts != 0 ? m >> 23 : kMagnitudeBins - 1);
    }
}

template <bool Heights>
void magnitudeBinsPlain(const float* p, const float* z, size_t n, uint16_t* bins)
{
    magnitudeBinsOn<Heights>(p, z, n, bins);
}

#if defined(__x86_64__)
template <bool Heights>
__attribute__((target("avx2"))) void magnitudeBinsAvx2(const float* p, const float* z, size_t n, uint16_t* bins)
{
    magnitudeBinsOn<Heights>(p, z, n, bins);
}
#endif

template <bool Heights>
void magnitudeBins(const float* p, const float* z, size_t n, uint16_t* bins)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        magnitudeBinsAvx2<Heights>(p, z, n, bins);
        return;
    }
#endif
    magnitudeBinsPlain<Heights>(p, z, n, bins);
}

} // namespace

// The x that a line along the columns gives each of them, fitted to the
// first x each column of the part holds: the median slope between columns
// half the row apart and the median offset. Measured from it, the points of
// a noisy row lie no farther off than their noise, where from each
// column's first x they would lie as far again; markOffGrid passes over
// the rows whose every point lies near its place by it. Outliers among
// those first x (holes, odd points) move neither median.
std::vector<float> PointGridFinder::columnLine(const std::vector<Held>& columns, float& step)
{
    const size_t cols = columns.size();
    const size_t apart = std::max<size_t>(cols / 2, 1);
    std::vector<float> slopes;
    for (size_t c = 0; c + apart < cols; ++c) {
        if (columns[c].any && columns[c + apart].any)
            slopes.push_back(static_cast<float>((double(columns[c + apart].value) - columns[c].value) / double(apart)));
    }
    const double slope = slopes.empty() ? 0.0 : medianOf(slopes);
    std::vector<float> offsets;
    for (size_t c = 0; c < cols; ++c) {
        if (columns[c].any)
            offsets.push_back(static_cast<float>(columns[c].value - slope * double(c)));
    }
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
void PointGridFinder::spanRow(Part& part, int r, const float* row, float* z)
{
    Held* columns = part.columns.data();
    const size_t cols = size_t(m_cols);
    const size_t channels = size_t(m_channels);
    if (part.first.empty())
        part.first = columnLine(part.columns, part.step);
    const float* first = part.first.data();
    // The row's y: the median of its sampled points measured; its step
    // from the last such row of this part a few rows before.
    // From the samples, without a branch: holes written at random would
    // make each a guess. A missing point's mark, like any x of no number,
    // makes the larger magnitude no number.
    keepSamples(r, row);
    const float* sample = m_samplePoints.ptr<float>(r);
    part.ys.resize(m_sampledCols.size());
    size_t measured = 0;
    for (size_t k = 0; k < m_sampledCols.size(); ++k, sample += 2) {
        part.ys[measured] = sample[1];
        measured += size_t(std::max(std::fabs(sample[0]), std::fabs(sample[1])) >= kMeasuredAtLeast);
    }
    part.ys.resize(measured);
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
    // A chunk of the row at a time, split into its coordinates first.
    part.split.resize(3 * kSpanChunk);
    // Eight flags past the row, never set, end the last word of them.
    if (part.listed.size() != cols + 8)
        part.listed.assign(cols + 8, 0);
    float* xs = part.split.data();
    float* ys = xs + kSpanChunk;
    float* hs = ys + kSpanChunk;
    uint8_t* listed = part.listed.data();
    RowSpan found;
    for (size_t at = 0; at < cols; at += kSpanChunk) {
        const size_t n = std::min(kSpanChunk, cols - at);
        const float bx = kSpanBound * part.step;
        if (channels == 3)
            spanChunk<3>(row + at * 3, n, xs, ys, hs, first + at, bx, yRef, by, z + at, listed + at, found);
        else
            spanChunk<4>(row + at * 4, n, xs, ys, hs, first + at, bx, yRef, by, z + at, listed + at, found);
    }
    // The row's y counts no more: its part holds more than one value.
    Held held;
    held.any = found.valid > 0;
    held.single = false;
    m_rowHeld[size_t(r)] = held;
    m_rowPoints[size_t(r)] = found.valid;
    m_rowLargest[size_t(r)] = largestOf(found.largest);
    Span& span = m_spans[size_t(r)];
    span = Span{columns, found.low, found.high, found.yLow, found.yHigh};
    if (found.tiny > 0 || found.off > 0) {
        // A few points off the bounds are kept to be looked at one by one;
        // a row of more is read again.
        if (size_t(found.off) * sizeof(Escape) <= cols * kListBytes) {
            span.look = Look::Listed;
            span.onlyListed = found.off + found.tiny == found.valid;
            span.listedCount = found.off;
            auto* to = static_cast<Escape*>(part.room.take(size_t(found.off) * sizeof(Escape)));
            span.listed = to;
            // Eight flags at a time (the first in the lowest byte): most are
            // clear.
            static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "flags read as words");
            for (size_t at = 0, left = size_t(found.off); left > 0; at += 8) {
                uint64_t eight;
                std::memcpy(&eight, listed + at, sizeof eight);
                for (; eight != 0; eight &= eight - 1) {
                    const size_t c = at + size_t(__builtin_ctzll(eight)) / 8;
                    *to++ = {int(c), row[c * channels], row[c * channels + 1]};
                    --left;
                }
            }
        } else {
            span.look = Look::Again;
        }
    }
}

void PointGridFinder::keepSamples(int r, const float* row)
{
    std::call_once(m_samplesMade, [this] {
        m_samplePoints = largeMat(std::max(m_rows, 1), std::max(int(m_sampledCols.size()) * 2, 1), CV_32F);
    });
    float missing;
    std::memcpy(&missing, &kMissingSampleBits, sizeof missing);
    float* kept = m_samplePoints.ptr<float>(r);
    for (int c : m_sampledCols) {
        const float* p = row + size_t(c) * size_t(m_channels);
        *kept++ = missingBits(bitsOf(p[0]), bitsOf(p[1]), bitsOf(p[2])) ? missing
                  : p[0] == p[0]                                      ? p[0]
                                                                      : std::numeric_limits<float>::quiet_NaN();
        *kept++ = p[1];
    }
    m_rowSource[size_t(r)].sampled = true;
}

bool PointGridFinder::held(int r) const
{
    const RowPoints& source = m_rowSource[size_t(r)];
    return source.points != nullptr || source.columns != nullptr;
}

// The row's heights, its held values and its steps: first in 16 bits,
// counting the points that fit 8 and 16; then the steps of the width that
// takes the least room are kept, the others beside them as they are, or
// the points' floats where those take less.
void PointGridFinder::keepRow(Part& part, int r, const float* row, float* z)
{
    const float lowest = std::numeric_limits<float>::lowest();
    Held* columns = part.columns.data();
    const size_t cols = size_t(m_cols);
    const int channels = m_channels;
    if (part.steps.size() < cols * 2)
        part.steps.resize(cols * 2);
    int16_t* steps = part.steps.data();
    Held held;
    int valid = 0, zeros = 0, narrow = 0, wide = 0, measured = 0;
    // The largest magnitude's bits: they rise with it.
    uint32_t largest = 0;
    uint32_t measuredBits;
    std::memcpy(&measuredBits, &kMeasuredAtLeast, sizeof measuredBits);
    const float* p = row;
    // After a row that took floats, the next ones take floats at once, their
    // steps unlooked at, but for every kFloatsLook-th: the points are the
    // same either way.
    const bool floatsAtOnce = part.floatRows % kFloatsLook != 0;
    // A branch only on whether a point is missing, which most rows answer
    // alike: points at (0, 0) and points off the steps' reach come as holes
    // written at random, which would make a branch on them a guess.
    const auto scan = [&](auto withSteps) {
        for (size_t c = 0; c < cols; ++c, p += channels) {
            const uint32_t bx = bitsOf(p[0]), by = bitsOf(p[1]), hb = bitsOf(p[2]);
            const bool zero = ((bx | by) & 0x7fffffffu) == 0;
            const bool missing = missingBits(bx, by, hb);
            z[c] = missing ? lowest : p[2];
            if (!missing) {
                // Only the first values count once the part holds more than one.
                Held& column = columns[c];
                if (!column.any)
                    column.add(p[0]);
                held.add(p[1]);
            }
            valid += int(!missing);
            if constexpr (decltype(withSteps)::value) {
                // Floats of one sign lie in the order of their bits.
                const int64_t dx = int64_t(bx) - int64_t(columns[c].bits), dy = int64_t(by) - int64_t(held.bits);
                const bool wideFits = fitsStep<int16_t>(dx) & fitsStep<int16_t>(dy);
                const bool narrowFits = fitsStep<int8_t>(dx) & fitsStep<int8_t>(dy);
                const bool other = !missing & !zero;
                const int32_t step =
                    missing ? 0 : zero ? kZeroStep<int16_t> : wideFits ? int32_t(dx) : kEscapeStep<int16_t>;
                steps[2 * c] = static_cast<int16_t>(step);
                steps[2 * c + 1] = static_cast<int16_t>(other ? dy : 0);
                zeros += int(!missing & zero);
                narrow += int(other & narrowFits);
                wide += int(other & wideFits);
            }
            const uint32_t magnitude = magnitudeBits(bx, by);
            largest = std::max(largest, missing ? 0u : magnitude);
            measured += int(z[c] != lowest) & int(magnitude >= measuredBits);
        }
    };
    if (floatsAtOnce)
        scan(std::false_type{});
    else
        scan(std::true_type{});
    m_rowHeld[size_t(r)] = held;
    m_rowPoints[size_t(r)] = valid;
    m_rowLargest[size_t(r)] = largestOf(largest);
    if (valid == 0)
        return;
    keepSamples(r, row);
    RowPoints& source = m_rowSource[size_t(r)];
    // A row of few points a scan measures lists them too.
    if (size_t(measured) * sizeof(Escape) <= cols * kListBytes) {
        auto* to = static_cast<Escape*>(part.room.take(size_t(measured) * sizeof(Escape)));
        source.measured = to;
        source.measuredCount = measured;
        p = row;
        for (size_t c = 0; c < cols && measured > 0; ++c, p += channels) {
            if (z[c] != lowest && magnitudeBits(bitsOf(p[0]), bitsOf(p[1])) >= measuredBits) {
                *to++ = {int(c), p[0], p[1]};
                --measured;
            }
        }
    }
    const int others = valid - zeros;
    const size_t narrowBytes = cols * 2 + size_t(others - narrow) * sizeof(Escape);
    const size_t wideBytes = cols * 4 + size_t(others - wide) * sizeof(Escape);
    const size_t floatBytes = cols * 8;
    steps = part.steps.data();
    // Room for the steps and the points that do not fit them.
    const auto take = [&](size_t stepBytes, int escapes) {
        auto* room = static_cast<unsigned char*>(part.room.take(stepBytes + size_t(escapes) * sizeof(Escape)));
        source.columns = columns;
        source.steps = room;
        source.escapes = reinterpret_cast<Escape*>(room + stepBytes);
        source.escapeCount = escapes;
        return room;
    };
    const bool floats = floatsAtOnce || floatBytes < std::min(narrowBytes, wideBytes);
    part.floatRows = floats ? part.floatRows + 1 : 0;
    if (!floats && narrowBytes <= wideBytes) {
        const size_t stepBytes = (cols * 2 + 3) & ~size_t(3);
        auto* to = reinterpret_cast<int8_t*>(take(stepBytes, others - narrow));
        auto* escaped = const_cast<Escape*>(source.escapes);
        source.bits = 8;
        for (size_t c = 0; c < cols; ++c) {
            const int16_t dx = steps[2 * c], dy = steps[2 * c + 1];
            if (fitsStep<int8_t>(dx) && fitsStep<int8_t>(dy)) {
                to[2 * c] = static_cast<int8_t>(dx);
                to[2 * c + 1] = static_cast<int8_t>(dy);
                continue;
            }
            to[2 * c + 1] = 0;
            if (dx == kZeroStep<int16_t>) {
                to[2 * c] = static_cast<int8_t>(kZeroStep<int8_t>);
            } else {
                to[2 * c] = static_cast<int8_t>(kEscapeStep<int8_t>);
                *escaped++ = {int(c), row[c * size_t(channels)], row[c * size_t(channels) + 1]};
            }
        }
    } else if (!floats) {
        const size_t stepBytes = cols * 2 * sizeof(int16_t);
        auto* to = reinterpret_cast<int16_t*>(take(stepBytes, others - wide));
        auto* escaped = const_cast<Escape*>(source.escapes);
        source.bits = 16;
        std::memcpy(to, steps, stepBytes);
        for (size_t c = 0; c < cols; ++c) {
            if (steps[2 * c] == kEscapeStep<int16_t>) {
                to[2 * c + 1] = 0;
                *escaped++ = {int(c), row[c * size_t(channels)], row[c * size_t(channels) + 1]};
            }
        }
    } else {
        auto* to = static_cast<float*>(part.room.take(cols * 2 * sizeof(float)));
        source.points = to;
        source.step = 2;
        for (size_t c = 0; c < cols; ++c, row += channels, to += 2) {
            to[0] = row[0];
            to[1] = row[1];
        }
    }
}

const PointGridFinder::Escape* PointGridFinder::fromColumn(const Escape* begin, const Escape* end, int col)
{
    return std::lower_bound(begin, end, col, [](const Escape& e, int at) { return e.col < at; });
}

PointGridFinder::Point PointGridFinder::pointAt(int r, int c) const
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

// body(c, x, y) for each point of row r whose height z[c] is not missing,
// in column order.
template <typename Body>
void PointGridFinder::forRowPoints(int r, const float* z, Body&& body) const
{
    forRowRange(r, z, 0, m_cols, body);
}

// forRowRange, or, where threshold is no nearer 0 than any point a scan
// measures, at least its points that lie no nearer 0 than it: of a kept row
// that lists those, the list alone.
template <typename Body>
void PointGridFinder::forRowRangeAt(int r, const float* z, int from, int to, float threshold, Body&& body) const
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
void PointGridFinder::forRowRange(int r, const float* z, int from, int to, Body&& body) const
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
void PointGridFinder::forSampledPoints(int r, const float* z, Body&& body) const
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

namespace {

// Whether a sampled point takes part in the values of its column and row:
// it lies no nearer 0 than threshold (points at 0 itself are the holes
// most programs write).
bool usable(float x, float y, float threshold)
{
    // Without a branch: holes written at random would make each a guess.
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float s = std::max(ax, ay);
    const float largest = std::numeric_limits<float>::max();
    return (ax <= largest) & (ay <= largest) & (s > 0.0f) & (s >= threshold);
}

// Runs body over [0, count) of work units of `each` points: on this thread
// when they are few.
template <typename Body>
void forIndices(int count, long long each, Body&& body)
{
    const tbb::blocked_range<int> all(0, count);
    if (static_cast<long long>(count) * each < kParallelPoints)
        body(all);
    else
        kiv::parallelFor(all, body);
}

// The median of the coordinates gather(i, values) collects for each of
// count indices, some perIndex each; NaN where none. Each index apart from
// the others, on any thread.
template <typename Gather>
std::vector<float> mediansOf(int count, int perIndex, Gather&& gather)
{
    std::vector<float> median(static_cast<size_t>(count));
    forIndices(count, perIndex, [&](const tbb::blocked_range<int>& range) {
        std::vector<float> v;
        v.reserve(size_t(perIndex));
        for (int i = range.begin(); i != range.end(); ++i) {
            v.clear();
            gather(i, v);
            median[size_t(i)] = medianOf(v);
        }
    });
    return median;
}

// The floats v with |v - place| <= tolerance: [low, high], or fewer of them
// (the rest are judged one by one); none when low > high.
void floatsWithin(double place, double tolerance, float& low, float& high)
{
    const auto within = [&](float v) { return std::fabs(v - place) <= tolerance; };
    low = static_cast<float>(place - tolerance);
    high = static_cast<float>(place + tolerance);
    for (int step = 0; step < 4 && !within(low); ++step)
        low = std::nextafter(low, std::numeric_limits<float>::infinity());
    for (int step = 0; step < 4 && !within(high); ++step)
        high = std::nextafter(high, -std::numeric_limits<float>::infinity());
    if (!within(low) || !within(high)) {
        low = 1.0f;
        high = 0.0f;
    }
}

} // namespace

// The values of the indices that have one.
std::vector<PointGridFinder::AxisValue> PointGridFinder::valuesOf(const std::vector<float>& held)
{
    std::vector<AxisValue> values;
    for (size_t i = 0; i < held.size(); ++i) {
        if (std::isfinite(held[i]))
            values.push_back({static_cast<int>(i), held[i]});
    }
    return values;
}

// body(r, points) once for each of rows (ascending), from any threads, with
// a body make() gave for that thread's run of rows: points(f) calls
// f(c, x, y) for each point of row r whose height is not missing, in column
// order, or, where threshold is no nearer 0 than any point a scan measures,
// for at least those that lie no nearer 0 than it. Rows not kept are asked
// for again, but for those that list every such point.
template <typename MakeBody>
bool PointGridFinder::forRowsAlong(const std::vector<int>& rows, const cv::Mat& heights, float threshold,
                                   const PointRowsAgain& again, MakeBody&& make) const
{
    const float lowest = std::numeric_limits<float>::lowest();
    std::vector<int> kept, unread;
    const auto listsAll = [&](int r) {
        const Span& span = m_spans[size_t(r)];
        return threshold >= kMeasuredAtLeast && span.look == Look::Listed && span.onlyListed;
    };
    for (int r : rows)
        (held(r) || listsAll(r) ? kept : unread).push_back(r);
    forIndices(int(kept.size()), m_cols, [&](const tbb::blocked_range<int>& range) {
        auto body = make();
        for (int i = range.begin(); i != range.end(); ++i) {
            const int r = kept[size_t(i)];
            const float* z = heights.ptr<float>(r);
            if (held(r)) {
                body(r, [&](auto&& f) { forRowRangeAt(r, z, 0, m_cols, threshold, f); });
                continue;
            }
            const Span& span = m_spans[size_t(r)];
            body(r, [&](auto&& f) {
                for (int k = 0; k < span.listedCount; ++k) {
                    const Escape& e = span.listed[k];
                    if (z[e.col] != lowest)
                        f(e.col, e.x, e.y);
                }
            });
        }
    });
    return forRowsAgain(unread, again, [&] {
        return [&, body = make()](int r, const float* points) mutable {
            const float* z = heights.ptr<float>(r);
            body(r, [&](auto&& f) {
                const float* p = points;
                for (int c = 0; c < m_cols; ++c, p += m_channels) {
                    if (z[c] != lowest)
                        f(c, p[0], p[1]);
                }
            });
        };
    });
}

// body(r, points) once for each of rows (ascending), from any threads, with
// the row's points as addRows had them, asked for again, and a body make()
// gave for that run of rows; false, and the rows lost, when they cannot be
// had.
template <typename MakeBody>
bool PointGridFinder::forRowsAgain(const std::vector<int>& rows, const PointRowsAgain& again, MakeBody&& make) const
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

// The lines whose sampled points that count at threshold were too few to
// give their value robustly (m_gathered) take all such points instead,
// wherever they lie, in one look along the rows that hold any: a row's
// median at once, a column's points gathered into one buffer. Rows whose
// points all lie nearer 0 than threshold are passed over.
bool PointGridFinder::gatherSparseLines(const cv::Mat& heights, float threshold, const PointRowsAgain& again,
                                        std::vector<float>& columnMedian, std::vector<float>& rowMedian)
{
    Gathered& g = m_gathered;
    const size_t n = g.columns.size();
    std::vector<int> along;
    for (int r = 0; r < m_rows; ++r) {
        if (countsAt(r, threshold) && (n > 0 || g.rows[size_t(r)]))
            along.push_back(r);
    }
    if (along.empty())
        return true;
    // Per thread: the gathered columns' points, and a row's y.
    struct Found {
        std::vector<std::pair<int, float>> x;
        std::vector<float> y;
    };
    // A thread's points gathered have room for all that may come, up to a
    // bound: a buffer grown row after row would copy them, and fault in its
    // pages, many times over (room not written takes no memory).
    constexpr size_t kMostGathered = size_t(1) << 20;
    size_t most = 0;
    for (int r : along)
        most += std::min(size_t(m_rowPoints[size_t(r)]), n);
    most = std::min(most, kMostGathered);
    kiv::ThreadLocal<Found> found;
    const bool looked = forRowsAlong(along, heights, threshold, again, [&] {
        Found& mine = found.local();
        mine.x.reserve(most);
        return [&, &f = mine](int r, auto&& points) {
            const bool whole = g.rows[size_t(r)] != 0;
            f.y.clear();
            points([&](int c, float x, float y) {
                if (!usable(x, y, threshold))
                    return;
                if (whole)
                    f.y.push_back(y);
                const int k = g.at[size_t(c)];
                if (k >= 0)
                    f.x.emplace_back(k, x);
            });
            if (whole)
                rowMedian[size_t(r)] = medianOf(f.y);
        };
    });
    if (!looked)
        return false;
    // A column's points in any order: only their median is taken.
    std::vector<size_t> start(n + 1, 0);
    for (const Found& f : found) {
        for (const auto& kx : f.x)
            ++start[size_t(kx.first) + 1];
    }
    for (size_t k = 0; k < n; ++k)
        start[k + 1] += start[k];
    std::vector<float> x(start[n]);
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (const Found& f : found) {
        for (const auto& kx : f.x)
            x[next[size_t(kx.first)]++] = kx.second;
    }
    // Each column's median costs at least a line's of kLineValues.
    forIndices(int(n), std::max<long long>(kLineValues, static_cast<long long>(start[n] / std::max<size_t>(n, 1))),
               [&](const tbb::blocked_range<int>& range) {
                   for (int k = range.begin(); k != range.end(); ++k)
                       columnMedian[size_t(g.columns[size_t(k)])] =
                           medianOf(x.data() + start[size_t(k)], start[size_t(k) + 1] - start[size_t(k)]);
               });
    return true;
}

// Whether every point of row r lies where holes are written, found from
// its largest coordinate alone: within a quarter of a cell of 0 on both
// axes, on a row whose place is far enough from 0 that none of them lies
// near its own place.
bool PointGridFinder::allHoles(int r) const
{
    const double largest = m_rowLargest[size_t(r)];
    return !m_y.nearZero[size_t(r)] && largest >= 0.0
           && largest < 0.25 * std::min(m_x.resolution, m_y.resolution);
}

bool PointGridFinder::countsAt(int r, float threshold) const
{
    const float largest = m_rowLargest[size_t(r)];
    return m_rowPoints[size_t(r)] != 0 && largest > 0.0f && largest >= threshold;
}

// The median x of each column's sampled points that count at threshold
// (NaN for none); a column of too few, where not every row is sampled, is
// left to gatherSparseLines.
std::vector<float> PointGridFinder::columnValues(const cv::Mat& heights, float threshold)
{
    // Blocks of columns, each along the sampled rows: the rows' points are
    // read in order.
    constexpr int kBlock = 64;
    const int blocks = (m_cols + kBlock - 1) / kBlock;
    const int sampled = int(m_sampledRows.size());
    const bool gather = sampled < m_rows;
    Gathered& g = m_gathered;
    g.at.assign(size_t(m_cols), -1);
    std::vector<float> median(size_t(m_cols), std::numeric_limits<float>::quiet_NaN());
    forIndices(blocks, static_cast<long long>(kBlock) * sampled, [&](const tbb::blocked_range<int>& range) {
        std::vector<float> values(size_t(kBlock) * size_t(sampled));
        std::vector<int> counts(kBlock);
        for (int b = range.begin(); b != range.end(); ++b) {
            const int first = b * kBlock, end = std::min(m_cols, first + kBlock);
            std::fill(counts.begin(), counts.end(), 0);
            for (int r : m_sampledRows) {
                if (!countsAt(r, threshold))
                    continue;
                forRowRangeAt(r, heights.ptr<float>(r), first, end, threshold, [&](int c, float x, float y) {
                    int& count = counts[size_t(c - first)];
                    values[size_t(c - first) * size_t(sampled) + size_t(count)] = x;
                    count += int(usable(x, y, threshold));
                });
            }
            for (int c = first; c < end; ++c) {
                const int count = counts[size_t(c - first)];
                if (gather && count < kLineValues) {
                    g.at[size_t(c)] = 0;
                    continue;
                }
                median[size_t(c)] = medianOf(values.data() + size_t(c - first) * size_t(sampled), size_t(count));
            }
        }
    });
    g.columns.clear();
    for (int c = 0; c < m_cols; ++c) {
        if (g.at[size_t(c)] >= 0) {
            g.at[size_t(c)] = int(g.columns.size());
            g.columns.push_back(c);
        }
    }
    return median;
}

// The median y of each row's sampled points, as columnValues.
std::vector<float> PointGridFinder::rowValues(const cv::Mat& heights, float threshold)
{
    const bool gather = int(m_sampledCols.size()) < m_cols;
    Gathered& g = m_gathered;
    g.rows.assign(size_t(m_rows), 0);
    return mediansOf(m_rows, int(m_sampledCols.size()), [&](int r, std::vector<float>& v) {
        if (!countsAt(r, threshold))
            return;
        v.resize(m_sampledCols.size());
        size_t count = 0;
        forSampledPoints(r, heights.ptr<float>(r), [&](int, float x, float y) {
            v[count] = y;
            count += size_t(usable(x, y, threshold));
        });
        v.resize(count);
        if (gather && int(v.size()) < kLineValues) {
            g.rows[size_t(r)] = 1;
            v.clear();
        }
    });
}

// Holes other programs write lie far nearer 0 than the points of the grid:
// where the magnitudes of the sampled points leave a gap of some powers of
// two, the points below it may be holes: the lower ends of the widest such
// gaps, ascending.
std::vector<float> PointGridFinder::holeThresholds(const cv::Mat& heights) const
{
    // The stored exponent of the larger magnitude: 0 below the normal floats;
    // a point that does not count goes to the last bin. Per thread, then
    // summed: whole numbers, the same in any order.
    // Each count goes to one of kWays copies of the bins in turn: most
    // points fall in a few bins, and one copy would have each count wait on
    // the last.
    // Rows kept as floats and the samples kept have their bins found a
    // chunk at a time, on vectors.
    constexpr size_t kBins = kMagnitudeBins, kWays = 4;
    const auto binOf = [](float x, float y) {
        const float s = std::max(std::fabs(x), std::fabs(y));
        uint32_t word;
        std::memcpy(&word, &s, sizeof word);
        return usable(x, y, 0.0f) ? size_t(word >> 23) : kBins - 1;
    };
    kiv::ThreadLocal<std::vector<long long>> parts;
    const auto count = [](std::vector<long long>& bins) {
        if (bins.empty())
            bins.assign(kBins * kWays, 0);
        return [at = bins.data(), way = size_t(0)](size_t bin) mutable {
            ++at[bin * kWays + way];
            way = (way + 1) % kWays;
        };
    };
    constexpr size_t kChunk = 1024;
    forIndices(int(m_sampledRows.size()), m_cols, [&](const tbb::blocked_range<int>& range) {
        auto add = count(parts.local());
        std::array<uint16_t, kChunk> chunk;
        for (int k = range.begin(); k != range.end(); ++k) {
            const int r = m_sampledRows[size_t(k)];
            if (m_rowPoints[size_t(r)] == 0)
                continue;
            const float* z = heights.ptr<float>(r);
            const RowPoints& source = m_rowSource[size_t(r)];
            if (source.points == nullptr || source.step != 2) {
                forRowPoints(r, z, [&](int, float x, float y) { add(binOf(x, y)); });
                continue;
            }
            for (size_t at = 0; at < size_t(m_cols); at += kChunk) {
                const size_t n = std::min(kChunk, size_t(m_cols) - at);
                magnitudeBins<true>(source.points + 2 * at, z + at, n, chunk.data());
                for (size_t i = 0; i < n; ++i)
                    add(chunk[i]);
            }
        }
    });
    forIndices(m_rows, static_cast<long long>(m_sampledCols.size()), [&](const tbb::blocked_range<int>& range) {
        auto add = count(parts.local());
        std::array<uint16_t, kChunk> chunk;
        for (int r = range.begin(); r != range.end(); ++r) {
            if (m_rowPoints[size_t(r)] == 0)
                continue;
            if (!m_rowSource[size_t(r)].sampled) {
                forSampledPoints(r, heights.ptr<float>(r), [&](int, float x, float y) { add(binOf(x, y)); });
                continue;
            }
            // A missing point's mark is no number: it goes to the last bin.
            const float* p = m_samplePoints.ptr<float>(r);
            for (size_t at = 0; at < m_sampledCols.size(); at += kChunk) {
                const size_t n = std::min(kChunk, m_sampledCols.size() - at);
                magnitudeBins<false>(p + 2 * at, nullptr, n, chunk.data());
                for (size_t i = 0; i < n; ++i)
                    add(chunk[i]);
            }
        }
    });
    std::vector<long long> bins(kBins - 1, 0);
    for (const std::vector<long long>& part : parts) {
        for (size_t b = 0; b + 1 < kBins; ++b) {
            for (size_t w = 0; w < kWays; ++w)
                bins[b] += part[b * kWays + w];
        }
    }
    // Gaps as (empty bins, first bin above).
    std::vector<std::pair<int, int>> gaps;
    int last = -1;
    for (int b = 0; b < int(bins.size()); ++b) {
        if (bins[size_t(b)] == 0)
            continue;
        if (last >= 0 && b - last - 1 >= kHoleGapBins)
            gaps.emplace_back(b - last - 1, b);
        last = b;
    }
    std::stable_sort(gaps.begin(), gaps.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (gaps.size() > size_t(kHoleThresholds))
        gaps.resize(size_t(kHoleThresholds));
    std::vector<float> thresholds;
    for (const auto& g : gaps)
        thresholds.push_back(std::ldexp(1.0f, g.second - 127));
    std::sort(thresholds.begin(), thresholds.end());
    return thresholds;
}

namespace {

// How far from its place a point keeps its height on an axis of count
// positions: half a cell, or the step of values of `bits` significant bits
// at the axis's largest coordinate where that is more.
double toleranceOf(int count, double resolution, double offset, int bits)
{
    const double half = 0.5 * resolution;
    if (bits <= 0)
        return half;
    const double largest = std::max(std::fabs(-offset * resolution), std::fabs((count - 1 - offset) * resolution));
    return std::max(half, quantum(largest, bits));
}

struct Line {
    double resolution;
    double offset;
};

} // namespace

bool PointGridFinder::fitAxis(const std::vector<AxisValue>& values, int count, int bits, Axis& axis)
{
    const size_t m = values.size();
    if (m == 0)
        return false;
    Line line{1.0, values[0].at - values[0].value};
    const auto distance = [&](const AxisValue& v, const Line& l) {
        return std::fabs(v.value - (v.at - l.offset) * l.resolution);
    };
    if (m > 1) {
        // Lines through pairs of values spread along the axis, one from each
        // run of them at a place that varies from run to run (values off
        // the line on a regular pattern cannot make up a pair alone); the
        // one most values lie near wins, the farther apart pair where two
        // tie. The line through the ends, when every value lies near it,
        // wins at once.
        const auto score = [&](size_t ia, size_t ib) -> long long {
            const AxisValue& a = values[ia];
            const AxisValue& b = values[ib];
            if (!(b.value > a.value))
                return 0;
            const double res = (b.value - a.value) / (b.at - a.at);
            const Line l{res, a.at - a.value / res};
            const double within = toleranceOf(count, l.resolution, l.offset, bits);
            long long near = 0;
            for (const AxisValue& v : values)
                near += distance(v, l) <= within;
            return near;
        };
        size_t bestA = 0, bestB = m - 1;
        long long best = score(bestA, bestB);
        if (best < static_cast<long long>(m)) {
            const size_t spread = std::min<size_t>(m, kSpread);
            std::vector<size_t> pick(spread);
            for (size_t i = 0; i < spread; ++i) {
                const size_t first = i * m / spread, n = (i + 1) * m / spread - first;
                pick[i] = first + mixed(uint32_t(i)) % n;
            }
            // Every pair's score, on any thread; then taken in order.
            std::vector<std::pair<size_t, size_t>> pairs;
            for (size_t i = 0; i < spread; ++i) {
                for (size_t j = i + 1; j < spread; ++j)
                    pairs.emplace_back(pick[i], pick[j]);
            }
            std::vector<long long> scores(pairs.size());
            forIndices(int(pairs.size()), static_cast<long long>(m), [&](const tbb::blocked_range<int>& range) {
                for (int k = range.begin(); k != range.end(); ++k)
                    scores[size_t(k)] = score(pairs[size_t(k)].first, pairs[size_t(k)].second);
            });
            for (size_t k = 0; k < pairs.size(); ++k) {
                const size_t i = pairs[k].first, j = pairs[k].second;
                const long long near = scores[k];
                const int apart = values[j].at - values[i].at;
                if (near > best || (near == best && near > 0 && apart > values[bestB].at - values[bestA].at)) {
                    best = near;
                    bestA = i;
                    bestB = j;
                }
            }
        }
        if (best == 0)
            return false;
        const AxisValue& a = values[bestA];
        const AxisValue& b = values[bestB];
        line.resolution = (b.value - a.value) / (b.at - a.at);
        line.offset = a.at - a.value / line.resolution;
        // Fitted again to the values near it until they stay the same: by
        // least squares, or through the farthest two of them where that
        // leaves none of them farther off (exact values stay exact).
        std::vector<char> near(m, 0), before;
        for (int round = 0; round < kFitRounds; ++round) {
            const double within = toleranceOf(count, line.resolution, line.offset, bits);
            for (size_t k = 0; k < m; ++k)
                near[k] = distance(values[k], line) <= within;
            if (near == before)
                break;
            before = near;
            double n = 0.0, at = 0.0, value = 0.0;
            size_t first = m, last = m;
            for (size_t k = 0; k < m; ++k) {
                if (!near[k])
                    continue;
                n += 1.0;
                at += values[k].at;
                value += values[k].value;
                first = std::min(first, k);
                last = k;
            }
            if (n < 2.0)
                break;
            at /= n;
            value /= n;
            double sxy = 0.0, sxx = 0.0;
            for (size_t k = 0; k < m; ++k) {
                if (!near[k])
                    continue;
                sxy += (values[k].at - at) * (values[k].value - value);
                sxx += (values[k].at - at) * (values[k].at - at);
            }
            const double fitted = sxy / sxx;
            const Line squares{fitted, at - value / fitted};
            const double through = (values[last].value - values[first].value) / (values[last].at - values[first].at);
            const Line ends{through, values[first].at - values[first].value / through};
            const auto worst = [&](const Line& l) {
                double w = 0.0;
                for (size_t k = 0; k < m; ++k) {
                    if (near[k])
                        w = std::max(w, distance(values[k], l));
                }
                return w;
            };
            if (ends.resolution > 0.0 && (!(squares.resolution > 0.0) || worst(ends) <= worst(squares)))
                line = ends;
            else if (squares.resolution > 0.0)
                line = squares;
        }
    }
    if (!(line.resolution > 0.0) || line.resolution > kLargestResolution || !std::isfinite(line.offset))
        return false;
    axis.resolution = line.resolution;
    axis.offset = line.offset;
    axis.tolerance = toleranceOf(count, line.resolution, line.offset, bits);
    axis.place.assign(size_t(count), 0.0);
    axis.nearZero.assign(size_t(count), 0);
    axis.origin.assign(size_t(count), 0);
    axis.low.assign(size_t(count), 0.0f);
    axis.high.assign(size_t(count), 0.0f);
    for (int i = 0; i < count; ++i) {
        const double place = (i - line.offset) * line.resolution;
        axis.place[size_t(i)] = place;
        floatsWithin(place, axis.tolerance, axis.low[size_t(i)], axis.high[size_t(i)]);
        axis.nearZero[size_t(i)] = std::fabs(place) < axis.tolerance + 0.5 * line.resolution;
        axis.origin[size_t(i)] = std::fabs(place) < 0.25 * line.resolution;
    }
    return true;
}

PointGridFinder::Lies PointGridFinder::lies(float x, float y, int c, int r) const
{
    // Most points: near their place, away from 0.
    if (x >= m_x.low[size_t(c)] && x <= m_x.high[size_t(c)] && y >= m_y.low[size_t(r)] && y <= m_y.high[size_t(r)]
        && !(m_x.nearZero[size_t(c)] && m_y.nearZero[size_t(r)]))
        return Lies::On;
    const double dx = std::fabs(x - m_x.place[size_t(c)]), dy = std::fabs(y - m_y.place[size_t(r)]);
    const bool nearPlace = dx <= m_x.tolerance && dy <= m_y.tolerance;
    if (nearPlace && !(m_x.nearZero[size_t(c)] && m_y.nearZero[size_t(r)]))
        return Lies::On;
    if (m_x.origin[size_t(c)] && m_y.origin[size_t(r)])
        return nearPlace ? Lies::On : Lies::Off;
    // In cells from 0.
    const double ux = std::fabs(x) / m_x.resolution, uy = std::fabs(y) / m_y.resolution;
    const bool nearZero = ux < 0.5 && uy < 0.5;
    if (!nearPlace)
        return nearZero ? Lies::Hole : Lies::Off;
    // Near its place and near 0 both, beside the origin's point: a hole
    // when nearer 0.
    const bool nearerZero = std::max(ux, uy) < std::max(dx / m_x.resolution, dy / m_y.resolution);
    return nearZero && nearerZero ? Lies::Hole : Lies::On;
}

bool PointGridFinder::linesOnGrid(const std::vector<AxisValue>& columns, const std::vector<AxisValue>& rows) const
{
    const auto on = [](const std::vector<AxisValue>& values, const Axis& axis) {
        for (const AxisValue& v : values) {
            if (!(std::fabs(v.value - axis.place[size_t(v.at)]) <= axis.tolerance))
                return false;
        }
        return true;
    };
    return on(columns, m_x) && on(rows, m_y);
}

PointGridFinder::OnGrid PointGridFinder::sampleOnGrid(const cv::Mat& heights) const
{
    const auto sum = [](const OnGrid& a, const OnGrid& b) { return OnGrid{a.on + b.on, a.off + b.off}; };
    const auto count = [&](int r, OnGrid& found) {
        return [&found, this, r](int c, float x, float y) {
            const Lies l = lies(x, y, c, r);
            found.on += l == Lies::On;
            found.off += l == Lies::Off;
        };
    };
    // Sums of whole numbers: the same in any order.
    const auto alongRows = [&](const tbb::blocked_range<int>& range, OnGrid found) {
        for (int k = range.begin(); k != range.end(); ++k) {
            const int r = m_sampledRows[size_t(k)];
            if (m_rowPoints[size_t(r)] != 0 && !allHoles(r))
                forRowPoints(r, heights.ptr<float>(r), count(r, found));
        }
        return found;
    };
    const auto acrossRows = [&](const tbb::blocked_range<int>& range, OnGrid found) {
        for (int r = range.begin(); r != range.end(); ++r) {
            if (m_rowPoints[size_t(r)] != 0 && !allHoles(r))
                forSampledPoints(r, heights.ptr<float>(r), count(r, found));
        }
        return found;
    };
    const tbb::blocked_range<int> sampled(0, int(m_sampledRows.size())), all(0, m_rows);
    if (static_cast<long long>(m_sampledRows.size()) * m_cols + static_cast<long long>(m_sampledCols.size()) * m_rows
        < kParallelPoints)
        return sum(alongRows(sampled, OnGrid{}), acrossRows(all, OnGrid{}));
    return sum(kiv::parallelReduce(sampled, OnGrid{}, alongRows, sum),
               kiv::parallelReduce(all, OnGrid{}, acrossRows, sum));
}

bool PointGridFinder::finish(RangeHeader& header, const cv::Mat& heights, const PointRowsAgain& again)
{
    m_lost = false;
    std::vector<Held> columns(static_cast<size_t>(m_cols));
    for (const Part& part : m_parts) {
        for (size_t c = 0; c < part.columns.size(); ++c)
            columns[c].merge(part.columns[c]);
    }
    m_points = 0;
    for (int n : m_rowPoints)
        m_points += n;
    m_clean = true;
    for (const auto* held : {&columns, &m_rowHeld}) {
        for (const Held& h : *held)
            m_clean = m_clean && h.single;
    }
    m_linesOff = false;
    m_rowsNearZero.clear();
    if (m_clean) {
        // Each column and row holds one value: the grid is found from those.
        const auto keep = [](const std::vector<Held>& held, std::vector<float>& kept) {
            kept.assign(held.size(), std::numeric_limits<float>::quiet_NaN());
            for (size_t i = 0; i < held.size(); ++i) {
                if (held[i].any)
                    kept[i] = held[i].value;
            }
            return valuesOf(kept);
        };
        if (!fitAxis(keep(columns, m_columnValue), m_cols, m_bits, m_x)
            || !fitAxis(keep(m_rowHeld, m_rowValue), m_rows, m_bits, m_y))
            return false;
        for (int c = 0; c < m_cols; ++c) {
            const float v = m_columnValue[size_t(c)];
            if (columns[size_t(c)].any && !(std::fabs(v - m_x.place[size_t(c)]) <= m_x.tolerance))
                m_linesOff = true;
        }
        for (int r = 0; r < m_rows; ++r) {
            const float v = m_rowValue[size_t(r)];
            if (m_rowHeld[size_t(r)].any && !(std::fabs(v - m_y.place[size_t(r)]) <= m_y.tolerance))
                m_linesOff = true;
            if (m_rowHeld[size_t(r)].any && m_y.nearZero[size_t(r)])
                m_rowsNearZero.push_back(r);
        }
    } else {
        // Medians of the sampled points, with the points nearest 0 left out
        // or not. A grid every column's and row's value lies on is taken at
        // once; else the one that holds the most sampled points, the first
        // of those where two hold as many.
        // Rows not kept as steps have their largest coordinate found now.
        forIndices(m_rows, m_cols, [&](const tbb::blocked_range<int>& range) {
            for (int r = range.begin(); r != range.end(); ++r) {
                if (m_rowPoints[size_t(r)] == 0 || m_rowLargest[size_t(r)] >= 0.0f)
                    continue;
                uint32_t largest = 0;
                forRowPoints(r, heights.ptr<float>(r), [&](int, float x, float y) {
                    largest = std::max(largest, magnitudeBits(bitsOf(x), bitsOf(y)));
                });
                m_rowLargest[size_t(r)] = largestOf(largest);
            }
        });
        // The grids tried and not taken at once: how many sampled points
        // each holds is counted only when no grid is taken.
        std::vector<std::pair<Axis, Axis>> tried;
        bool taken = false;
        const auto tryGrid = [&](float threshold) {
            // The rows first: where none waits on sparse lines and their
            // values lie on no line, the columns are not looked at.
            std::vector<float> rowMedian = rowValues(heights, threshold);
            const std::vector<char>& rowsGathered = m_gathered.rows;
            const bool rowsKnown = std::find(rowsGathered.begin(), rowsGathered.end(), 1) == rowsGathered.end();
            if (rowsKnown && !fitAxis(valuesOf(rowMedian), m_rows, m_bits, m_y))
                return false;
            std::vector<float> columnMedian = columnValues(heights, threshold);
            if (!gatherSparseLines(heights, threshold, again, columnMedian, rowMedian))
                return true;
            const std::vector<AxisValue> columnsFound = valuesOf(columnMedian);
            const std::vector<AxisValue> rowsFound = valuesOf(rowMedian);
            if (!fitAxis(columnsFound, m_cols, m_bits, m_x) || (!rowsKnown && !fitAxis(rowsFound, m_rows, m_bits, m_y)))
                return false;
            taken = linesOnGrid(columnsFound, rowsFound);
            if (!taken)
                tried.emplace_back(m_x, m_y);
            return taken;
        };
        if (!tryGrid(0.0f)) {
            for (float threshold : holeThresholds(heights)) {
                if (tryGrid(threshold))
                    break;
            }
        }
        if (m_lost || (!taken && tried.empty()))
            return false;
        if (!taken) {
            long long best = -1;
            size_t pick = 0;
            for (size_t i = 0; i < tried.size(); ++i) {
                m_x = tried[i].first;
                m_y = tried[i].second;
                const long long on = sampleOnGrid(heights).on;
                if (on > best) {
                    best = on;
                    pick = i;
                }
            }
            m_x = std::move(tried[pick].first);
            m_y = std::move(tried[pick].second);
        }
    }
    header.resolutionX = m_x.resolution;
    header.resolutionY = m_y.resolution;
    header.offsetX = m_x.offset;
    header.offsetY = m_y.offset;
    return true;
}

OffGrid PointGridFinder::markOffGrid(cv::Mat& heights, const PointRowsAgain& again) const
{
    const float lowest = std::numeric_limits<float>::lowest();
    const auto mark = [&](int c, Lies l, float* z, OffGrid& found) {
        if (l == Lies::On)
            return;
        z[c] = lowest;
        ++(l == Lies::Off ? found.off : found.holes);
    };
    if (m_clean) {
        OffGrid found;
        const auto markRow = [&](int r) {
            float* z = heights.ptr<float>(r);
            for (int c = 0; c < heights.cols; ++c) {
                if (z[c] != lowest)
                    mark(c, lies(m_columnValue[size_t(c)], m_rowValue[size_t(r)], c, r), z, found);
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
    // Each point as it lies; sums of whole numbers, the same in any order.
    // Most points lie near their place, away from 0: those are told apart
    // first.
    const float* xLow = m_x.low.data();
    const float* xHigh = m_x.high.data();
    const char* xNearZero = m_x.nearZero.data();
    // Rows kept as steps are told apart by their steps: those of each
    // thread's columns, and of each row, within which a point lies near its
    // place (none where no float does).
    const auto stepsWithin = [](float low, float high, uint32_t first, int32_t& lowStep, int32_t& highStep) {
        const auto step = [first](float v) {
            return static_cast<int32_t>(std::clamp<int64_t>(int64_t(bitsOf(v)) - int64_t(first),
                                                            std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max()));
        };
        // Steps reach floats of the first value's sign alone, whose bits
        // rise with their magnitude.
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
    };
    // Per thread: the lowest step of each column in 8 and in 16 bits; and
    // how far from their part's line the points of a row not
    // kept may all lie and all be near their place: above spanLow and
    // below spanHigh. Each distance is rounded as the row's were, which
    // keeps their order: a point whose distance lies above its column's
    // lies at or above the column's lowest float within reach.
    struct Reach {
        const Held* columns;
        std::vector<int32_t> narrowLow, wideLow, high;
        int32_t spanLow = std::numeric_limits<int32_t>::min();
        int32_t spanHigh = std::numeric_limits<int32_t>::max();
    };
    std::vector<Reach> reaches;
    for (const Part& part : m_parts) {
        if (part.columns.empty())
            continue;
        const size_t n = size_t(m_cols);
        Reach reach{part.columns.data(), std::vector<int32_t>(n), std::vector<int32_t>(n), std::vector<int32_t>(n)};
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
        reaches.push_back(std::move(reach));
    }
    const auto reachOf = [&](const Held* columns) {
        const Reach* reach = &reaches.front();
        while (reach->columns != columns)
            ++reach;
        return reach;
    };
    // A point within a quarter of a cell of 0 on both axes, at a place far
    // enough from 0 on one of them, lies where holes are written: so do the
    // points marked nearer 0 than any a scan measures, on such a grid.
    const float quarterX = static_cast<float>(0.25 * m_x.resolution);
    const float quarterY = static_cast<float>(0.25 * m_y.resolution);
    const bool marksAreHoles = kMeasuredAtLeast <= quarterX && kMeasuredAtLeast <= quarterY;
    // A point of row r as lies tells it, but sooner for most: those near
    // their place away from 0, and those within a quarter of a cell of 0
    // away from the origin's neighbours (no such point lies near its place).
    const auto judgeAt = [&](int r, int c, float x, float y, float* z, OffGrid& found) {
        const bool besideZero = m_y.nearZero[size_t(r)] && xNearZero[c];
        if (besideZero || !(x >= xLow[c] && x <= xHigh[c] && y >= m_y.low[size_t(r)] && y <= m_y.high[size_t(r)]))
            mark(c, std::fabs(x) < quarterX && std::fabs(y) < quarterY && !besideZero ? Lies::Hole : lies(x, y, c, r),
                 z, found);
    };
    // Rows not kept whose every point in the span lies near its place, away
    // from 0, and whose listed points, if any, can be told at once, need no
    // read; the others are read again.
    std::vector<int> unread;
    std::vector<char> readAgain(size_t(m_rows), 0);
    for (int r = 0; r < m_rows; ++r) {
        if (m_rowPoints[size_t(r)] == 0 || held(r) || allHoles(r))
            continue;
        const Span& span = m_spans[size_t(r)];
        const Reach* reach = reachOf(span.columns);
        if (span.look == Look::Again || (span.look == Look::Listed && !marksAreHoles) || m_y.nearZero[size_t(r)]
            || span.low <= reach->spanLow || span.high >= reach->spanHigh
            || span.yLow < orderOf(m_y.low[size_t(r)]) || span.yHigh > orderOf(m_y.high[size_t(r)])) {
            unread.push_back(r);
            readAgain[size_t(r)] = 1;
        }
    }
    const auto body = [&](const tbb::blocked_range<int>& range, OffGrid found) {
        std::vector<float> keep;
        for (int r = range.begin(); r != range.end(); ++r) {
            if (m_rowPoints[size_t(r)] == 0)
                continue;
            float* z = heights.ptr<float>(r);
            if (allHoles(r)) {
                int holes = 0;
                for (int c = 0; c < m_cols; ++c) {
                    holes += int(z[c] != lowest);
                    z[c] = lowest;
                }
                found.holes += holes;
                continue;
            }
            const float yLow = m_y.low[size_t(r)], yHigh = m_y.high[size_t(r)];
            const bool yNearZero = m_y.nearZero[size_t(r)] != 0;
            const auto judge = [&](int c, float x, float y) { judgeAt(r, c, x, y, z, found); };
            if (!held(r)) {
                const Span& span = m_spans[size_t(r)];
                if (span.look != Look::Listed || readAgain[size_t(r)])
                    continue;
                const int holes = marksToHoles(z, size_t(m_cols));
                found.holes += holes;
                for (int i = 0; i < span.listedCount; ++i)
                    judge(span.listed[i].col, span.listed[i].x, span.listed[i].y);
                continue;
            }
            const RowPoints& source = m_rowSource[size_t(r)];
            if (marksAreHoles && !yNearZero && source.measuredCount >= 0) {
                // The points it does not list lie nearer 0 than a scan
                // measures, away from 0's row: where holes are written.
                const Escape* listed = source.measured;
                const int count = source.measuredCount;
                keep.resize(size_t(count));
                for (int i = 0; i < count; ++i)
                    keep[size_t(i)] = z[listed[i].col];
                int present = 0;
                for (int c = 0; c < m_cols; ++c) {
                    present += int(z[c] != lowest);
                    z[c] = lowest;
                }
                for (int i = 0; i < count; ++i)
                    z[listed[i].col] = keep[size_t(i)];
                found.holes += present - count;
                for (int i = 0; i < count; ++i)
                    judge(listed[i].col, listed[i].x, listed[i].y);
                continue;
            }
            if (source.bits == 0) {
                forRowPoints(r, z, judge);
                continue;
            }
            const Reach* reach = reachOf(source.columns);
            int32_t yLowStep, yHighStep;
            const uint32_t yFirst = m_rowHeld[size_t(r)].bits;
            stepsWithin(yLow, yHigh, yFirst, yLowStep, yHighStep);
            const Escape* escape = source.escapes;
            // Steps within reach tell a point near its place at once (the
            // marks of points kept aside and at (0, 0) lie below any reach;
            // a missing point within it needs no look).
            const auto walk = [&](const auto* steps, const int32_t* low, int32_t escapeStep, int32_t zeroStep) {
                const int32_t* high = reach->high.data();
                for (int c = 0; c < m_cols; ++c, steps += 2) {
                    const int32_t dx = steps[0], dy = steps[1];
                    if (dx >= low[c] && dx <= high[c] && dy >= yLowStep && dy <= yHighStep
                        && !(yNearZero && xNearZero[c]))
                        continue;
                    if (dx == escapeStep) {
                        if (z[c] != lowest)
                            judge(c, escape->x, escape->y);
                        ++escape;
                    } else if (z[c] == lowest) {
                        continue;
                    } else if (dx == zeroStep) {
                        judge(c, 0.0f, 0.0f);
                    } else {
                        judge(c, floatOf(int64_t(source.columns[c].bits) + dx), floatOf(int64_t(yFirst) + dy));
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
        return found;
    };
    const auto sum = [](const OffGrid& a, const OffGrid& b) { return OffGrid{a.off + b.off, a.holes + b.holes}; };
    const tbb::blocked_range<int> all(0, m_rows);
    OffGrid found = static_cast<long long>(m_rows) * m_cols < kParallelPoints
                        ? body(all, OffGrid{})
                        : kiv::parallelReduce(all, OffGrid{}, body, sum);
    if (unread.empty())
        return found;
    // Per thread: what it found, a chunk of a row split into x, y and
    // heights, and the columns of the chunk to look at one by one.
    struct Judge {
        OffGrid found;
        std::vector<float> split;
        std::vector<int32_t> flags, off;
    };
    kiv::ThreadLocal<Judge> judges;
    forRowsAgain(unread, again, [&] {
        return [&, &judge = judges.local()](int r, const float* points) {
            judge.split.resize(3 * kSpanChunk);
            judge.flags.resize(kSpanChunk);
            judge.off.resize(kSpanChunk);
            float* xs = judge.split.data();
            float* ys = xs + kSpanChunk;
            float* hs = ys + kSpanChunk;
            int32_t* flags = judge.flags.data();
            int32_t* off = judge.off.data();
            float* z = heights.ptr<float>(r);
            const float yLow = m_y.low[size_t(r)], yHigh = m_y.high[size_t(r)];
            const bool yNearZero = m_y.nearZero[size_t(r)] != 0;
            for (size_t at = 0; at < size_t(m_cols); at += kSpanChunk) {
                const size_t n = std::min(kSpanChunk, size_t(m_cols) - at);
                if (m_channels == 3)
                    splitPoints<3>(points + at * 3, n, xs, ys, hs);
                else
                    splitPoints<4>(points + at * 4, n, xs, ys, hs);
                // Most points lie near their place, or where holes are
                // written: those are told apart by masks, away from 0, and the
                // others listed. Beside 0 each takes a look. Points marked
                // nearer 0 than a scan measures take their heights back first.
                float* zs = z + at;
                for (size_t c = 0; c < n; ++c)
                    zs[c] = tinyMark(zs[c]) ? hs[c] : zs[c];
                const float* low = xLow + at;
                const float* high = xHigh + at;
                const int32_t away = yNearZero ? 0 : 1;
                int32_t holes = 0;
                for (size_t c = 0; c < n; ++c) {
                    const int32_t valid = int32_t(zs[c] != lowest);
                    const int32_t near = int32_t(xs[c] >= low[c]) & int32_t(xs[c] <= high[c]) & int32_t(ys[c] >= yLow)
                                         & int32_t(ys[c] <= yHigh) & away;
                    const int32_t hole = int32_t(std::fabs(xs[c]) < quarterX) & int32_t(std::fabs(ys[c]) < quarterY)
                                         & away & valid & (near ^ 1);
                    zs[c] = hole != 0 ? lowest : zs[c];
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
        };
    });
    for (const Judge& judge : judges)
        found = sum(found, judge.found);
    return found;
}

bool PointGridFinder::holdsMostPoints(const OffGrid& found) const
{
    const long long remaining = m_points - found.holes;
    return remaining > 0 && 2 * (remaining - found.off) >= remaining;
}

int significantBitsOf(const cv::Mat& points)
{
    const int channels = points.channels();
    int bits = 1;
    for (int r = 0; r < points.rows; ++r) {
        const float* p = points.ptr<float>(r);
        for (int c = 0; c < points.cols; ++c, p += channels)
            for (int k = 0; k < 3; ++k)
                bits = std::max(bits, significantBits(p[k]));
    }
    return bits;
}

bool heightsOnGrid(const cv::Mat& points, int bits, RangeHeader& header, cv::Mat& heights)
{
    const int channels = points.channels();
    PointGridFinder finder(points.rows, points.cols, channels, bits);
    cv::Mat z(points.rows, points.cols, CV_32F);
    for (int r = 0; r < points.rows; ++r)
        finder.addRows(r, 1, points.ptr<float>(r), z.ptr<float>(r), true);
    if (!finder.finish(header, z) || !finder.holdsMostPoints(finder.markOffGrid(z)))
        return false;
    heights = z;
    return true;
}

bool gridEndsAgree(int cols, int rows, const RangeHeader& want, const RangeHeader& found)
{
    const auto agree = [](int count, double offset, double resolution, double foundOffset, double foundResolution) {
        if (count < 2)
            return true;
        for (int i : {0, count - 1}) {
            if (!(std::fabs((i - foundOffset) * foundResolution - (i - offset) * resolution) <= 0.5 * resolution))
                return false;
        }
        return true;
    };
    return agree(cols, want.offsetX, want.resolutionX, found.offsetX, found.resolutionX) &&
           agree(rows, want.offsetY, want.resolutionY, found.offsetY, found.resolutionY);
}

bool gridLoadsBack(int rows, int cols, int channels, const std::function<const float*(int, int)>& band,
                   const RangeHeader& header)
{
    PointGridFinder finder(rows, cols, channels, 0);
    cv::Mat heights = largeMat(rows, cols, CV_32F);
    for (int first = 0; first < rows; first += kGridBandRows) {
        const int count = std::min(rows - first, kGridBandRows);
        const float* points = band(first, count);
        if (points == nullptr)
            return false;
        finder.addRows(first, count, points, heights.ptr<float>(first));
    }
    // The bands are made again one at a time.
    const PointRowsAgain again = [&](const std::vector<int>& wanted,
                                     const std::function<void(int, int, const float*)>& each) {
        for (size_t i = 0; i < wanted.size();) {
            const int first = wanted[i] / kGridBandRows * kGridBandRows;
            const int count = std::min(rows - first, kGridBandRows);
            const float* points = band(first, count);
            if (points == nullptr)
                return false;
            each(first, count, points);
            while (i < wanted.size() && wanted[i] < first + count)
                ++i;
        }
        return true;
    };
    RangeHeader found;
    if (!finder.finish(found, heights, again) || !gridEndsAgree(cols, rows, header, found))
        return false;
    const OffGrid off = finder.markOffGrid(heights, again);
    return !finder.rowsLost() && off.off == 0 && off.holes == 0;
}

} // namespace kiv3dio
