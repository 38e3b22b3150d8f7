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
// gives; with 0 and -0 both, or values of no number, the value.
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
                const float median = medianOf(values);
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
