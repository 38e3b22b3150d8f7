#pragma once

// A scan of 480 by 640 points on a grid of cells `cellAcross` by
// `cellDown`, whose column `originCol` and row `originRow` lie at 0 (outside
// the image, for far points): each point moved by up to `noise` of a cell
// along both axes, a fraction `holes` of them holes with coordinates within
// `hole` of 0, drawn from `rng` point by point.
#include <opencv2/core.hpp>

namespace fiotest {

struct NoisyHoleScan {
    static constexpr int kRows = 480, kCols = 640;
    cv::Mat points;
    // 1 where a point was measured, 0 at a hole.
    cv::Mat measured;

    NoisyHoleScan(cv::RNG rng, double cellAcross, double cellDown, double hole, double holes, double noise,
                  double originCol, double originRow)
        : points(kRows, kCols, CV_32FC3), measured(kRows, kCols, CV_8U, cv::Scalar(1))
    {
        for (int r = 0; r < kRows; ++r)
            for (int col = 0; col < kCols; ++col) {
                cv::Vec3f& p = points.at<cv::Vec3f>(r, col);
                if (rng.uniform(0.0, 1.0) < holes) {
                    measured.at<uchar>(r, col) = 0;
                    for (int k = 0; k < 3; ++k)
                        p[k] = static_cast<float>(rng.uniform(-hole, hole));
                    continue;
                }
                const double nx = rng.uniform(-noise, noise), ny = rng.uniform(-noise, noise);
                p = cv::Vec3f(static_cast<float>((col - originCol + nx) * cellAcross),
                              static_cast<float>((r - originRow + ny) * cellDown),
                              5.0f + 0.01f * float(r) + 0.001f * float(col));
            }
    }
};

} // namespace fiotest
