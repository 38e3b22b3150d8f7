#pragma once

#include "KivExport.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <vector>

// Contours of the shapes in an 8-bit picture, with their nesting.
class KIV_EXPORT KivRLC {
public:
    static constexpr long kBadImage = 10400001;    // empty, or not 8-bit single-channel
    static constexpr long kNoOutput = 10400002;    // points, starts or nesting missing
    static constexpr long kBadArgument = 10400003; // step below 1
    static constexpr long kTooMany = 10400004;     // more contours or points than allowed

    // Shapes are the 8-connected sets of samples at or above `foreground`;
    // holes are the 4-connected background areas they enclose.
    //
    // points: every contour's points, one contour after the other.
    // starts: the index of each contour's first point, then one more index
    //   that ends the last contour (so there are contours + 1 of them).
    // nesting: four ints per contour: next at the same level, previous,
    //   first child, parent (-1 for none). Contour 0 is an outer contour and
    //   outer contours are chained by their next entries; a shape's holes
    //   are its children, a shape inside a hole is that hole's child.
    // areas, boxes, holeFlags (each may be null): enclosed area, bounding
    //   box, and 1 for a hole / 0 for a shape, per contour.
    // withHoles: false keeps the outer contours only.
    // maxContours, maxPoints: limits (-1: none) beyond which the search fails
    //   with kTooMany.
    // step: every step-th point of a contour is kept (1: all of them).
    // allPoints: true gives every border pixel, false only the corners of
    //   straight stretches. Contour points are shape pixels, hole borders
    //   included, so a filled contour covers its own border.
    // Returns 0 or one of the codes above; outputs are written only on success.
    static long FindContours(const cv::Mat& image, unsigned char foreground, std::vector<cv::Point>* points,
                             std::vector<int>* starts, std::vector<int>* nesting, std::vector<double>* areas,
                             std::vector<cv::Rect>* boxes, std::vector<int>* holeFlags, bool withHoles,
                             int maxContours, int maxPoints, int step, bool allPoints);
};
