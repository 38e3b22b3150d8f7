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
Extremes extremesOf(const cv::Mat& samples)
{
    auto rows = [&](const tbb::blocked_range<int>& range, Extremes e) {
        for (int r = range.begin(); r != range.end(); ++r) {
            const T* row = samples.ptr<T>(r);
            for (int c = 0; c < samples.cols; ++c) {
                const double v = static_cast<double>(row[c]);
                // v - v is NaN for an infinite or NaN sample.
                if (isInvalidSample(row[c]) || !(v - v == 0.0))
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

template <typename T>
bool heightWithin(const cv::Mat& samples, double offset, double scale, double low, double high)
{
    for (int r = 0; r < samples.rows; ++r) {
        const T* row = samples.ptr<T>(r);
        for (int c = 0; c < samples.cols; ++c) {
            const double v = static_cast<double>(row[c]);
            const double h = (v - offset) * scale;
            if (!isInvalidSample(row[c]) && v - v == 0.0 && h >= low && h <= high)
                return true;
        }
    }
    return false;
}

template <typename T>
bool spansRowsAndColumns(const cv::Mat& samples)
{
    int firstRow = -1, firstCol = -1;
    bool otherRow = false, otherCol = false;
    for (int r = 0; r < samples.rows; ++r) {
        const T* row = samples.ptr<T>(r);
        for (int c = 0; c < samples.cols; ++c) {
            const double v = static_cast<double>(row[c]);
            if (isInvalidSample(row[c]) || !(v - v == 0.0))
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

} // namespace

bool anyHeightWithin(const cv::Mat& samples, double offset, double scale, double low, double high)
{
    if (samples.channels() != 1 || samples.dims > 2)
        return false;
    switch (samples.depth()) {
    case CV_8U: return heightWithin<uint8_t>(samples, offset, scale, low, high);
    case CV_8S: return heightWithin<int8_t>(samples, offset, scale, low, high);
    case CV_16U: return heightWithin<uint16_t>(samples, offset, scale, low, high);
    case CV_16S: return heightWithin<int16_t>(samples, offset, scale, low, high);
    case CV_32S: return heightWithin<int32_t>(samples, offset, scale, low, high);
    case CV_32F: return heightWithin<float>(samples, offset, scale, low, high);
    case CV_64F: return heightWithin<double>(samples, offset, scale, low, high);
    default: return false;
    }
}

bool heightsSpanRowsAndColumns(const cv::Mat& samples)
{
    if (samples.channels() != 1 || samples.dims > 2)
        return false;
    switch (samples.depth()) {
    case CV_8U: return spansRowsAndColumns<uint8_t>(samples);
    case CV_8S: return spansRowsAndColumns<int8_t>(samples);
    case CV_16U: return spansRowsAndColumns<uint16_t>(samples);
    case CV_16S: return spansRowsAndColumns<int16_t>(samples);
    case CV_32S: return spansRowsAndColumns<int32_t>(samples);
    case CV_32F: return spansRowsAndColumns<float>(samples);
    case CV_64F: return spansRowsAndColumns<double>(samples);
    default: return false;
    }
}

bool heightRange(const cv::Mat& samples, double offset, double scale, double& low, double& high)
{
    if (samples.channels() != 1 || samples.dims > 2)
        return false;
    Extremes e;
    switch (samples.depth()) {
    case CV_8U: e = extremesOf<uint8_t>(samples); break;
    case CV_8S: e = extremesOf<int8_t>(samples); break;
    case CV_16U: e = extremesOf<uint16_t>(samples); break;
    case CV_16S: e = extremesOf<int16_t>(samples); break;
    case CV_32S: e = extremesOf<int32_t>(samples); break;
    case CV_32F: e = extremesOf<float>(samples); break;
    case CV_64F: e = extremesOf<double>(samples); break;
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
