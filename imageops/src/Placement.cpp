/*
 * Computes which rectangle of a first image meets which rectangle of a second one, with the second
 * either upright or turned. The check functions come first: the placement code casts positions to
 * int and relies on them lying inside the first image. straightPlacement only clips, while
 * turnImage warps the second image into its bounding box, finds where that box lands and clips
 * each axis through placeAxis. Both end in two rectangles of equal size.
 */
#include "Placement.h"

#include "ImageOpStatus.h"
#include "MatUtil.h"

#include <opencv2/core/types.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace kivops {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One axis of the turned placement: `low` is the smallest moved corner
// coordinate, `extent` the turned image's size, `limit` the first image's.
void placeAxis(float low, int extent, int limit, int& target, int& source, int& length)
{
    int available = 0;
    if (low < 0.0f) {
        target = 0;
        // Limiting `low` to -extent keeps `available` from going negative. With low = -3.5, extent
        // = 10 and limit = 5, `available` is 6, `source` 3 and `target` 0; the limit then cuts the
        // length to 5.
        low = std::max(low, static_cast<float>(-extent));
        available = static_cast<int>(static_cast<float>(extent) + low);
        source = static_cast<int>(-low);
    } else {
        target = static_cast<int>(low);
        available = extent;
        source = 0;
    }
    length = available;
    if (available + target > limit)
        length = limit - target;
    // A target beyond the limit gives a negative length, which becomes 0 here; the other bound
    // keeps the source rectangle inside the turned image.
    length = std::max(0, std::min(length, extent - source));
}

} // namespace

long checkPlacedPair(const cv::Mat& first, const cv::Mat& second)
{
    if (!isSampleDepth(first.depth()))
        return kBadDepth;
    if (second.depth() != first.depth())
        return kDepthMismatch;
    if (noSamples(first) || noSamples(second))
        return kEmptyImage;
    return kOk;
}

long checkPlacement(double x, double y, double angle, cv::Size first)
{
    // Written as a negated conjunction because comparisons with NaN are false, so NaN is refused
    // as well.
    if (!(x >= 0.0 && x < first.width && y >= 0.0 && y < first.height))
        return kArgument1;
    if (!(angle >= 0.0 && angle <= 360.0))
        return kArgument2;
    return kOk;
}

Placement straightPlacement(cv::Size first, cv::Size second, double x, double y)
{
    const int px = static_cast<int>(x);
    const int py = static_cast<int>(y);
    int w = second.width;
    int h = second.height;
    // For a first width of 100, x = 90.7 and a second width of 20, px is 90 and w shrinks to 10.
    if (px + w > first.width)
        w = first.width - px;
    if (py + h > first.height)
        h = first.height - py;
    w = std::max(0, w);
    h = std::max(0, h);
    return Placement{cv::Rect(px, py, w, h), cv::Rect(0, 0, w, h)};
}

void turnImage(const cv::Mat& second, double angle, double x, double y, cv::Size first, const cv::Scalar& fill,
               bool withCoverage, TurnedImage& turned)
{
    const int W = second.cols;
    const int H = second.rows;
    const double theta = angle * kPi / 180.0;
    const float c = static_cast<float>(std::cos(theta));
    const float s = static_cast<float>(std::sin(theta));

    // The bounds start at 0 because the corner (0, 0) maps to itself, which is why only three
    // corners are listed. At 90 degrees a 4 by 3 image gives x from 0 to 2 and y from -3 to 0, so
    // the box is 3 by 4.
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    const float corners[3][2] = {{0.0f, static_cast<float>(H - 1)},
                                 {static_cast<float>(W - 1), 0.0f},
                                 {static_cast<float>(W - 1), static_cast<float>(H - 1)}};
    for (const auto& p : corners) {
        const int tx = static_cast<int>(p[0] * c + p[1] * s);
        const int ty = static_cast<int>(p[1] * c - p[0] * s);
        minX = std::min(minX, tx);
        maxX = std::max(maxX, tx);
        minY = std::min(minY, ty);
        maxY = std::max(maxY, ty);
    }
    const cv::Size box(maxX - minX + 1, maxY - minY + 1);
    // The translation by -minX and -minY moves the bounding box to start at (0, 0), so no turned
    // corner falls at negative coordinates by more than the truncation.
    const cv::Matx23f map(c, s, static_cast<float>(-minX), -s, c, static_cast<float>(-minY));
    cv::warpAffine(second, turned.image, map, box, cv::INTER_LINEAR, cv::BORDER_CONSTANT, fill);
    // A white image under the same map marks the contributing pixels, which the warped image
    // cannot show because real samples may equal `fill`.
    if (withCoverage) {
        const cv::Mat whole(second.size(), CV_8UC1, cv::Scalar(255));
        cv::warpAffine(whole, turned.coverage, map, box, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    } else {
        turned.coverage.release();
    }

    cv::Point2f pts[4];
    // RotatedRect turns clockwise on screen for positive angles, hence 360 - angle. The halved
    // centre need not be exact, since only offsets from pts[1], the turned top-left corner, are
    // used.
    cv::RotatedRect(cv::Point2f(static_cast<float>(W / 2), static_cast<float>(H / 2)),
                    cv::Size2f(static_cast<float>(W), static_cast<float>(H)), static_cast<float>(360.0 - angle))
        .points(pts);
    const float dx = static_cast<float>(x - static_cast<double>(pts[1].x));
    const float dy = static_cast<float>(y - static_cast<double>(pts[1].y));
    float mx = pts[0].x + dx;
    float my = pts[0].y + dy;
    for (int i = 1; i < 4; ++i) {
        mx = std::min(mx, pts[i].x + dx);
        my = std::min(my, pts[i].y + dy);
    }

    Placement& p = turned.placement;
    int tx = 0, sx = 0, w = 0, ty = 0, sy = 0, h = 0;
    placeAxis(mx, turned.image.cols, first.width, tx, sx, w);
    placeAxis(my, turned.image.rows, first.height, ty, sy, h);
    p.target = cv::Rect(tx, ty, w, h);
    p.source = cv::Rect(sx, sy, w, h);
}

} // namespace kivops
