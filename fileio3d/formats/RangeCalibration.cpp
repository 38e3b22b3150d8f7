#include "RangeCalibration.h"

#include "RangeKernels.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kiv3dio {

namespace {

// Below this many samples a parallel loop costs more than it saves.
constexpr long long kParallelSamples = 1 << 15;

struct Extremes {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();

    void join(const Extremes& other)
    {
        low = std::min(low, other.low);
        high = std::max(high, other.high);
    }
};

template <typename T>
Extremes extremesOf(const cv::Mat& samples, double limit)
{
    auto rows = [&](const tbb::blocked_range<int>& range, Extremes e) {
        for (int r = range.begin(); r != range.end(); ++r) {
            const T* row = samples.ptr<T>(r);
            for (int c = 0; c < samples.cols; ++c) {
                const double v = static_cast<double>(row[c]);
                if (isInvalidSample(row[c]) || !(std::fabs(v) <= limit))
                    continue;
                e.low = std::min(e.low, v);
                e.high = std::max(e.high, v);
            }
        }
        return e;
    };
    const tbb::blocked_range<int> all(0, samples.rows);
    if (static_cast<long long>(samples.rows) * samples.cols < kParallelSamples)
        return rows(all, Extremes());
    return tbb::parallel_reduce(all, Extremes(), rows, [](Extremes a, const Extremes& b) {
        a.join(b);
        return a;
    });
}

} // namespace

bool heightRange(const cv::Mat& samples, double offset, double scale, double limit, double& low, double& high)
{
    if (samples.channels() != 1 || samples.dims > 2)
        return false;
    Extremes e;
    switch (samples.depth()) {
    case CV_8U: e = extremesOf<uint8_t>(samples, limit); break;
    case CV_8S: e = extremesOf<int8_t>(samples, limit); break;
    case CV_16U: e = extremesOf<uint16_t>(samples, limit); break;
    case CV_16S: e = extremesOf<int16_t>(samples, limit); break;
    case CV_32S: e = extremesOf<int32_t>(samples, limit); break;
    case CV_32F: e = extremesOf<float>(samples, limit); break;
    case CV_64F: e = extremesOf<double>(samples, limit); break;
    default: return false;
    }
    if (!(e.low <= e.high))
        return false;
    // The scale may be negative: the heights' order is then reversed.
    const double a = (e.low - offset) * scale;
    const double b = (e.high - offset) * scale;
    low = std::min(a, b);
    high = std::max(a, b);
    return true;
}

bool heightsFit(const cv::Mat& samples, double offset, double scale, double limit)
{
    if (!std::isfinite(offset) || !std::isfinite(scale))
        return false;
    double low = 0.0, high = 0.0;
    if (!heightRange(samples, offset, scale, limit, low, high))
        return true;
    return std::fabs(low) <= limit && std::fabs(high) <= limit;
}

bool coordinatesFitFloat(int count, double offset, double resolution)
{
    if (count < 1)
        return true;
    const double largest = std::numeric_limits<float>::max();
    // The coordinates run straight from the first to the last.
    return std::fabs((0 - offset) * resolution) <= largest
           && std::fabs((count - 1 - offset) * resolution) <= largest;
}

} // namespace kiv3dio
