#pragma once

#include <opencv2/core/mat.hpp>
#include <tbb/blocked_range.h>

namespace tbbup {

// Relation index: 0 equal, 1 greater, 2 greater or equal, 3 less,
// 4 less or equal, 5 not equal (20 .. 25 in the same order compare with a
// value). Where the relation holds the destination gets the marker (0 when
// `zeroMarker` is set, 255 otherwise); elsewhere the sample of a.

// Two images over the block rows 0 .. rows - 1, columns 0 .. cols - 1.
void launchCompare(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b, int relation, int cols, int rows, bool zeroMarker);
// One image and a value over all of the image; the value lies within the
// depth's range, so comparing it as a sample gives what comparing integers gives.
void launchCompareValue(cv::Mat* dst, const cv::Mat& a, int relation, int rows, int value, bool zeroMarker);

} // namespace tbbup
