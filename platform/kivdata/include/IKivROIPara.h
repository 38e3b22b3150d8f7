#pragma once

#include "KivExport.h"

#include <opencv2/core/mat.hpp>

namespace KIVNS {

// Sample conversions for code that prepares images for region work.
class KIV_EXPORT IKivROIPara {
public:
    // Conversion code of ImageDataCovert.
    enum ConvertCode : int {
        // To 8-bit unsigned samples, channels kept: 16-bit samples are
        // divided by 257 (the full range maps onto 0..255), every other
        // depth is rounded and saturated.
        ToEightBit = 0,
    };

    // Converts `source` into `*destination`, which may be `source` itself.
    // False (destination untouched) for an empty source, a null destination
    // or an unknown code.
    bool ImageDataCovert(cv::Mat& source, cv::Mat* destination, int code);
};

} // namespace KIVNS

using KIVNS::IKivROIPara;
