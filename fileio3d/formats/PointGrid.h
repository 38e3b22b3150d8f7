#pragma once

#include "FormatTable.h"
#include "PointGridFinder.h"

#include <opencv2/core/mat.hpp>

#include <cmath>
#include <functional>

namespace kiv3dio {

// The significant bits of a float.
constexpr int kFloatBits = 24;

// Range images stored as one x, y, z float point per grid position (TIFF,
// JPEG XR). A missing sample is stored as the point (0, 0, 0); a height of
// 0 measured at the origin's point as (0, 0, -0).

// Whether a stored point is a missing sample: (0, 0, 0) with a z that is
// not -0, or a z that is not finite.
inline bool missingPoint(const float* p)
{
    return !std::isfinite(p[2]) || (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f && !std::signbit(p[2]));
}

// The points of a range image, `channels` floats each (3 or 4): x, y, z and,
// with four, `fourth`. Points already of that size and type are filled in
// place. False for a source that is not one channel of the seven sample
// depths. samples may be a band of rows of the image that starts at row
// firstRow.
bool pointsOfRange(const cv::Mat& samples, const RangeHeader& header, int channels, float fourth, cv::Mat& points,
                   int firstRow = 0);

// The heights of `rows` continuous rows of `cols` such points (3 or 4
// floats each) into z, -FLT_MAX for a missing point.
void heightsOfRows(const float* points, int channels, int cols, int rows, float* z);

// Whether the points of these samples under this calibration are floats
// the readers can place: finite offsets, X and Y resolutions above 0 and
// no larger than the readers take, coordinates that are normal floats
// (or 0), and heights within the floats' range.
bool pointGridFits(const cv::Mat& samples, const RangeHeader& header);

// The heights of an image of points held whole (rows x cols, 3 or 4 floats
// each) and the X and Y resolutions and offsets of their grid, points off
// the grid and holes missing; false when they lie on no grid. bits as the
// finder takes them.
bool heightsOnGrid(const cv::Mat& points, int bits, RangeHeader& header, cv::Mat& heights);

// The significant bits of the coordinates and heights of such points: 24
// for most floats, fewer for the values a coarser coding (JPEG XR's) gives
// back.
int significantBitsOf(const cv::Mat& points);

// Whether a file of these points loads back with the grid of header: the
// grid found from them (by the rows that band(first, count) makes, in
// order, of `channels` floats each) has each end of each axis within half a
// cell of the image's own, and every point that is not missing lies within
// half a cell of its place on it, not where holes are written.
// A null band stops with false.
bool gridLoadsBack(int rows, int cols, int channels, const std::function<const float*(int, int)>& band,
                   const RangeHeader& header);

// Whether found places each end of an axis of count positions within half a
// cell of the positions of want; an axis of one position shows no step and
// keeps its coordinate.
bool gridEndsAgree(int cols, int rows, const RangeHeader& want, const RangeHeader& found);

} // namespace kiv3dio
