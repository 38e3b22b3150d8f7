#pragma once

#include <opencv2/core/mat.hpp>

namespace tbbup {

// dst = src converted to dst's depth without scaling, as cv::Mat::convertTo
// does it, for the two depth changes of the display road: 16 to 8 bits
// (saturated at 255) and 8 to 16 bits. Both matrices have one size and
// channel count. Returns false, touching nothing, for any other pair of depths.
bool convertDepthExact(const cv::Mat& src, cv::Mat& dst);

} // namespace tbbup
