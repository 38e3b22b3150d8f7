#include "KivResampleAlg.h"

#include "KivImage.h"
#include "KivMatSamples.h"
#include "KivParallel.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/hal/hal.hpp>
#include <tbb/blocked_range.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace KIVNS {

namespace {

// Interpolation flag of methods 0 to 4.
constexpr int kInterpolation[] = {cv::INTER_LINEAR, cv::INTER_NEAREST, cv::INTER_AREA, cv::INTER_CUBIC,
                                  cv::INTER_LANCZOS4};
constexpr int kWeightMethod = 5;

// Windows of this size or more take the point-wise path.
constexpr int kOwnPathKernel = 91;

// The 3-tap binomial window of the point-wise path (exact in float).
constexpr float kBinomial[3] = {0.25f, 0.5f, 0.25f};

// Output samples below which the point-wise path stays on one thread.
constexpr long kParallelMinSamples = 4096;

bool sharePixels(const cv::Mat& a, const cv::Mat& b)
{
    if (!a.data || !b.data)
        return false;
    std::less<const uchar*> before;
    return before(a.datastart, b.dataend) && before(b.datastart, a.dataend);
}

// cv::resize to an explicit size, without the argument handling it repeats
// on every call (its checks are ours already): the same kernel on the same
// scales, and the same plain copy for an equal size. `out` must not share
// `in`'s pixels.
void resizeTo(const cv::Mat& in, cv::Mat& out, cv::Size size, int interpolation)
{
    out.create(size, in.type());
    if (size == in.size()) {
        in.copyTo(out);
        return;
    }
    cv::hal::resize(in.type(), in.data, in.step[0], in.cols, in.rows, out.data, out.step[0], out.cols, out.rows,
                    static_cast<double>(size.width) / in.cols, static_cast<double>(size.height) / in.rows,
                    interpolation);
}

// Sampling position of output index i along an axis reduced by factor.
struct Tap {
    int first;
    int second;
    double weight;
};

Tap tapAt(float factor, int i, int length)
{
    const double pos = static_cast<double>(factor) * (i + 0.5) - 0.5;
    const double floorPos = std::floor(pos);
    auto clampIndex = [length](double v) {
        if (v <= 0.0)
            return 0;
        if (v >= length)
            return length - 1;
        return static_cast<int>(v);
    };
    const int first = clampIndex(floorPos);
    return {first, clampIndex(first + 1.0), pos - floorPos};
}

// One block of output rows of the point-wise path over samples of type T.
template <typename T>
class PointwiseRows {
public:
    PointwiseRows(const cv::Mat& src, cv::Mat& dst, float sx, float sy)
        : m_src(src), m_dst(dst), m_sx(sx), m_sy(sy), m_channels(src.channels())
    {
    }

    void operator()(const tbb::blocked_range<int>& rows) const
    {
        const int ch = m_channels;
        std::vector<double> p00(ch), p10(ch), p01(ch), p11(ch);
        for (int i = rows.begin(); i != rows.end(); ++i) {
            const Tap ty = tapAt(m_sy, i, m_src.rows);
            const double fy = ty.weight;
            T* out = m_dst.ptr<T>(i);
            for (int j = 0; j < m_dst.cols; ++j) {
                const Tap tx = tapAt(m_sx, j, m_src.cols);
                const double fx = tx.weight;
                smoothedAt(tx.first, ty.first, p00.data());
                smoothedAt(tx.second, ty.first, p10.data());
                smoothedAt(tx.first, ty.second, p01.data());
                smoothedAt(tx.second, ty.second, p11.data());
                for (int k = 0; k < ch; ++k) {
                    const double value = (1 - fx) * (1 - fy) * p00[k] + (1 - fx) * fy * p01[k]
                                         + fx * (1 - fy) * p10[k] + fx * fy * p11[k];
                    // Truncated, not rounded.
                    const int sample = static_cast<int>(static_cast<float>(value));
                    out[j * ch + k] = static_cast<T>(std::clamp(sample, 0, kMax));
                }
            }
        }
    }

private:
    static constexpr int kMax = std::numeric_limits<T>::max();

    // The 3x3 binomial smoothing centred on source pixel (x, y), mirrored at
    // the edges without repeating the edge pixel.
    void smoothedAt(int x, int y, double* out) const
    {
        const int ch = m_channels;
        const int xs[3] = {cv::borderInterpolate(x - 1, m_src.cols, cv::BORDER_REFLECT_101), x,
                           cv::borderInterpolate(x + 1, m_src.cols, cv::BORDER_REFLECT_101)};
        const T* rowPtr[3] = {m_src.ptr<T>(cv::borderInterpolate(y - 1, m_src.rows, cv::BORDER_REFLECT_101)),
                              m_src.ptr<T>(y),
                              m_src.ptr<T>(cv::borderInterpolate(y + 1, m_src.rows, cv::BORDER_REFLECT_101))};
        for (int k = 0; k < ch; ++k) {
            float sum = 0.f;
            for (int r = 0; r < 3; ++r) {
                float across = 0.f;
                for (int p = 0; p < 3; ++p)
                    across += kBinomial[p] * static_cast<float>(rowPtr[r][xs[p] * ch + k]);
                across = std::clamp(across, 0.f, static_cast<float>(kMax));
                sum += across * kBinomial[r];
            }
            out[k] = sum;
        }
    }

    const cv::Mat& m_src;
    cv::Mat& m_dst;
    float m_sx;
    float m_sy;
    int m_channels;
};

template <typename T>
void runPointwise(const cv::Mat& src, cv::Mat& dst, float sx, float sy)
{
    const PointwiseRows<T> body(src, dst, sx, sy);
    const tbb::blocked_range<int> rows(0, dst.rows);
    if (static_cast<long>(dst.rows) * dst.cols < kParallelMinSamples)
        body(rows);
    else
        kiv::parallelFor(rows, body);
}

} // namespace

int KivResampleAlg::ReductionKernelSize(float factor)
{
    if (!(factor > 1.f))
        return 3;
    const float scaled = factor * 3.f / 2.f;
    const int size = static_cast<int>(scaled);
    return size % 2 == 0 ? size + 1 : size;
}

cv::Size KivResampleAlg::FitSize(int width, int height)
{
    const int longest = std::max(width, height);
    if (longest <= kKivResampleMaxSize)
        return {std::max(width, 1), std::max(height, 1)};
    const double scale = static_cast<double>(kKivResampleMaxSize) / longest;
    auto fit = [scale](int side) {
        return std::clamp(static_cast<int>(std::lround(side * scale)), 1, kKivResampleMaxSize);
    };
    return {fit(width), fit(height)};
}

long KivResampleAlg::ResampleImage(KivImage& src, KivImage* dst, int width, int height, int method)
{
    // The image's own depth and matrix read inline: each call out of the
    // library costs as much as a check, and this runs on every resampling.
    const cv::Mat& in = static_cast<const KivImage&>(src).Mat();
    const int depth = in.depth();
    if (depth != KIV_IMAGE_8U && depth != KIV_IMAGE_16U)
        return KIV_RESAMPLE_BAD_DEPTH;
    if (noSamples(in))
        return KIV_RESAMPLE_EMPTY_IMAGE;
    if (width > kKivResampleMaxSize || width < 1)
        return KIV_RESAMPLE_BAD_WIDTH;
    if (height > kKivResampleMaxSize || height < 1)
        return KIV_RESAMPLE_BAD_HEIGHT;
    if (method < 0 || method > kWeightMethod)
        return KIV_RESAMPLE_BAD_METHOD;
    if (!dst)
        return KIV_RESAMPLE_INTERNAL;

    const cv::Size size(width, height);
    try {
        auto resampleInto = [&](cv::Mat& out) {
            if (method == kWeightMethod)
                WeightedResample(in, out, width, height);
            else
                resizeTo(in, out, size, kInterpolation[method]);
        };
        // A destination sharing the source's pixels gets a fresh buffer, so
        // the source is never read while it is being written. (A view that
        // is not continuous stops sharing when it is made continuous.)
        cv::Mat* out = dst == &src ? nullptr : &dst->Mat();
        if (!out || sharePixels(in, *out)) {
            cv::Mat fresh;
            resampleInto(fresh);
            out = &dst->Mat();
            *out = fresh;
        } else {
            resampleInto(*out);
        }
        if (out->rows != height || out->cols != width)
            return KIV_RESAMPLE_INTERNAL;
    } catch (...) {
        return KIV_RESAMPLE_INTERNAL;
    }
    return KIV_RESAMPLE_OK;
}

int KivResampleAlg::WeightedResample(const cv::Mat& src, cv::Mat& dst, int width, int height)
{
    const cv::Size size(width, height);
    if (width == src.cols && height == src.rows) {
        src.copyTo(dst);
        return 0;
    }
    const float sx = static_cast<float>(src.cols) / static_cast<float>(width);
    const float sy = static_cast<float>(src.rows) / static_cast<float>(height);
    const int kx = ReductionKernelSize(sx);
    const int ky = ReductionKernelSize(sy);
    if (sx < 1.f && sy < 1.f) {
        cv::resize(src, dst, size, 0, 0, cv::INTER_LINEAR);
        return 0;
    }
    if (kx >= kOwnPathKernel && ky >= kOwnPathKernel)
        return SeparableGaussianResample(src, dst, width, height);
    cv::Mat blurred;
    cv::GaussianBlur(src, blurred, cv::Size(kx, ky), 0, 0, cv::BORDER_REFLECT_101);
    cv::resize(blurred, dst, size, 0, 0, cv::INTER_LINEAR);
    return 0;
}

int KivResampleAlg::SeparableGaussianResample(const cv::Mat& src, cv::Mat& dst, int width, int height)
{
    const float sx = static_cast<float>(src.cols) / static_cast<float>(width);
    const float sy = static_cast<float>(src.rows) / static_cast<float>(height);
    dst.create(height, width, src.type());
    switch (src.depth()) {
    case CV_8U:
        runPointwise<uchar>(src, dst, sx, sy);
        break;
    case CV_16U:
        runPointwise<ushort>(src, dst, sx, sy);
        break;
    default:
        CV_Error(cv::Error::StsUnsupportedFormat, "8-bit or 16-bit samples expected");
    }
    return 0;
}

} // namespace KIVNS
