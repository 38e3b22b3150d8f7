#include "FrameRateMeter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using KIVNS::FrameRateMeter;

namespace {

constexpr int64_t kSecond = 1'000'000'000;
// Far from 0: arrival times are a steady clock's, not counts from a start.
constexpr int64_t kBase = 7 * 3600 * kSecond;

// One step of a stream: a frame at `at`, or a look at the clock (`idle`),
// and the rate after it (none: -1).
struct Step {
    int64_t at;
    double rate;
    bool idle = false;
};

// Frames `first` to before `last` of a steady stream of `fps` from `from`.
std::vector<Step> stream(int fps, int64_t from, int first, int last, double rate)
{
    std::vector<Step> steps;
    for (int i = first; i < last; ++i)
        steps.push_back({from + int64_t(i) * kSecond / fps, rate});
    return steps;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    std::string name;
    std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class FrameRateMeterCases : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(FrameRateMeterCases, GivesARateOnlyForWholeIntervals)
{
    FrameRateMeter meter;
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(double(step.at - kBase) / kSecond) + " s");
        if (step.idle)
            meter.idle(step.at);
        else
            meter.addFrame(step.at);
        const std::optional<double> rate = meter.rate();
        if (step.rate < 0) {
            ASSERT_FALSE(rate.has_value()) << *rate;
        } else {
            ASSERT_TRUE(rate.has_value());
            ASSERT_NEAR(*rate, step.rate, 0.05);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameRateMeterCases,
    ::testing::Values(
        // 30 frames span 0.967 s: no rate until the 31st closes the second.
        Case{"steady", stream(30, kBase, 0, 30, -1) + std::vector<Step>{{kBase + kSecond, 30.0}}
                           + stream(30, kBase + kSecond, 1, 30, 30.0)
                           + std::vector<Step>{{kBase + 2 * kSecond, 30.0}}},
        // A slower stream shows when its own interval is whole, not before.
        Case{"slower",
             stream(30, kBase, 0, 30, -1) + std::vector<Step>{{kBase + kSecond, 30.0}}
                 + stream(10, kBase + kSecond, 1, 10, 30.0)
                 + std::vector<Step>{{kBase + 2 * kSecond, 10.0}}},
        // A triggered camera: one frame each 2 s. Nothing came in the
        // first whole interval; later it is not silent between its frames.
        Case{"triggered every 2 s",
             {{kBase, -1},
              {kBase + kSecond, 0.0, true},
              {kBase + 2 * kSecond, 0.5},
              {kBase + 3 * kSecond, 0.5, true},
              {kBase + 4 * kSecond - 1, 0.5, true},
              {kBase + 4 * kSecond, 0.5},
              {kBase + 8 * kSecond, 0.0, true}}},
        // A stream that stops: 0 once a whole interval passed without a
        // frame; its next frame closes that interval (one frame in 4 s).
        Case{"stops and comes back",
             stream(30, kBase, 0, 30, -1)
                 + std::vector<Step>{{kBase + kSecond, 30.0},
                                     {kBase + 2 * kSecond - 1, 30.0, true},
                                     {kBase + 2 * kSecond, 0.0, true},
                                     {kBase + 3 * kSecond, 0.0, true},
                                     {kBase + 5 * kSecond, 0.25}}
                 + stream(20, kBase + 5 * kSecond, 1, 20, 0.25)
                 + std::vector<Step>{{kBase + 6 * kSecond, 20.0}}},
        // One frame and then silence: no frame in a whole interval.
        Case{"a single frame", {{kBase, -1}, {kBase + kSecond / 2, -1, true}, {kBase + kSecond, 0.0, true}}},
        // A time before the last frame's starts the measurement again.
        Case{"clock went back",
             stream(30, kBase, 0, 15, -1) + stream(30, kBase - kSecond, 0, 30, -1)
                 + std::vector<Step>{{kBase, 30.0}}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name;
        for (char c : info.param.name)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(FrameRateMeter, RestartForgetsTheRateAndTheFramesSeen)
{
    FrameRateMeter meter;
    for (int i = 0; i <= 30; ++i)
        meter.addFrame(kBase + i * kSecond / 30);
    ASSERT_TRUE(meter.rate().has_value());
    meter.restart();
    EXPECT_FALSE(meter.rate().has_value());
    // Frames before the restart count for nothing: half a second after it
    // is no whole interval.
    for (int i = 0; i <= 15; ++i)
        meter.addFrame(kBase + kSecond + i * kSecond / 30);
    EXPECT_FALSE(meter.rate().has_value());
    EXPECT_FALSE(meter.idle(kBase + kSecond + kSecond / 2));
    EXPECT_FALSE(meter.rate().has_value());
}
