#pragma once

#include "KivROI.h"

#include <opencv2/core/mat.hpp>

namespace KIVNS {

// Renders a region of interest as a mask over an image of a given size.
class RegionMask {
public:
    // mask: 8-bit, one channel, `size`; 255 on region pixels, 0 elsewhere.
    // box: bounding rectangle of the region pixels (empty when none).
    // Returns 0 or a status of KivROIDataConvert.
    static long render(const KivROI& roi, cv::Size size, cv::Mat& mask, cv::Rect& box);
};

} // namespace KIVNS
