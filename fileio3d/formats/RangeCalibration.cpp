#include "RangeCalibration.h"

#include "RangeKernels.h"
#include "KivParallel.h"

#include <tbb/blocked_range.h>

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

// Whether a sample stands for a height: neither the missing marker of its
// depth nor an infinity or NaN (v - v is NaN for those).
template <typename T>
bool carriesHeight(T v)
{
    const double d = static_cast<double>(v);
    return !isInvalidSample(v) && d - d == 0.0;
}

template <typename T>
Extremes extremesOf(const cv::Mat& samples)
{
    auto rows = [&](const tbb::blocked_range<int>& range, Extremes e) {
        for (int r = range.begin(); r != range.end(); ++r) {
            const T* row = samples.ptr<T>(r);
            for (int c = 0; c < samples.cols; ++c) {
                if (!carriesHeight(row[c]))
                    continue;
                const double v = static_cast<double>(row[c]);
                e.low = std::min(e.low, v);
                e.high = std::max(e.high, v);
            }
        }
        return e;
    };
    const tbb::blocked_range<int> all(0, samples.rows);
    if (static_cast<long long>(samples.rows) * samples.cols < kParallelSamples)
        return rows(all, Extremes());
    return kiv::parallelReduce(all, Extremes(), rows, [](Extremes a, const Extremes& b) {
        a.join(b);
        return a;
    });
}

template <typename T>
bool spansRowsAndColumns(const cv::Mat& samples)
{
    int firstRow = -1, firstCol = -1;
    // An image of one row (column) spans all its rows (columns) at once.
    bool otherRow = samples.rows == 1, otherCol = samples.cols == 1;
    for (int r = 0; r < samples.rows; ++r) {
        const T* row = samples.ptr<T>(r);
        for (int c = 0; c < samples.cols; ++c) {
            if (!carriesHeight(row[c]))
                continue;
            if (firstRow < 0) {
                firstRow = r;
                firstCol = c;
            }
            otherRow = otherRow || r != firstRow;
            otherCol = otherCol || c != firstCol;
            if (otherRow && otherCol)
                return true;
        }
    }
    return false;
}

// Calls f with a value of the samples' element type; false, without a
// call, for a source that is not one channel of the seven sample depths.
template <typename F>
bool withSampleType(const cv::Mat& samples, F&& f)
{
    if (samples.channels() != 1 || samples.dims > 2)
        return false;
    switch (samples.depth()) {
    case CV_8U: f(uint8_t()); return true;
    case CV_8S: f(int8_t()); return true;
    case CV_16U: f(uint16_t()); return true;
    case CV_16S: f(int16_t()); return true;
    case CV_32S: f(int32_t()); return true;
    case CV_32F: f(float()); return true;
    case CV_64F: f(double()); return true;
    default: return false;
    }
}

} // namespace

bool heightsSpanRowsAndColumns(const cv::Mat& samples)
{
    bool spans = false;
    withSampleType(samples, [&](auto t) { spans = spansRowsAndColumns<decltype(t)>(samples); });
    return spans;
}

bool heightRange(const cv::Mat& samples, double offset, double scale, double& low, double& high)
{
    Extremes e;
    if (!withSampleType(samples, [&](auto t) { e = extremesOf<decltype(t)>(samples); }))
        return false;
    if (!(e.low <= e.high))
        return false;
    // The scale may be negative: the heights' order is then reversed.
    const double a = (e.low - offset) * scale;
    const double b = (e.high - offset) * scale;
    low = std::min(a, b);
    high = std::max(a, b);
    return true;
}

bool heightsFit(const cv::Mat& samples, double offset, double scale, HeightStore store)
{
    if (!std::isfinite(offset) || !std::isfinite(scale))
        return false;
    double low = 0.0, high = 0.0;
    if (!heightRange(samples, offset, scale, low, high))
        return true;
    // Rounding keeps the order, so the two extremes decide for all.
    if (store == HeightStore::Floats) {
        const float lowest = static_cast<float>(low), highest = static_cast<float>(high);
        return lowest > std::numeric_limits<float>::lowest() && std::isfinite(highest);
    }
    return low > std::numeric_limits<double>::lowest() && std::isfinite(high);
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
