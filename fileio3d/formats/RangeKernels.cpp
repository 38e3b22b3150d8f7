#include "RangeKernels.h"

#include "KivParallel.h"

#include <tbb/blocked_range.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace kiv3dio {

namespace {

// Below this many samples a parallel loop costs more than it saves.
constexpr int kParallelSamples = 1 << 15;

// a where pick is set, else b, chosen on the bits: the compiler then works
// out both sides for every sample instead of branching around one.
template <typename Out>
Out select(bool pick, Out a, Out b)
{
    using Bits = std::conditional_t<sizeof(Out) == 8, uint64_t, uint32_t>;
    Bits x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    const Bits mask = Bits(0) - static_cast<Bits>(pick);
    const Bits bits = (x & mask) | (y & ~mask);
    Out out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

// One row, without a branch per sample, so that the loop vectorises.
template <typename T, typename Out>
void scaleRow(const T* in, Out* out, int cols, double offset, double scale, Out invalid)
{
    for (int c = 0; c < cols; ++c) {
        const T v = in[c];
        out[c] = select(isInvalidSample(v), invalid, static_cast<Out>((static_cast<double>(v) - offset) * scale));
    }
}

template <typename T, typename Out>
void scaleRows(const cv::Mat& src, cv::Mat& dst, double offset, double scale, Out invalid)
{
    const int cols = src.cols;
    auto body = [&](const tbb::blocked_range<int>& rows) {
        for (int r = rows.begin(); r != rows.end(); ++r)
            scaleRow<T>(src.ptr<T>(r), dst.ptr<Out>(r), cols, offset, scale, invalid);
    };
    const tbb::blocked_range<int> all(0, src.rows);
    if (static_cast<long long>(src.rows) * cols < kParallelSamples)
        body(all);
    else
        kiv::parallelFor(all, body, tbb::auto_partitioner());
}

template <typename Out>
bool scaleTo(const cv::Mat& src, cv::Mat& dst, double offset, double scale, Out invalid)
{
    if (src.channels() != 1 || src.dims > 2)
        return false;
    // A destination of the right size and type that is not the source keeps
    // its buffer, so a caller can hand in memory it already holds.
    cv::Mat out;
    if (dst.data != src.data)
        out = dst;
    out.create(src.rows, src.cols, cv::DataType<Out>::type);
    switch (src.depth()) {
    case CV_8U: scaleRows<uint8_t>(src, out, offset, scale, invalid); break;
    case CV_8S: scaleRows<int8_t>(src, out, offset, scale, invalid); break;
    case CV_16U: scaleRows<uint16_t>(src, out, offset, scale, invalid); break;
    case CV_16S: scaleRows<int16_t>(src, out, offset, scale, invalid); break;
    case CV_32S: scaleRows<int32_t>(src, out, offset, scale, invalid); break;
    case CV_32F: scaleRows<float>(src, out, offset, scale, invalid); break;
    case CV_64F: scaleRows<double>(src, out, offset, scale, invalid); break;
    default: return false;
    }
    dst = out;
    return true;
}

} // namespace

bool transTypeAlgCSV(const cv::Mat& src, cv::Mat& dst, double offset, double scale)
{
    return scaleTo(src, dst, offset, scale, std::numeric_limits<float>::lowest());
}

bool transTypeAlgMRI(const cv::Mat& src, cv::Mat& dst, double offset, double scale)
{
    return scaleTo(src, dst, offset, scale, std::numeric_limits<double>::lowest());
}

bool transTypeAlg_TIF(const cv::Mat& src, cv::Mat& dst, double offset, double scale)
{
    return scaleTo(src, dst, offset, scale, std::numeric_limits<float>::infinity());
}

} // namespace kiv3dio
