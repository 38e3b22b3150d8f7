#pragma once

#include <opencv2/core/mat.hpp>

namespace KIVNS {
class KivImage;
}

namespace KIVNS {

// Status codes of the resampling library.
enum KivResampleStatus : long {
    KIV_RESAMPLE_OK = 0,
    KIV_RESAMPLE_EMPTY_IMAGE = 11000001,
    KIV_RESAMPLE_BAD_DEPTH = 11000009,
    KIV_RESAMPLE_BAD_WIDTH = 11200001,
    KIV_RESAMPLE_BAD_HEIGHT = 11200002,
    KIV_RESAMPLE_BAD_METHOD = 11200003,
    KIV_RESAMPLE_INTERNAL = 20209100,
};

// Largest width or height a resampling accepts.
constexpr int kKivResampleMaxSize = 40000;

// The resampling algorithms. Holds no data: callers make one per call.
class KivResampleAlg {
public:
    // Checks the arguments in a fixed order (depth, emptiness, width, height,
    // method), then resamples src into *dst. dst may be &src, or share its
    // pixels: the result then goes to a fresh buffer, never over the source.
    long ResampleImage(KivImage& src, KivImage* dst, int width, int height, int method);

    // Gaussian-weighted reduction. src is only read; dst must not share its
    // pixels. Keeps depth and channel count.
    int WeightedResample(const cv::Mat& src, cv::Mat& dst, int width, int height);

    // Odd smoothing window for a reduction factor (3 for factors up to 1).
    static int ReductionKernelSize(float factor);

    // A positive size brought within 1..40000, keeping its side ratio.
    static cv::Size FitSize(int width, int height);

private:
    // Reductions of 60 times or more in both axes: each output sample blends
    // four 3x3-binomial-smoothed source samples, so the image is never
    // blurred as a whole with a window of 91 taps or more.
    int SeparableGaussianResample(const cv::Mat& src, cv::Mat& dst, int width, int height);
};

} // namespace KIVNS
