#pragma once

#include <opencv2/core/mat.hpp>

namespace kiv3dio {

// Checks a range-image writer makes before it opens its file: a
// calibration that turns the samples into numbers the file cannot hold
// would otherwise save without error and load back as something else.

// What a file keeps its heights in.
enum class HeightStore { Floats, Doubles };

// The lowest and highest height (v - offset) * scale, in double, of the
// samples v that carry one: neither the missing marker of their depth nor
// an infinity or NaN, which every file stores as missing. False when there
// is no such sample, or for a source that is not one channel of the seven
// sample depths.
bool heightRange(const cv::Mat& samples, double offset, double scale, double& low, double& high);

// Whether offset and scale are finite and every height heightRange
// considers stays a finite number in the store, other than its lowest one,
// which the files and the loaded image take for a missing sample.
bool heightsFit(const cv::Mat& samples, double offset, double scale, HeightStore store);

// Whether the samples that carry a height (as heightRange takes them) lie
// in two rows or more and in two columns or more; in an image of one row
// or one column, one height spans that axis.
bool heightsSpanRowsAndColumns(const cv::Mat& samples);

// Whether the coordinates (i - offset) * resolution of i = 0 .. count - 1
// are all finite floats.
bool coordinatesFitFloat(int count, double offset, double resolution);

} // namespace kiv3dio
