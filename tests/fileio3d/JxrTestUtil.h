#pragma once

// What the tests of JPEG XR range images share.
#include "FileIoTestUtil.h"
#include "JxrCodec.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace jxrtest {

using namespace KIVNS;

// A 5 x 7 range image of the given depth: distinct samples, missing ones at
// (1, 2) and (4, 6), X and Y offsets that put the grid's origin inside it.
// Every stored coordinate and height has few significant bits, so the
// codec's float mapping keeps it exactly.
inline KivRangeImage makeGridImage(int depth)
{
    KivRangeImage img;
    cv::Mat m(5, 7, CV_64F);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            m.at<double>(r, c) = 10 + r * m.cols + c;
    m.convertTo(img.Mat(), depth);
    fiotest::markMissing(img.Mat(), 1, 2);
    fiotest::markMissing(img.Mat(), 4, 6);
    // Z resolution, Z offset, X resolution, X offset, Y resolution, Y offset.
    img.SetInfo(0.5, 4.0, 0.5, 1.5, 0.25, -2.0);
    return img;
}

inline float expectedHeight(int r, int c)
{
    return static_cast<float>((10 + r * 7 + c - 4.0) * 0.5);
}

inline bool sameBits(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    for (int r = 0; r < a.rows; ++r) {
        if (std::memcmp(a.ptr(r), b.ptr(r), a.cols * a.elemSize()) != 0)
            return false;
    }
    return true;
}

inline std::string encoded(const cv::Mat& pixels, int kind)
{
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(kiv3dio::encodeJxr(bytes, pixels.cols, pixels.rows, kind, pixels.data));
    return std::string(bytes.begin(), bytes.end());
}

} // namespace jxrtest
