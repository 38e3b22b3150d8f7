#pragma once

#include <opencv2/core/mat.hpp>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

namespace tbbup {

// One of OpenCV's own row functions (opencv2/core/hal/hal.hpp): the widest
// vectors of the processor, with none of the set-up of a cv:: call.
template <typename T>
using HalRowFunction = void (*)(const T*, size_t, const T*, size_t, T*, size_t, int, int, void*);

// Elements of type T in one row of `m`.
template <typename T>
int rowElements(const cv::Mat& m)
{
    return static_cast<int>(m.cols * m.elemSize() / sizeof(T));
}

// dst = f(a, b) over rows first .. end - 1 of matrices of one size and type.
// Rows first .. end - 1 as (elements per row, rows): one long row when the
// images hold their rows without gaps, so a small image costs one row's set-up.
inline std::pair<int, int> bandShape(int elements, int first, int end, bool gapless)
{
    const long long all = static_cast<long long>(elements) * (end - first);
    if (gapless && all <= std::numeric_limits<int>::max())
        return {static_cast<int>(all), 1};
    return {elements, end - first};
}

template <typename T>
void halBand(HalRowFunction<T> f, const cv::Mat& a, const cv::Mat& b, cv::Mat& dst, int first, int end,
             void* extra = nullptr)
{
    const auto [elements, rows] =
        bandShape(rowElements<T>(a), first, end, a.isContinuous() && b.isContinuous() && dst.isContinuous());
    f(a.ptr<T>(first), a.step, b.ptr<T>(first), b.step, dst.ptr<T>(first), dst.step, elements, rows, extra);
}

// dst = f(a, constant) over rows first .. end - 1: the constant, repeated as
// samples of type S, is one row on the stack that every row reads again
// (step 0), in strips of its length.
template <typename S, typename T>
void halConstBand(HalRowFunction<T> f, const cv::Mat& a, S constant, cv::Mat& dst, int first, int end,
                  void* extra = nullptr)
{
    constexpr int kStripSamples = 2048;
    constexpr int kStrip = static_cast<int>(kStripSamples * sizeof(S) / sizeof(T));
    S row[kStripSamples];
    const auto [elements, rows] = bandShape(rowElements<T>(a), first, end, a.isContinuous() && dst.isContinuous());
    // Only as much of the strip as the band reads.
    std::fill_n(row, std::min<long long>(kStripSamples, static_cast<long long>(elements) * sizeof(T) / sizeof(S)),
                constant);
    for (int c = 0; c < elements; c += kStrip) {
        f(a.ptr<T>(first) + c, a.step, reinterpret_cast<const T*>(row), 0, dst.ptr<T>(first) + c, dst.step,
          std::min(kStrip, elements - c), rows, extra);
    }
}

} // namespace tbbup
