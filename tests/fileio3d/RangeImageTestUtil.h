#pragma once

#include "FileIoTestUtil.h"

namespace rangetest {

using namespace KIVNS;

// A range image with distinct samples and one missing sample at (1, 2).
inline KivRangeImage makeImage(int depth, int rows = 3, int cols = 4)
{
    KivRangeImage img;
    cv::Mat m(rows, cols, CV_64F);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m.at<double>(r, c) = 10 + r * cols + c;
    m.convertTo(img.Mat(), depth);
    fiotest::markMissing(img.Mat(), 1, 2);
    img.SetInfo(0.5, 2.0, 0.25, 1.0, 0.125, 3.0);
    return img;
}

} // namespace rangetest
