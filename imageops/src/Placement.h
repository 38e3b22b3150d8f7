#pragma once

#include <opencv2/core/mat.hpp>

namespace kivops {

// Where a second image lands on a first one: the rectangle `target` of the
// first image meets the rectangle `source` of the (possibly turned) second
// image; both have one size, which may be empty.
struct Placement {
    cv::Rect target;
    cv::Rect source;
};

// The first checks of a placement, on the two images' matrices: a depth of
// the first other than 8 or 16 bits, depths that differ, an empty image.
long checkPlacedPair(const cv::Mat& first, const cv::Mat& second);
// The position must lie on the first image (11200001), the angle within
// 0 to 360 degrees (11200002); neither may be NaN.
long checkPlacement(double x, double y, double angle, cv::Size first);

// Angle 0: the second image's top-left pixel on (trunc x, trunc y), clipped
// at the first image's right and bottom edges. pos lies inside `first`.
Placement straightPlacement(cv::Size first, cv::Size second, double x, double y);

// The second image turned by `angle` degrees counter-clockwise on screen,
// its turned top-left corner moved onto pos.
struct TurnedImage {
    cv::Mat image;    // the turned second image, `fill` where it has no samples
    cv::Mat coverage; // 8-bit: not 0 where the second image contributes (only when asked for)
    Placement placement;
};

void turnImage(const cv::Mat& second, double angle, double x, double y, cv::Size first, const cv::Scalar& fill,
               bool withCoverage, TurnedImage& turned);

} // namespace kivops
