#pragma once

#include <opencv2/core/mat.hpp>

namespace kiv3dio {

// Checks a range-image writer makes before it opens its file: a
// calibration that turns the samples into numbers the file cannot hold
// would otherwise save without error and load back as something else.

// The lowest and highest height (v - offset) * scale, in double, of the
// valid samples v that lie within +-limit (larger ones cannot be stored
// whatever the calibration). False when there is no such sample, or for a
// source that is not one channel of the seven sample depths.
bool heightRange(const cv::Mat& samples, double offset, double scale, double limit, double& low, double& high);

// Whether offset and scale are finite and every height heightRange
// considers lies within +-limit.
bool heightsFit(const cv::Mat& samples, double offset, double scale, double limit);

// Whether the coordinates (i - offset) * resolution of i = 0 .. count - 1
// are all finite floats.
bool coordinatesFitFloat(int count, double offset, double resolution);

} // namespace kiv3dio
