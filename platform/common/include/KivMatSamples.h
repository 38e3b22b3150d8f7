#pragma once

#include "KivExport.h"

#include <opencv2/core/mat.hpp>

namespace KIVNS {

// cv::Mat::empty() without its out-of-line call, for the two-dimensional
// matrices images hold: image accessors and every operation's checks run it
// on each call.
inline bool noSamples(const cv::Mat& m)
{
    return m.dims <= 2 ? !m.data || m.rows == 0 || m.cols == 0 : m.empty();
}

} // namespace KIVNS
