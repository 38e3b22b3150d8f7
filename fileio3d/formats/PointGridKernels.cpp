#include "PointGridKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kiv3dio {

namespace {

// Values at least this many have their median bracketed by a sample first.
constexpr size_t kBracketedMedian = 64;

// Rounds of selectByCounting before the rest goes to nth_element, which
// bounds its worst case.
constexpr int kCountingRounds = 8;

// The looks over all of a median's values, on scalars. Those that keep
// values keep them in their order, at to (the values themselves, or before
// them), and say how many.
struct PlainLooks {
    // How many of the n values lie below t.
    static size_t countBelow(const float* values, size_t n, float t)
    {
        size_t below = 0;
        for (size_t i = 0; i < n; ++i)
            below += values[i] < t;
        return below;
    }
    // How many lie below t, and how many equal it.
    static void countAround(const float* values, size_t n, float t, size_t& below, size_t& equal)
    {
        below = equal = 0;
        for (size_t i = 0; i < n; ++i) {
            below += values[i] < t;
            equal += values[i] == t;
        }
    }
    // Those in [low, high), from low on where open.
    static size_t keepBetween(float* values, size_t n, float low, float high, bool open, float* to)
    {
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            const float v = values[i];
            to[kept] = v;
            kept += size_t(v >= low) & size_t(open | (v < high));
        }
        return kept;
    }
    // Those below t where lower, else those above it.
    static size_t keepSide(float* values, size_t n, float t, bool lower, float* to)
    {
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            const float v = values[i];
            to[kept] = v;
            kept += size_t(lower ? v < t : v > t);
        }
        return kept;
    }
};

#if defined(__x86_64__)
// Of each mask of 8 lanes, the lanes set, in order, 4 bits each from the
// lowest: the places a permute takes them from.
struct LanesOfMasks {
    std::array<uint32_t, 256> lanes{};
};

constexpr LanesOfMasks lanesOfMasks()
{
    LanesOfMasks t;
    for (uint32_t mask = 0; mask < 256; ++mask) {
        uint32_t packed = 0;
        int at = 0;
        for (uint32_t lane = 0; lane < 8; ++lane) {
            if ((mask >> lane) & 1u)
                packed |= lane << (4 * at++);
        }
        t.lanes[mask] = packed;
    }
    return t;
}

constexpr LanesOfMasks kLanesOfMasks = lanesOfMasks();

// The lanes of v that in sets, in order, to the front of 8 floats stored
// at to: how many.
__attribute__((target("avx2,popcnt"))) inline size_t packLanes(__m256 v, __m256 in, float* to)
{
    const auto mask = uint32_t(_mm256_movemask_ps(in));
    const __m256i from = _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int32_t(kLanesOfMasks.lanes[mask])),
                                                            _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28)),
                                          _mm256_set1_epi32(0xf));
    _mm256_storeu_ps(to, _mm256_permutevar8x32_ps(v, from));
    return size_t(_mm_popcnt_u32(mask));
}

// PlainLooks 8 values at a time: the same counts, and the same values kept
// in the same order. A block's values kept go where the block, read
// before, began or before it.
struct Avx2Looks {
    __attribute__((target("avx2"))) static size_t countBelow(const float* values, size_t n, float t)
    {
        const __m256 ts = _mm256_set1_ps(t);
        __m256i belows = _mm256_setzero_si256();
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
            belows = _mm256_sub_epi32(belows,
                                      _mm256_castps_si256(_mm256_cmp_ps(_mm256_loadu_ps(values + i), ts, _CMP_LT_OQ)));
        alignas(32) uint32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), belows);
        size_t below = PlainLooks::countBelow(values + i, n - i, t);
        for (const uint32_t lane : lanes)
            below += lane;
        return below;
    }
    __attribute__((target("avx2"))) static void countAround(const float* values, size_t n, float t, size_t& below,
                                                             size_t& equal)
    {
        const __m256 ts = _mm256_set1_ps(t);
        __m256i belows = _mm256_setzero_si256(), equals = belows;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256 v = _mm256_loadu_ps(values + i);
            belows = _mm256_sub_epi32(belows, _mm256_castps_si256(_mm256_cmp_ps(v, ts, _CMP_LT_OQ)));
            equals = _mm256_sub_epi32(equals, _mm256_castps_si256(_mm256_cmp_ps(v, ts, _CMP_EQ_OQ)));
        }
        alignas(32) uint32_t lanes[2][8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), belows);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), equals);
        PlainLooks::countAround(values + i, n - i, t, below, equal);
        for (int lane = 0; lane < 8; ++lane) {
            below += lanes[0][lane];
            equal += lanes[1][lane];
        }
    }
    __attribute__((target("avx2,popcnt"))) static size_t keepBetween(float* values, size_t n, float low, float high,
                                                                     bool open, float* to)
    {
        const __m256 lows = _mm256_set1_ps(low), highs = _mm256_set1_ps(high);
        const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        size_t kept = 0, i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256 v = _mm256_loadu_ps(values + i);
            kept += packLanes(v,
                              _mm256_and_ps(_mm256_cmp_ps(v, lows, _CMP_GE_OQ),
                                            open ? all : _mm256_cmp_ps(v, highs, _CMP_LT_OQ)),
                              to + kept);
        }
        return kept + PlainLooks::keepBetween(values + i, n - i, low, high, open, to + kept);
    }
    __attribute__((target("avx2,popcnt"))) static size_t keepSide(float* values, size_t n, float t, bool lower,
                                                                  float* to)
    {
        const __m256 ts = _mm256_set1_ps(t);
        size_t kept = 0, i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256 v = _mm256_loadu_ps(values + i);
            kept += packLanes(v, lower ? _mm256_cmp_ps(v, ts, _CMP_LT_OQ) : _mm256_cmp_ps(v, ts, _CMP_GT_OQ),
                              to + kept);
        }
        return kept + PlainLooks::keepSide(values + i, n - i, t, lower, to + kept);
    }
};
#endif

// The value nth_element would put at values + k, of n values that are all
// numbers (reordered): by rounds that count the values below and equal to
// one of them and keep only the side that holds k, without a branch on
// each value; nth_element guesses at every one. Only the value is the
// same: of equal values with other bits (0 and -0) any may come.
template <typename Looks>
float selectByCounting(float* values, size_t n, size_t k)
{
    for (int round = 0; round < kCountingRounds; ++round) {
        const float pivot = values[n / 2];
        size_t below, equal;
        Looks::countAround(values, n, pivot, below, equal);
        if (k >= below && k < below + equal)
            return pivot;
        const bool lower = k < below;
        const size_t kept = Looks::keepSide(values, n, pivot, lower, values);
        if (!lower)
            k -= below + equal;
        n = kept;
    }
    std::nth_element(values, values + k, values + n);
    return values[k];
}

// The comparators of Batcher's odd-even merge sort of 16 values.
struct SortNetwork {
    int count = 0;
    std::array<int, 63> first{}, second{};
};

constexpr SortNetwork sortNetwork16()
{
    SortNetwork net;
    constexpr int n = 16;
    for (int p = 1; p < n; p *= 2) {
        for (int k = p; k >= 1; k /= 2) {
            for (int j = k % p; j + k < n; j += 2 * k) {
                for (int i = 0; i < k && i + j + k < n; ++i) {
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) {
                        net.first[size_t(net.count)] = i + j;
                        net.second[size_t(net.count++)] = i + j + k;
                    }
                }
            }
        }
    }
    return net;
}

constexpr SortNetwork kSortNetwork = sortNetwork16();
static_assert(kSortNetwork.count == 63, "Batcher's network of 16 values has 63 comparators");

// 16 numbers in ascending order, without a branch on each comparison. Of
// equal values the bits of either may come twice: only values are compared
// after.
void sortSixteen(std::array<float, 16>& v)
{
    for (int i = 0; i < kSortNetwork.count; ++i) {
        const auto a = size_t(kSortNetwork.first[size_t(i)]), b = size_t(kSortNetwork.second[size_t(i)]);
        const float low = std::min(v[a], v[b]);
        const float high = std::max(v[a], v[b]);
        v[a] = low;
        v[b] = high;
    }
}

template <typename Looks>
float medianWith(float* values, size_t n)
{
    if (n == 0)
        return std::numeric_limits<float>::quiet_NaN();
    const size_t k = n / 2;
    uint32_t other = 0, zero = 0, negativeZero = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t bits = bitsOf(values[i]);
        other |= uint32_t(!(values[i] == values[i]));
        zero |= uint32_t(bits == 0);
        negativeZero |= uint32_t(bits == 0x80000000u);
    }
    const bool byValue = (zero & negativeZero) == 0;
    const bool numbers = other == 0;
    if (n >= kBracketedMedian && numbers) {
        constexpr int kSample = 15;
        // Sorted as 16, the last an infinity that stays last.
        std::array<float, kSample + 1> sample;
        for (int i = 0; i < kSample; ++i)
            sample[size_t(i)] = values[size_t(i) * (n - 1) / (kSample - 1)];
        sample[kSample] = std::numeric_limits<float>::infinity();
        sortSixteen(sample);
        // The last sample value with at most k values below it, and the
        // first with more: the median lies in [low, high).
        int first = 0, last = kSample;
        size_t belowLow = 0;
        while (first < last) {
            const int mid = (first + last) / 2;
            const size_t below = Looks::countBelow(values, n, sample[size_t(mid)]);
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
            belowLow = Looks::countBelow(values, n, low);
        const size_t kept = Looks::keepBetween(values, n, low, high, first == kSample, values);
        float* mid = values + (k - belowLow);
        if (byValue)
            return selectByCounting<Looks>(values, kept, k - belowLow);
        std::nth_element(values, mid, values + kept);
        return *mid;
    }
    if (byValue && numbers)
        return selectByCounting<Looks>(values, n, k);
    float* mid = values + k;
    std::nth_element(values, mid, values + n);
    return *mid;
}

} // namespace

// The median of values (reordered); NaN for none. The value nth_element
// gives; of many values, the two neighbouring values of a small sorted
// sample spread over them that the median lies between are found first by
// counting (a look over all of them without a branch on each), and the
// median is sought only among the few values between them. Where no
// number comes as both 0 and -0, equal values have the same bits and the
// median is sought by counting. On the widest vectors the processor has:
// the same value.
float medianOf(float* values, size_t n)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        return medianWith<Avx2Looks>(values, n);
#endif
    return medianOfPlain(values, n);
}

float medianOfPlain(float* values, size_t n)
{
    return medianWith<PlainLooks>(values, n);
}

namespace {

size_t usableYsPlain(const float* p, size_t n, float threshold, float* ys)
{
    size_t count = 0;
    for (size_t k = 0; k < n; ++k, p += 2) {
        ys[count] = p[1];
        count += size_t(usable(p[0], p[1], threshold));
    }
    return count;
}

#if defined(__x86_64__)
// Eight points at a time: their usable y moved to the front of a vector,
// which is stored whole (its tail is written over next).
__attribute__((target("avx2,popcnt"))) size_t usableYsAvx2(const float* p, size_t n, float threshold, float* ys)
{
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
    const __m256 least = _mm256_set1_ps(threshold);
    const __m256 zero = _mm256_setzero_ps();
    size_t count = 0, k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 a = _mm256_loadu_ps(p + 2 * k), b = _mm256_loadu_ps(p + 2 * k + 8);
        // Pairs split into x and y, in order again across the halves.
        const __m256 x = _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), 0xd8));
        const __m256 y = _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), 0xd8));
        const __m256 ax = _mm256_and_ps(x, magnitude), ay = _mm256_and_ps(y, magnitude);
        // usable: a comparison with no number is false.
        const __m256 s = _mm256_max_ps(ax, ay);
        const __m256 counts = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(ax, largest, _CMP_LE_OQ), _mm256_cmp_ps(ay, largest, _CMP_LE_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(s, zero, _CMP_GT_OQ), _mm256_cmp_ps(s, least, _CMP_GE_OQ)));
        count += packLanes(y, counts, ys + count);
    }
    return count + usableYsPlain(p + 2 * k, n - k, threshold, ys + count);
}
#endif

} // namespace

size_t usableYs(const float* p, size_t n, float threshold, float* ys)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        return usableYsAvx2(p, n, threshold, ys);
#endif
    return usableYsPlain(p, n, threshold, ys);
}

float medianOf(std::vector<float>& values)
{
    return medianOf(values.data(), values.size());
}

uint32_t mixed(uint32_t k)
{
    k = (k ^ 61u) ^ (k >> 16);
    k *= 9u;
    k ^= k >> 4;
    k *= 0x27d4eb2du;
    return k ^ (k >> 15);
}

std::vector<int> spreadOver(int count, int stride)
{
    std::vector<int> at;
    for (int first = 0, run = 0; first < count; first += stride, ++run) {
        const int n = std::min(stride, count - first);
        at.push_back(first + static_cast<int>(mixed(uint32_t(run)) % uint32_t(n)));
    }
    return at;
}

namespace {

// The heights of n points of a row of `Channels` floats each, and what
// they add to span, as spanChunk; without Bounds, as countChunk. Masks, not
// branches, on a point's kind, which holes written at random would make a
// guess.
template <int Channels, bool Bounds>
inline __attribute__((always_inline)) void spanPointsOn(const float* __restrict row, size_t n,
                                                        const float* __restrict line, float bx, float yRef, float by,
                                                        float* __restrict z, uint8_t* __restrict off,
                                                        uint8_t* __restrict measuredFlags, RowSpan& span)
{
    const float lowest = std::numeric_limits<float>::lowest();
    uint32_t measured;
    std::memcpy(&measured, &kMeasuredAtLeast, sizeof measured);
    constexpr int32_t none = std::numeric_limits<int32_t>::max();
    int valid = span.valid, tiny = span.tiny, offCount = span.off;
    uint32_t largest = span.largest, faint = span.faint;
    int32_t low = span.low, high = span.high, yLow = span.yLow, yHigh = span.yHigh;
    uint32_t offByte = 0, measuredByte = 0;
    for (size_t c = 0; c < n; ++c) {
        const float* p = row + Channels * c;
        uint32_t xb, yb, hb;
        std::memcpy(&xb, &p[0], sizeof xb);
        std::memcpy(&yb, &p[1], sizeof yb);
        std::memcpy(&hb, &p[2], sizeof hb);
        // All ones when missing.
        const int32_t missing = -int32_t(missingBits(xb, yb, hb));
        const int32_t present = 1 + missing;
        const uint32_t magnitude = magnitudeBits(xb, yb);
        const int32_t small = int32_t(magnitude < measured) & present;
        z[c] = (missing | small) != 0 ? lowest : p[2];
        valid += present;
        tiny += small;
        faint = std::max(faint, magnitude & uint32_t(-small));
        measuredByte |= uint32_t(present & (small ^ 1)) << (c & 7);
        largest = std::max(largest, magnitude & ~uint32_t(missing));
        if constexpr (Bounds) {
            uint32_t db;
            const float d = p[0] - line[c];
            std::memcpy(&db, &d, sizeof db);
            const int32_t within = int32_t(std::fabs(d) <= bx) & int32_t(std::fabs(p[1] - yRef) <= by);
            const int32_t spanned = present & (small ^ 1) & within;
            const int32_t isOff = present & (small ^ 1) & (within ^ 1);
            offByte |= uint32_t(isOff) << (c & 7);
            offCount += isOff;
            // orderOf, on the bits; the span takes only the points it counts.
            const int32_t taken = -spanned;
            const int32_t dx = int32_t(db) ^ ((int32_t(db) >> 31) & 0x7fffffff);
            const int32_t y = int32_t(yb) ^ ((int32_t(yb) >> 31) & 0x7fffffff);
            low = std::min(low, (dx & taken) | (none & ~taken));
            high = std::max(high, (dx & taken) | (-none & ~taken));
            yLow = std::min(yLow, (y & taken) | (none & ~taken));
            yHigh = std::max(yHigh, (y & taken) | (-none & ~taken));
        }
        if ((c & 7) == 7 || c + 1 == n) {
            if constexpr (Bounds)
                off[c / 8] = static_cast<uint8_t>(offByte);
            measuredFlags[c / 8] = static_cast<uint8_t>(measuredByte);
            offByte = measuredByte = 0;
        }
    }
    span = RowSpan{valid, tiny, faint, offCount, largest, low, high, yLow, yHigh};
}

#if defined(__x86_64__)
// The x, y and heights of the 8 points of `Channels` floats each at p, a
// vector each, in order.
template <int Channels>
__attribute__((target("avx2"))) inline void loadPoints(const float* p, __m256& x, __m256& y, __m256& h)
{
    if constexpr (Channels == 3) {
        // Each vector of the three holds two or three of each coordinate,
        // at places the blends pick and the permutes put in order.
        const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8), c = _mm256_loadu_ps(p + 16);
        x = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0x92), c, 0x24),
                                     _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
        y = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0x24), c, 0x49),
                                     _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
        h = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0x49), c, 0x92),
                                     _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
    } else {
        // Points c and c + 4 share a vector: a transpose within each half.
        const __m256 a = _mm256_loadu2_m128(p + 16, p), b = _mm256_loadu2_m128(p + 20, p + 4);
        const __m256 c = _mm256_loadu2_m128(p + 24, p + 8), d = _mm256_loadu2_m128(p + 28, p + 12);
        const __m256 xy0 = _mm256_unpacklo_ps(a, b), xy1 = _mm256_unpacklo_ps(c, d);
        const __m256 h0 = _mm256_unpackhi_ps(a, b), h1 = _mm256_unpackhi_ps(c, d);
        x = _mm256_shuffle_ps(xy0, xy1, _MM_SHUFFLE(1, 0, 1, 0));
        y = _mm256_shuffle_ps(xy0, xy1, _MM_SHUFFLE(3, 2, 3, 2));
        h = _mm256_shuffle_ps(h0, h1, _MM_SHUFFLE(1, 0, 1, 0));
    }
}

// spanPointsOn 8 points at a time straight from the row. The counts are
// kept a copy per lane, as are the least and most, as unsigned words whose
// order is orderOf's with the top bit flipped: the points not spanned then
// take part as all ones and as 0, which no word of a spanned point is.
template <int Channels, bool Bounds>
__attribute__((target("avx2,popcnt"))) void spanChunkAvx2(const float* row, size_t n, const float* line, float bx,
                                                          float yRef, float by, float* z, uint8_t* off,
                                                          uint8_t* measuredFlags, RowSpan& span)
{
    const __m256i magnitudeMask = _mm256_set1_epi32(0x7fffffff);
    const __m256i exponent = _mm256_set1_epi32(0x7f800000);
    const __m256i sign = _mm256_set1_epi32(int32_t(0x80000000u));
    const __m256i zero = _mm256_setzero_si256();
    const __m256 absMask = _mm256_castsi256_ps(magnitudeMask);
    const __m256i measured = _mm256_set1_epi32(int32_t(bitsOf(kMeasuredAtLeast)));
    const __m256 lowest = _mm256_set1_ps(std::numeric_limits<float>::lowest());
    const __m256 bxs = _mm256_set1_ps(bx), bys = _mm256_set1_ps(by), yRefs = _mm256_set1_ps(yRef);
    __m256i largest = zero, faint = zero, low = _mm256_set1_epi32(-1), high = zero, yLow = low, yHigh = zero;
    // Each the negated count of its lanes: a mask is -1 where it holds.
    __m256i missingCount = zero, tinyCount = zero, offCount = zero;
    size_t c = 0;
    for (; c + 8 <= n; c += 8) {
        __m256 x, y, h;
        loadPoints<Channels>(row + Channels * c, x, y, h);
        const __m256i xb = _mm256_castps_si256(x), yb = _mm256_castps_si256(y), hb = _mm256_castps_si256(h);
        // Both magnitudes lie below the sign bit: compared as signed.
        const __m256i magnitude =
            _mm256_max_epi32(_mm256_and_si256(xb, magnitudeMask), _mm256_and_si256(yb, magnitudeMask));
        // missingBits: x and y at 0 and h 0 is the three bits at 0 at once.
        const __m256i missing = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_and_si256(hb, exponent), exponent),
                                                _mm256_cmpeq_epi32(_mm256_or_si256(magnitude, hb), zero));
        // Also where missing; every use of it has those apart.
        const __m256i small = _mm256_cmpgt_epi32(measured, magnitude);
        const __m256i left = _mm256_or_si256(missing, small);
        const __m256i tinyLanes = _mm256_andnot_si256(missing, small);
        _mm256_storeu_ps(z + c, _mm256_blendv_ps(h, lowest, _mm256_castsi256_ps(left)));
        measuredFlags[c / 8] = static_cast<uint8_t>(~uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(left))));
        missingCount = _mm256_add_epi32(missingCount, missing);
        tinyCount = _mm256_add_epi32(tinyCount, tinyLanes);
        faint = _mm256_max_epu32(faint, _mm256_and_si256(magnitude, tinyLanes));
        largest = _mm256_max_epu32(largest, _mm256_andnot_si256(missing, magnitude));
        if constexpr (Bounds) {
            const __m256 d = _mm256_sub_ps(x, _mm256_loadu_ps(line + c));
            // Not within the bounds: a comparison with no number is true.
            const __m256i outside = _mm256_castps_si256(
                _mm256_or_ps(_mm256_cmp_ps(_mm256_and_ps(d, absMask), bxs, _CMP_NLE_UQ),
                             _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(y, yRefs), absMask), bys, _CMP_NLE_UQ)));
            const __m256i offLanes = _mm256_andnot_si256(left, outside);
            off[c / 8] = static_cast<uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(offLanes)));
            offCount = _mm256_add_epi32(offCount, offLanes);
            // orderOf, on the bits, with the top bit flipped.
            const __m256i db = _mm256_castps_si256(d);
            const __m256i dx = _mm256_xor_si256(db, _mm256_or_si256(_mm256_srai_epi32(db, 31), sign));
            const __m256i dy = _mm256_xor_si256(yb, _mm256_or_si256(_mm256_srai_epi32(yb, 31), sign));
            const __m256i apart = _mm256_or_si256(left, outside);
            low = _mm256_min_epu32(low, _mm256_or_si256(dx, apart));
            high = _mm256_max_epu32(high, _mm256_andnot_si256(apart, dx));
            yLow = _mm256_min_epu32(yLow, _mm256_or_si256(dy, apart));
            yHigh = _mm256_max_epu32(yHigh, _mm256_andnot_si256(apart, dy));
        }
    }
    // Back to orderOf's words: no point spanned gives the largest word for
    // the least and the smallest for the most, which leave span's as it is.
    alignas(32) int32_t lanes[9][8];
    const __m256i all[9] = {largest,
                            _mm256_xor_si256(low, sign),
                            _mm256_xor_si256(high, sign),
                            _mm256_xor_si256(yLow, sign),
                            _mm256_xor_si256(yHigh, sign),
                            missingCount,
                            tinyCount,
                            faint,
                            offCount};
    for (int k = 0; k < 9; ++k)
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[k]), all[k]);
    span.valid += int(c);
    for (int i = 0; i < 8; ++i) {
        span.largest = std::max(span.largest, uint32_t(lanes[0][i]));
        span.low = std::min(span.low, lanes[1][i]);
        span.high = std::max(span.high, lanes[2][i]);
        span.yLow = std::min(span.yLow, lanes[3][i]);
        span.yHigh = std::max(span.yHigh, lanes[4][i]);
        span.valid += lanes[5][i];
        span.tiny -= lanes[6][i];
        span.faint = std::max(span.faint, uint32_t(lanes[7][i]));
        span.off -= lanes[8][i];
    }
    // The few left on scalars, out of line: the loop above keeps its
    // registers.
    if constexpr (Bounds)
        spanChunkPlain<Channels>(row + Channels * c, n - c, line + c, bx, yRef, by, z + c, off + c / 8,
                                 measuredFlags + c / 8, span);
    else
        countChunkPlain<Channels>(row + Channels * c, n - c, z + c, measuredFlags + c / 8, span);
}
#endif

} // namespace

template <int Channels>
void spanChunkPlain(const float* row, size_t n, const float* line, float bx, float yRef, float by, float* z,
                    uint8_t* off, uint8_t* measured, RowSpan& span)
{
    spanPointsOn<Channels, true>(row, n, line, bx, yRef, by, z, off, measured, span);
}

template <int Channels>
void spanChunk(const float* row, size_t n, const float* line, float bx, float yRef, float by, float* z, uint8_t* off,
               uint8_t* measured, RowSpan& span)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) {
        spanChunkAvx2<Channels, true>(row, n, line, bx, yRef, by, z, off, measured, span);
        return;
    }
#endif
    spanChunkPlain<Channels>(row, n, line, bx, yRef, by, z, off, measured, span);
}

template <int Channels>
void countChunkPlain(const float* row, size_t n, float* z, uint8_t* measured, RowSpan& span)
{
    spanPointsOn<Channels, false>(row, n, nullptr, 0.0f, 0.0f, 0.0f, z, nullptr, measured, span);
}

template <int Channels>
void countChunk(const float* row, size_t n, float* z, uint8_t* measured, RowSpan& span)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) {
        spanChunkAvx2<Channels, false>(row, n, nullptr, 0.0f, 0.0f, 0.0f, z, nullptr, measured, span);
        return;
    }
#endif
    countChunkPlain<Channels>(row, n, z, measured, span);
}

template void spanChunkPlain<3>(const float*, size_t, const float*, float, float, float, float*, uint8_t*, uint8_t*, RowSpan&);
template void spanChunkPlain<4>(const float*, size_t, const float*, float, float, float, float*, uint8_t*, uint8_t*, RowSpan&);
template void spanChunk<3>(const float*, size_t, const float*, float, float, float, float*, uint8_t*, uint8_t*, RowSpan&);
template void spanChunk<4>(const float*, size_t, const float*, float, float, float, float*, uint8_t*, uint8_t*, RowSpan&);
template void countChunkPlain<3>(const float*, size_t, float*, uint8_t*, RowSpan&);
template void countChunkPlain<4>(const float*, size_t, float*, uint8_t*, RowSpan&);
template void countChunk<3>(const float*, size_t, float*, uint8_t*, RowSpan&);
template void countChunk<4>(const float*, size_t, float*, uint8_t*, RowSpan&);

namespace {

template <int Channels>
inline __attribute__((always_inline)) bool rowHoldsOn(const float* __restrict row, size_t n,
                                                      const float* __restrict x, float y, float* __restrict z,
                                                      int& valid)
{
    const float lowest = std::numeric_limits<float>::lowest();
    int count = 0;
    uint32_t apart = 0;
    for (size_t c = 0; c < n; ++c) {
        const float* p = row + Channels * c;
        uint32_t xb, yb, hb;
        std::memcpy(&xb, &p[0], sizeof xb);
        std::memcpy(&yb, &p[1], sizeof yb);
        std::memcpy(&hb, &p[2], sizeof hb);
        const uint32_t missing = uint32_t(missingBits(xb, yb, hb));
        z[c] = missing != 0 ? lowest : p[2];
        count += int(missing ^ 1u);
        apart |= (missing ^ 1u) & uint32_t(!((p[0] == x[c]) & (p[1] == y)));
    }
    valid = count;
    return apart == 0;
}

} // namespace

template <int Channels>
bool rowHolds(const float* row, size_t n, const float* x, float y, float* z, int& valid)
{
    return onWidestVectors<rowHoldsOn<Channels>>(row, n, x, y, z, valid);
}

template bool rowHolds<3>(const float*, size_t, const float*, float, float*, int&);
template bool rowHolds<4>(const float*, size_t, const float*, float, float*, int&);

namespace {

// Whether b - a, taken exactly, fits steps of Step: on 32 bits, where the
// wrapped difference d is it unless b - a overflows as a subtraction of
// signed words, both moved by half their range.
template <typename Step>
inline __attribute__((always_inline)) uint32_t stepFits(uint32_t b, uint32_t a, int32_t d)
{
    const uint32_t overflow = ((b ^ a) & (b ^ 0x80000000u ^ uint32_t(d))) >> 31;
    return uint32_t(d > kZeroStep<Step>) & uint32_t(d <= std::numeric_limits<Step>::max()) & (overflow ^ 1u);
}

template <int Channels, bool Steps>
inline __attribute__((always_inline)) void keepPointsOn(const float* __restrict row, size_t n,
                                                        uint32_t* __restrict first, uint32_t* __restrict held, float y,
                                                        float* __restrict z, uint32_t* __restrict steps,
                                                        uint8_t* __restrict measured, RowKept& kept)
{
    const float lowest = std::numeric_limits<float>::lowest();
    uint32_t lowestBits, measuredBits, yb0;
    std::memcpy(&lowestBits, &lowest, sizeof lowestBits);
    std::memcpy(&measuredBits, &kMeasuredAtLeast, sizeof measuredBits);
    std::memcpy(&yb0, &y, sizeof yb0);
    int valid = 0, zeros = 0, narrow = 0, wide = 0, count = 0, apart = 0, taken = 0;
    uint32_t largest = 0;
    for (size_t c = 0; c < n; ++c) {
        const float* p = row + Channels * c;
        uint32_t xb, yb, hb;
        std::memcpy(&xb, &p[0], sizeof xb);
        std::memcpy(&yb, &p[1], sizeof yb);
        std::memcpy(&hb, &p[2], sizeof hb);
        const uint32_t present = uint32_t(missingBits(xb, yb, hb)) ^ 1u;
        const uint32_t h = present != 0 ? hb : lowestBits;
        std::memcpy(&z[c], &h, sizeof h);
        const uint32_t takes = present & (held[c] ^ 1u);
        const uint32_t firstX = takes != 0 ? xb : first[c];
        first[c] = firstX;
        held[c] |= present;
        taken += int(takes);
        valid += int(present);
        apart += int(present & uint32_t(!(p[1] == y)));
        const uint32_t magnitude = magnitudeBits(xb, yb);
        largest = std::max(largest, magnitude & (0u - present));
        const uint32_t counts = present & uint32_t(hb != lowestBits) & uint32_t(magnitude >= measuredBits);
        measured[c] = static_cast<uint8_t>(counts);
        count += int(counts);
        if constexpr (Steps) {
            const uint32_t zero = uint32_t(((xb | yb) & 0x7fffffffu) == 0);
            const uint32_t other = present & (zero ^ 1u);
            // Floats of one sign lie in the order of their bits.
            const auto dx = int32_t(xb - firstX), dy = int32_t(yb - yb0);
            const uint32_t wideFits = stepFits<int16_t>(xb, firstX, dx) & stepFits<int16_t>(yb, yb0, dy);
            const uint32_t narrowFits = stepFits<int8_t>(xb, firstX, dx) & stepFits<int8_t>(yb, yb0, dy);
            // 0 when missing, else kZeroStep at (0, 0), else dx where it
            // fits, else kEscapeStep: on masks, which the vectors take.
            const uint32_t fits = 0u - wideFits, atZero = 0u - zero;
            const uint32_t reach = (uint32_t(dx) & fits) | (uint32_t(kEscapeStep<int16_t>) & ~fits);
            const uint32_t xStep = ((uint32_t(kZeroStep<int16_t>) & atZero) | (reach & ~atZero)) & (0u - present);
            const uint32_t yStep = uint32_t(dy) & (0u - other);
            steps[c] = (xStep & 0xffffu) | (yStep << 16);
            zeros += int(present & zero);
            narrow += int(other & narrowFits);
            wide += int(other & wideFits);
        }
    }
    kept = RowKept{valid, zeros, narrow, wide, count, apart, taken, largest};
}

} // namespace

template <int Channels, bool Steps>
void keepPoints(const float* row, size_t n, uint32_t* first, uint32_t* held, float y, float* z, uint32_t* steps,
                uint8_t* measured, RowKept& kept)
{
    onWidestVectors<keepPointsOn<Channels, Steps>>(row, n, first, held, y, z, steps, measured, kept);
}

template void keepPoints<3, false>(const float*, size_t, uint32_t*, uint32_t*, float, float*, uint32_t*, uint8_t*,
                                   RowKept&);
template void keepPoints<3, true>(const float*, size_t, uint32_t*, uint32_t*, float, float*, uint32_t*, uint8_t*,
                                  RowKept&);
template void keepPoints<4, false>(const float*, size_t, uint32_t*, uint32_t*, float, float*, uint32_t*, uint8_t*,
                                   RowKept&);
template void keepPoints<4, true>(const float*, size_t, uint32_t*, uint32_t*, float, float*, uint32_t*, uint8_t*,
                                  RowKept&);

namespace {

template <typename Step>
inline __attribute__((always_inline)) void narrowStepsOn(const uint32_t* __restrict steps, size_t n,
                                                         unsigned char* __restrict to, uint8_t* __restrict escaped)
{
    // Both steps of a point in one word, x's in its low half.
    using Word = std::conditional_t<sizeof(Step) == 1, uint16_t, uint32_t>;
    constexpr uint32_t kBits = 8 * sizeof(Step);
    constexpr uint32_t kMask = (1u << kBits) - 1;
    for (size_t c = 0; c < n; ++c) {
        const int32_t dx = int16_t(steps[c]), dy = int16_t(steps[c] >> 16);
        const uint32_t fits = 0u - (uint32_t(fitsStep<Step>(dx)) & uint32_t(fitsStep<Step>(dy)));
        const uint32_t zero = 0u - uint32_t(dx == kZeroStep<int16_t>);
        const uint32_t mark = (uint32_t(kZeroStep<Step>) & zero) | (uint32_t(kEscapeStep<Step>) & ~zero);
        const uint32_t x = (uint32_t(dx) & fits) | (mark & ~fits);
        const uint32_t y = uint32_t(dy) & fits;
        const auto word = static_cast<Word>((x & kMask) | ((y & kMask) << kBits));
        std::memcpy(to + sizeof(Word) * c, &word, sizeof word);
        escaped[c] = static_cast<uint8_t>(~fits & ~zero & 1u);
    }
}

} // namespace

template <typename Step>
void narrowSteps(const uint32_t* steps, size_t n, unsigned char* to, uint8_t* escaped)
{
    onWidestVectors<narrowStepsOn<Step>>(steps, n, to, escaped);
}

template void narrowSteps<int8_t>(const uint32_t*, size_t, unsigned char*, uint8_t*);
template void narrowSteps<int16_t>(const uint32_t*, size_t, unsigned char*, uint8_t*);

namespace {

// On the bits, without a branch: holes written at random would make each
// a guess; the loads of many columns go out at once.
template <int Channels>
inline __attribute__((always_inline)) void keepSampledOn(const float* __restrict row, const int* __restrict cols,
                                                         size_t n, float* __restrict kept)
{
    uint32_t quiet;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&quiet, &nan, sizeof quiet);
    for (size_t k = 0; k < n; ++k) {
        const int at = Channels * cols[k];
        uint32_t xb, yb, hb;
        std::memcpy(&xb, &row[at], sizeof xb);
        std::memcpy(&yb, &row[at + 1], sizeof yb);
        std::memcpy(&hb, &row[at + 2], sizeof hb);
        const uint32_t missing = 0u - uint32_t(missingBits(xb, yb, hb));
        const uint32_t none = 0u - uint32_t((xb & 0x7fffffffu) > 0x7f800000u);
        const uint32_t x = (((xb & ~none) | (quiet & none)) & ~missing) | (kMissingSampleBits & missing);
        std::memcpy(&kept[2 * k], &x, sizeof x);
        std::memcpy(&kept[2 * k + 1], &yb, sizeof yb);
    }
}

} // namespace

template <int Channels>
void keepSampled(const float* row, const int* cols, size_t n, float* kept)
{
    onWidestVectors<keepSampledOn<Channels>>(row, cols, n, kept);
}

template void keepSampled<3>(const float*, const int*, size_t, float*);
template void keepSampled<4>(const float*, const int*, size_t, float*);

namespace {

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

} // namespace

template <bool Heights>
void magnitudeBins(const float* p, const float* z, size_t n, uint16_t* bins)
{
    onWidestVectors<magnitudeBinsOn<Heights>>(p, z, n, bins);
}

template void magnitudeBins<true>(const float*, const float*, size_t, uint16_t*);
template void magnitudeBins<false>(const float*, const float*, size_t, uint16_t*);

} // namespace kiv3dio
