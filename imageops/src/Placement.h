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
