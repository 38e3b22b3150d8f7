/*
 * Computes a surface point as the sum of the control points, each weighted by its basis values in
 * u and v.
 */
#include "BSplineSurface.h"

#include <cmath>

using namespace KIVNS;

namespace kiv3dio {

void BSplineSurface::init(const cv::Mat& m, int nv_, int pv_, int nu_, int pu_,
                          const std::vector<std::vector<float>>& givenRows,
                          const std::vector<std::vector<float>>& givenColumns)
{
    // The pairs swap places here: init takes v before u, keepNet u before v.
    keepNet(m, nu_, pu_, nv_, pv_);
    setKnots(givenRows, givenColumns);
}

KivVector3d BSplineSurface::point(double u, double v, bool checked) const
{
    KivVector3d sum(0, 0, 0);
    for (int i = 0; i <= nv; ++i) {
        for (int j = 0; j <= nu; ++j) {
            // Each net row has its own knots for u, each column its own for v.
            const double b = basis(u, j, pu, rowKnots[size_t(i)]) * basis(v, i, pv, columnKnots[size_t(j)]);
            sum += control(i, j) * static_cast<float>(b);
            if (checked && (!sum.IsValid() || std::fabs(sum.x) > 10000.0f || std::fabs(sum.y) > 10000.0f
                            || std::fabs(sum.z) > 10000.0f))
                sum = KivVector3d(0, 0, 0);
        }
    }
    return sum;
}

} // namespace kiv3dio
