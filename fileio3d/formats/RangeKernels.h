#pragma once

#include <opencv2/core/mat.hpp>

#include <limits>
#include <type_traits>

namespace kiv3dio {

// Whether a sample equals the missing-sample marker of its depth: the lowest
// value of the signed depths and of float and double, 0 for the unsigned
// ones. NaN is not a marker.
template <typename T>
inline bool isInvalidSample(T v)
{
    if constexpr (std::is_unsigned_v<T>)
        return v == 0;
    else
        return v == std::numeric_limits<T>::lowest();
}

// Heights of the CSV writer: (v - offset) * scale in double, stored as
// float; a missing sample becomes -FLT_MAX. dst is made a float matrix of
// src's size; a dst of that size and type other than src is written in
// place. A source of more than one channel or another depth gives false.
bool transTypeAlgCSV(const cv::Mat& src, cv::Mat& dst, double offset, double scale);

// Heights of the MRI writer: (v - offset) * scale in double; a missing
// sample becomes -DBL_MAX.
bool transTypeAlgMRI(const cv::Mat& src, cv::Mat& dst, double offset, double scale);

// Heights of the TIFF and JPEG XR writers: (v - offset) * scale in double,
// stored as float, so that a double sample near a large offset keeps its
// height; a missing sample becomes +infinity.
bool transTypeAlg_TIF(const cv::Mat& src, cv::Mat& dst, double offset, double scale);

} // namespace kiv3dio
