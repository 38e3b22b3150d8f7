#pragma once

#include "FormatTable.h"

#include <opencv2/core/mat.hpp>

namespace kiv3dio {

// Range images stored as one x, y, z float point per grid position (TIFF,
// JPEG XR). A missing sample is stored as the point (0, 0, 0).

// The points of a range image, `channels` floats each (3 or 4): x, y, z and,
// with four, `fourth`. Points already of that size and type are filled in
// place. False for a source that is not one channel of the seven sample
// depths. samples may be a band of rows of the image that starts at row
// firstRow.
bool pointsOfRange(const cv::Mat& samples, const RangeHeader& header, int channels, float fourth, cv::Mat& points,
                   int firstRow = 0);

// The heights of such points (3 or 4 floats each): a point at the origin or
// with a height that is not finite is a missing sample (-FLT_MAX).
cv::Mat heightsOfPoints(const cv::Mat& points);

// The X and Y resolution and offset of the grid such points lie on, taken
// from the first neighbours with positive coordinates; 0 where none are.
// False when a resolution lies outside 0 to 1000.
bool gridOfPoints(const cv::Mat& points, RangeHeader& header);

} // namespace kiv3dio
