/*
 * Supplies SplineSurface with a point evaluation that uses no weights; init has to store the net
 * and the knots first.
 */
#pragma once

#include "SplineSurface.h"

namespace kiv3dio {

// A non-rational tensor-product B-spline surface.
class BSplineSurface : public SplineSurface {
public:
    void init(const cv::Mat& net, int nv, int pv, int nu, int pu, const std::vector<std::vector<float>>& rowKnots,
              const std::vector<std::vector<float>>& columnKnots);

protected:
    KIVNS::KivVector3d point(double u, double v, bool checked) const override;
};

} // namespace kiv3dio
