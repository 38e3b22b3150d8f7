#pragma once

// The numbers and bit-level kernels the stages of the point grid finder
// share: how points are told apart on their bits, the marks the finder
// writes into heights, and the loops that run on vectors.

#include "KivParallel.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace kiv3dio {

// The largest resolution the readers take from a file.
constexpr double kLargestResolution = 1000.0;

// Below this many points a parallel loop costs more than it saves.
constexpr long long kParallelPoints = 1 << 15;

// Rows of points made at a time while the grid of a range image is found.
constexpr int kGridBandRows = 64;

// A row none of whose points lies this far from 0 (about a thousandth of
// the file's unit) holds holes written as tiny values rather than what a
// scan measures.
constexpr float kMeasuredAtLeast = 1.0f / 1024.0f;

// A point of a row not kept counts in the row's span when it lies within
// this share of a cell of its column's place on the line and of the row's
// y; a row lists the others, in at most kListBytes a column.
constexpr float kSpanBound = 0.375f;
constexpr size_t kListBytes = 1;

// Points split into a chunk at a time.
constexpr size_t kSpanChunk = 1024;

// A loop written once (On, inlined where it is called) built for AVX2 and
// for any x86-64 processor, run as the processor allows: compiled from the
// same code, the two give the same bits.
template <auto On, typename... Args>
decltype(auto) onBaseline(Args&&... args)
{
    return On(std::forward<Args>(args)...);
}

#if defined(__x86_64__)
template <auto On, typename... Args>
__attribute__((target("avx2"))) decltype(auto) onAvx2(Args&&... args)
{
    return On(std::forward<Args>(args)...);
}
#endif

template <auto On, typename... Args>
decltype(auto) onWidestVectors(Args&&... args)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return onAvx2<On>(std::forward<Args>(args)...);
#endif
    return onBaseline<On>(std::forward<Args>(args)...);
}

// The bits of a float, and back (the low 32 bits of word).
inline uint32_t bitsOf(float v)
{
    uint32_t word;
    std::memcpy(&word, &v, sizeof word);
    return word;
}

inline float floatOf(int64_t word)
{
    const auto w = static_cast<uint32_t>(word);
    float v;
    std::memcpy(&v, &w, sizeof v);
    return v;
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
inline bool missingBits(uint32_t x, uint32_t y, uint32_t h)
{
    return ((h & 0x7f800000u) == 0x7f800000u) | ((((x | y) & 0x7fffffffu) == 0) & (h == 0));
}

// The bits of the larger magnitude of x and y (given as bits), which rise
// with it; and the magnitude of such bits, a value of no number counting
// as the largest of all.
inline uint32_t magnitudeBits(uint32_t x, uint32_t y)
{
    return std::max(x & 0x7fffffffu, y & 0x7fffffffu);
}

inline float largestOf(uint32_t bits)
{
    if (bits > 0x7f800000u)
        return std::numeric_limits<float>::infinity();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// A float's bits as a number that rises with the float: -0 just below 0,
// a NaN beyond the infinity of its sign.
inline int32_t orderOf(float v)
{
    int32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b ^ ((b >> 31) & 0x7fffffff);
}

// The median of n values (reordered); NaN for none. On the widest vectors
// the processor has.
float medianOf(float* values, size_t n);
float medianOf(std::vector<float>& values);
// medianOf on scalars whatever the processor: the bits the vectors give.
float medianOfPlain(float* values, size_t n);

// The y of those of n points given as x, y pairs that are usable at
// threshold, in order, into ys (room for n): how many. Without a branch on
// a point's kind, on the widest vectors the processor has.
size_t usableYs(const float* p, size_t n, float threshold, float* ys);

// A well-mixed number of k, the same on every run.
uint32_t mixed(uint32_t k);

// One index of each run of `stride` of count indices, at a place in the run
// that varies from run to run: lines on a regular pattern (every other or
// every fourth one a hole, or off the grid) come in their share.
std::vector<int> spreadOver(int count, int stride);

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

// Whether a sampled point takes part in the values of its column and row:
// it lies no nearer 0 than threshold (points at 0 itself are the holes
// most programs write).
inline bool usable(float x, float y, float threshold)
{
    // Without a branch: holes written at random would make each a guess.
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float s = std::max(ax, ay);
    const float largest = std::numeric_limits<float>::max();
    return (ax <= largest) & (ay <= largest) & (s > 0.0f) & (s >= threshold);
}

// The x, y and height of n points of `Channels` floats each, side by side;
// of points of two floats, the x and y alone.
template <int Channels>
inline __attribute__((always_inline)) void splitPoints(const float* __restrict p, size_t n, float* __restrict x,
                                                       float* __restrict y, float* __restrict h)
{
    for (size_t c = 0; c < n; ++c) {
        x[c] = p[Channels * c];
        y[c] = p[Channels * c + 1];
        if constexpr (Channels > 2)
            h[c] = p[Channels * c + 2];
    }
}

// What spanPoints finds of a row's points that are not missing: how many,
// the bits of their largest magnitude, how many lie nearer 0 than any
// point a scan measures (and the bits of the largest magnitude of those)
// and how many lie off the bounds, and of the others the least and most of
// each x less its column's place on the line and of each y, as orderOf
// gives them.
struct RowSpan {
    int valid = 0;
    int tiny = 0;
    uint32_t faint = 0;
    int off = 0;
    uint32_t largest = 0;
    int32_t low = std::numeric_limits<int32_t>::max(), high = -std::numeric_limits<int32_t>::max();
    int32_t yLow = std::numeric_limits<int32_t>::max(), yHigh = -std::numeric_limits<int32_t>::max();
};

// The x a row's kept sample has where the point is missing: a value of no
// number that a point's x, kept as any such value, is not. The rows'
// heights need no look when the samples are gone over.
constexpr uint32_t kMissingSampleBits = 0x7fd1a5e7u;

// Whether a point not missing lies nearer 0 than kMeasuredAtLeast on both
// axes: a row spanned leaves its height missing until the grid tells
// whether it is a hole (it is one on every grid away from 0).
inline bool tinyPoint(float x, float y, float h)
{
    const uint32_t xb = bitsOf(x), yb = bitsOf(y);
    return !missingBits(xb, yb, bitsOf(h)) && magnitudeBits(xb, yb) < bitsOf(kMeasuredAtLeast);
}

// n points of a row of `Channels` floats each (3 or 4), and what they add
// to span; line: their columns' places. A point counts in the span when its
// x lies within bx of its place and its y within by of yRef; the others are
// flagged in off, and those nearer 0 than kMeasuredAtLeast (tinyPoint) left
// missing in z. The
// points a scan measures (not missing, none of those) are flagged in
// measured. Flags are bits, point c's bit c % 8 of byte c / 8: the
// (n + 7) / 8 bytes are written whole. On the widest vectors the processor
// has: the results are the same bits.
template <int Channels>
void spanChunk(const float* row, size_t n, const float* line, float bx, float yRef, float by, float* z, uint8_t* off,
               uint8_t* measured, RowSpan& span);

// spanChunk on scalars whatever the processor: the bits the vectors give.
template <int Channels>
void spanChunkPlain(const float* row, size_t n, const float* line, float bx, float yRef, float by, float* z,
                    uint8_t* off, uint8_t* measured, RowSpan& span);

// spanChunk without the bounds, for a row whose points a scan measures are
// all listed: the heights, the measured flags, and what the points add to
// span's counts and largest magnitude; its off count, least and most stay
// as they are, and no off flag is written.
template <int Channels>
void countChunk(const float* row, size_t n, float* z, uint8_t* measured, RowSpan& span);

// countChunk on scalars whatever the processor.
template <int Channels>
void countChunkPlain(const float* row, size_t n, float* z, uint8_t* measured, RowSpan& span);

// Whether every point not missing of a row of n points of `Channels`
// floats each (3 or 4) lies at x[c] of its column c and at y: their
// heights go to z meanwhile (the lowest float for a missing point), and how
// many are not missing to valid. On the widest vectors the processor has.
template <int Channels>
bool rowHolds(const float* row, size_t n, const float* x, float y, float* z, int& valid);

// What keepPoints finds of a row kept whole: how many of its points are
// not missing, how many of those lie at (0, 0), how many of the others fit
// steps of 8 and of 16 bits, how many a scan measures, how many have a y
// other than the row's, how many columns took their first x, and the bits
// of the largest magnitude.
struct RowKept {
    int valid = 0;
    int zeros = 0;
    int narrow = 0;
    int wide = 0;
    int measured = 0;
    int apart = 0;
    int taken = 0;
    uint32_t largest = 0;
};

// A row of n points of `Channels` floats each (3 or 4) kept whole: their
// heights go to z (the lowest float for a missing point); a point not
// missing whose column has no first x yet gives it its x's bits in first
// (held 1 from then on). With Steps, each point's steps from its column's
// first x and from y, x's in the low 16 bits of a word and y's in the high:
// x's is 0 for a missing point, kZeroStep for one at (0, 0) and kEscapeStep
// where either does not fit 16 bits; y's is 0 for the first two. A point a
// scan measures is flagged in measured. On the widest vectors the
// processor has: the results are the same bits.
template <int Channels, bool Steps>
void keepPoints(const float* row, size_t n, uint32_t* first, uint32_t* held, float y, float* z, uint32_t* steps,
                uint8_t* measured, RowKept& kept);

// n steps as keepPoints gives them, to steps of Step (8 or 16 bits) in to,
// x then y: a point's own where both fit them, kZeroStep for one at (0, 0),
// else kEscapeStep, with a y of 0, and a flag in escaped. On the widest
// vectors the processor has.
template <typename Step>
void narrowSteps(const uint32_t* steps, size_t n, unsigned char* to, uint8_t* escaped);

// The x and y of the points at the n columns cols of a row of `Channels`
// floats each (3 or 4), in pairs into kept: a missing point's x as
// kMissingSampleBits, an x of no number as the quiet one. On the widest
// vectors the processor has.
template <int Channels>
void keepSampled(const float* row, const int* cols, size_t n, float* kept);

// Bins of the magnitude histogram: the stored exponent of a point's larger
// magnitude (0 below the normal floats), and a last one for points that do
// not count.
constexpr size_t kMagnitudeBins = 257;

// The bin of each of n points given as x, y pairs, into bins; with
// Heights, a point whose height in z is missing goes to the last bin.
template <bool Heights>
void magnitudeBins(const float* p, const float* z, size_t n, uint16_t* bins);

} // namespace kiv3dio
