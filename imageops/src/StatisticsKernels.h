#pragma once

#include <opencv2/core/mat.hpp>

#include <vector>

namespace tbbup {

// Per-sample forms of the statistics with a constant.
enum ConstStatistic : int { kStatMax = 0, kStatMin = 1, kStatAverage = 2, kStatDifference = 3 };

// dst = max(s, c), min(s, c), (s + c) / 2 rounded halves to even, or |s - c|,
// over rows of src (8 or 16 bits); dst has src's size and type.
void launchConstStatistic(cv::Mat* dst, const cv::Mat& src, int op, unsigned constant);

// The per-sample mean of the images (one size and type), summed in single
// precision, less the largest and/or smallest value when asked, scaled by
// 1 / divisor in single precision and rounded halves to even.
void launchAverage(cv::Mat* dst, const std::vector<cv::Mat>& images, bool dropMin, bool dropMax, int divisor);

} // namespace tbbup
