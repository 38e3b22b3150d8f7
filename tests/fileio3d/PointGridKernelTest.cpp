#include "PointGridKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace kiv3dio;

namespace {

struct Pattern {
    const char* name;
    std::function<float(size_t i, size_t n, std::mt19937& random)> value;
};

// What medianOf has always given: the value nth_element puts at n / 2.
float nthAtHalf(std::vector<float> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

// Of every size, both sides of the point where a sample brackets the median
// first, and patterns that take the selection many rounds (the middle
// value the least of those left), the median has the bits nth_element
// gives; with 0 and -0 both, or values of no number, the value. On the
// vectors and on scalars alike.
TEST(PointGridKernels, MedianIsTheMiddleValueOfEverySizeAndPattern)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Pattern patterns[] = {
        {"holes written as tiny values",
         [](size_t, size_t, std::mt19937& random) {
             const float tiny[] = {1e-7f, -2e-8f, 0.0f};
             return tiny[random() % 3];
         }},
        {"distinct", [](size_t, size_t, std::mt19937& random) { return float(random() % 1000000) * 1e-3f - 400.0f; }},
        {"ascending", [](size_t i, size_t, std::mt19937&) { return float(i); }},
        {"descending", [](size_t i, size_t n, std::mt19937&) { return float(n - i); }},
        {"all equal", [](size_t, size_t, std::mt19937&) { return 2.5f; }},
        {"least in the middle",
         [](size_t i, size_t n, std::mt19937&) {
             const long d = long(i) - long(n / 2);
             return float(2 * std::labs(d) + (d > 0 ? 1 : 0));
         }},
        {"0 and -0", [](size_t, size_t, std::mt19937& random) { return random() % 2 != 0 ? 0.0f : -0.0f; }},
        {"0, -0 and others",
         [](size_t, size_t, std::mt19937& random) {
             const float some[] = {0.0f, -0.0f, 1.0f, -1.0f};
             return some[random() % 4];
         }},
        {"some of no number",
         [nan](size_t i, size_t, std::mt19937& random) { return i % 7 == 3 ? nan : float(random() % 50); }},
    };
    const size_t sizes[] = {1, 2, 3, 5, 31, 32, 55, 63, 64, 65, 100, 256, 257, 1000, 3000};
    std::mt19937 random(7);
    for (const Pattern& pattern : patterns) {
        for (const size_t n : sizes) {
            for (int trial = 0; trial < 4; ++trial) {
                SCOPED_TRACE(std::string(pattern.name) + ", " + std::to_string(n) + " values, trial " +
                             std::to_string(trial));
                std::vector<float> values(n);
                for (size_t i = 0; i < n; ++i)
                    values[i] = pattern.value(i, n, random);
                const bool numbers = std::none_of(values.begin(), values.end(), [](float v) { return std::isnan(v); });
                const bool bothZeros =
                    std::any_of(values.begin(), values.end(), [](float v) { return bitsOf(v) == 0u; }) &&
                    std::any_of(values.begin(), values.end(), [](float v) { return bitsOf(v) == 0x80000000u; });
                const float expected = nthAtHalf(values);
                std::vector<float> sorted = values;
                std::vector<float> plain = values;
                const float median = medianOf(values);
                // The vectors and the scalars keep the same values in the
                // same order: the same bits.
                EXPECT_EQ(bitsOf(medianOfPlain(plain.data(), n)), bitsOf(median));
                if (!numbers) {
                    // Of values of no number nth_element alone answers.
                    EXPECT_EQ(bitsOf(median), bitsOf(expected));
                    continue;
                }
                std::sort(sorted.begin(), sorted.end());
                EXPECT_EQ(median, sorted[n / 2]);
                // Where 0 and -0 both come, a sample brackets many values
                // first, and nth_element picks among those.
                if (!bothZeros || n < 64) {
                    EXPECT_EQ(bitsOf(median), bitsOf(expected));
                }
            }
        }
    }
    std::vector<float> none;
    EXPECT_TRUE(std::isnan(medianOf(none)));
}

// A row's span has the same bits on the vectors as on scalars: heights,
// flags and every sum and bound, of rows of every length (the vectors' tail
// too) mixing points on their places, off them, tiny, at zero, missing,
// of no number, infinite and subnormal, at every kind of bound. Counted
// without its bounds, on either, it has the same heights, measured flags,
// counts and largest magnitude, and keeps the span's off count and bounds.
TEST(PointGridKernels, SpanOfARowIsTheSameOnVectorsAsOnScalars)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float tinyX[] = {1e-7f, -1e-7f, 3e-9f, 0.0f};
    const float tinyY[] = {1e-7f, -2e-8f, 0.0f};
    const float subnormal = std::numeric_limits<float>::denorm_min();
    const float below = std::nextafter(kMeasuredAtLeast, 0.0f);
    struct Bounds {
        float bx, yRef, by;
    };
    const Bounds bounds[] = {{0.375f, 2.0f, 0.375f}, {0.375f, -3.0f, inf}, {inf, 0.0f, inf},
                             {0.0f, 2.0f, 0.0f},     {nan, 2.0f, 0.375f},  {0.375f, 2.0f, nan}};
    const size_t sizes[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 127, 255, 257, 511, 999, 1023, 1024};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const int channels : {3, 4}) {
        for (const size_t n : sizes) {
            for (const Bounds& b : bounds) {
                SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(n) + " points, bx "
                             + std::to_string(b.bx) + ", by " + std::to_string(b.by));
                std::vector<float> row(n * size_t(channels)), line(n);
                for (size_t c = 0; c < n; ++c) {
                    line[c] = (random() % 64 == 0) ? (random() % 2 ? nan : inf) : -2.0f + 0.5f * float(c);
                    float x = line[c] + 0.1f * unit(random), y = b.yRef + 0.1f * unit(random), h = 10.0f * unit(random);
                    switch (random() % 14) {
                    case 0: // off its place or its row's y
                        x += 3.0f * unit(random);
                        y += 3.0f * unit(random);
                        break;
                    case 1: // tiny values
                        x = tinyX[random() % 4];
                        y = tinyY[random() % 3];
                        h = 1e-8f * unit(random);
                        break;
                    case 2: // at zero, of either sign
                        x = random() % 2 ? 0.0f : -0.0f;
                        y = random() % 2 ? 0.0f : -0.0f;
                        h = random() % 2 ? 0.0f : -0.0f;
                        break;
                    case 3:
                        x = y = h = nan;
                        break;
                    case 4: // a coordinate of no number or infinite
                        (random() % 2 ? x : y) = random() % 3 == 0 ? nan : (random() % 2 ? inf : -inf);
                        break;
                    case 5: // a height of no number or infinite
                        h = random() % 3 == 0 ? nan : (random() % 2 ? inf : -inf);
                        break;
                    case 6:
                        x = random() % 2 ? subnormal : -subnormal;
                        y = random() % 2 ? 0.0f : subnormal;
                        h = random() % 2 ? 0.0f : subnormal;
                        break;
                    case 7: // at the least magnitude a scan measures, or just below
                        x = random() % 2 ? kMeasuredAtLeast : -below;
                        y = random() % 2 ? below : -kMeasuredAtLeast;
                        break;
                    case 8: // any bits at all
                        x = floatOf(random());
                        y = floatOf(random());
                        h = floatOf(random());
                        break;
                    case 9: // on the bounds
                        x = line[c] + (random() % 2 ? 0.375f : -0.375f);
                        y = b.yRef + (random() % 2 ? 0.375f : -0.375f);
                        break;
                    default:
                        break;
                    }
                    float* p = &row[c * size_t(channels)];
                    p[0] = x;
                    p[1] = y;
                    p[2] = h;
                    if (channels == 4)
                        p[3] = unit(random);
                }
                // A span that holds points already, and one that holds none.
                RowSpan before;
                if (random() % 2) {
                    before = RowSpan{5, 1, 1, 2, bitsOf(3.0f), -7, 9, -4, 6};
                }
                // A place past the points, which neither may touch.
                std::vector<float> zPlain(n + 1, 1.5f), zVector(n + 1, 1.5f);
                const size_t bytes = (n + 7) / 8;
                std::vector<uint8_t> offPlain(bytes + 1, 7), offVector(bytes + 1, 7);
                std::vector<uint8_t> measuredPlain(bytes + 1, 7), measuredVector(bytes + 1, 7);
                RowSpan plain = before, vector = before;
                if (channels == 3) {
                    spanChunkPlain<3>(row.data(), n, line.data(), b.bx, b.yRef, b.by, zPlain.data(), offPlain.data(),
                                      measuredPlain.data(), plain);
                    spanChunk<3>(row.data(), n, line.data(), b.bx, b.yRef, b.by, zVector.data(), offVector.data(),
                                 measuredVector.data(), vector);
                } else {
                    spanChunkPlain<4>(row.data(), n, line.data(), b.bx, b.yRef, b.by, zPlain.data(), offPlain.data(),
                                      measuredPlain.data(), plain);
                    spanChunk<4>(row.data(), n, line.data(), b.bx, b.yRef, b.by, zVector.data(), offVector.data(),
                                 measuredVector.data(), vector);
                }
                for (size_t c = 0; c <= n; ++c)
                    ASSERT_EQ(bitsOf(zVector[c]), bitsOf(zPlain[c])) << "point " << c;
                int offFlags = 0, measuredFlags = 0;
                for (size_t k = 0; k < bytes; ++k) {
                    ASSERT_EQ(offVector[k], offPlain[k]) << "byte " << k;
                    ASSERT_EQ(measuredVector[k], measuredPlain[k]) << "byte " << k;
                    // No flag past the points.
                    const unsigned past = k + 1 == bytes && n % 8 != 0 ? 0xffu << (n % 8) : 0u;
                    ASSERT_EQ(offPlain[k] & past, 0u);
                    ASSERT_EQ(measuredPlain[k] & past, 0u);
                    offFlags += __builtin_popcount(offPlain[k]);
                    measuredFlags += __builtin_popcount(measuredPlain[k]);
                }
                EXPECT_EQ(offPlain[bytes], 7);
                EXPECT_EQ(measuredPlain[bytes], 7);
                EXPECT_EQ(offVector[bytes], 7);
                EXPECT_EQ(measuredVector[bytes], 7);
                EXPECT_EQ(offFlags, plain.off - before.off);
                EXPECT_EQ(measuredFlags, (plain.valid - before.valid) - (plain.tiny - before.tiny));
                EXPECT_EQ(zPlain[n], 1.5f);
                // The counts and largest magnitude, and the off count and
                // bounds, of a span as of another.
                const auto sameCounts = [](const RowSpan& a, const RowSpan& b) {
                    EXPECT_EQ(a.valid, b.valid);
                    EXPECT_EQ(a.tiny, b.tiny);
                    EXPECT_EQ(a.faint, b.faint);
                    EXPECT_EQ(a.largest, b.largest);
                };
                const auto sameBounds = [](const RowSpan& a, const RowSpan& b) {
                    EXPECT_EQ(a.off, b.off);
                    EXPECT_EQ(a.low, b.low);
                    EXPECT_EQ(a.high, b.high);
                    EXPECT_EQ(a.yLow, b.yLow);
                    EXPECT_EQ(a.yHigh, b.yHigh);
                };
                sameCounts(vector, plain);
                sameBounds(vector, plain);
                // The largest magnitude of the tiny points.
                uint32_t faint = before.faint;
                for (size_t c = 0; c < n; ++c) {
                    const float* p = &row[c * size_t(channels)];
                    if (tinyPoint(p[0], p[1], p[2]))
                        faint = std::max(faint, magnitudeBits(bitsOf(p[0]), bitsOf(p[1])));
                }
                EXPECT_EQ(plain.faint, faint);
                std::vector<float> zCount(n + 1, 1.5f), zCountPlain(n + 1, 1.5f);
                std::vector<uint8_t> measuredCount(bytes + 1, 7), measuredCountPlain(bytes + 1, 7);
                RowSpan counted = before, countedPlain = before;
                if (channels == 3) {
                    countChunk<3>(row.data(), n, zCount.data(), measuredCount.data(), counted);
                    countChunkPlain<3>(row.data(), n, zCountPlain.data(), measuredCountPlain.data(), countedPlain);
                } else {
                    countChunk<4>(row.data(), n, zCount.data(), measuredCount.data(), counted);
                    countChunkPlain<4>(row.data(), n, zCountPlain.data(), measuredCountPlain.data(), countedPlain);
                }
                for (size_t c = 0; c <= n; ++c) {
                    ASSERT_EQ(bitsOf(zCount[c]), bitsOf(zPlain[c])) << "point " << c;
                    ASSERT_EQ(bitsOf(zCountPlain[c]), bitsOf(zPlain[c])) << "point " << c;
                }
                for (size_t k = 0; k <= bytes; ++k) {
                    ASSERT_EQ(measuredCount[k], measuredPlain[k]) << "byte " << k;
                    ASSERT_EQ(measuredCountPlain[k], measuredPlain[k]) << "byte " << k;
                }
                for (const RowSpan& span : {counted, countedPlain}) {
                    sameCounts(span, plain);
                    sameBounds(span, before);
                }
            }
        }
    }
}
