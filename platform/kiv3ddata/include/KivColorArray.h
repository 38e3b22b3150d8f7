#pragma once

#include "KivExport.h"

#include <opencv2/core/mat.hpp>

namespace KIVNS {

// Colours of points, vertices or triangles: a pixel matrix with 8-bit
// channels, one pixel per element in element order (normally one row with
// one column per element). The channel order is the one the producer chose.
// Copies are deep.
class KIV_EXPORT KivColorArray {
public:
    KivColorArray() = default;
    KivColorArray(const KivColorArray& other);
    KivColorArray& operator=(const KivColorArray& other);
    KivColorArray(KivColorArray&& other) noexcept = default;
    KivColorArray& operator=(KivColorArray&& other) noexcept = default;
    ~KivColorArray() = default;

    // Number of colours: rows times columns of the pixel matrix.
    int Length() const;
    int Channels() const;
    void Clear();
    // Makes a zero-filled matrix of rows x cols pixels with 1 to 4 8-bit
    // channels. Other arguments change nothing and return false.
    bool SetSize(int rows, int cols, int channels);

    // The pixel matrix itself; readers fill it in place.
    cv::Mat& Mat() { return m_pixels; }
    const cv::Mat& Mat() const { return m_pixels; }

private:
    cv::Mat m_pixels;
};

} // namespace KIVNS

using KIVNS::KivColorArray;
