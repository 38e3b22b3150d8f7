/*
 * Evaluates a rational spline surface as a weighted average of its control points. Setup checks
 * and copies the weights and passes the net and knots to inherited helpers; evaluation then
 * combines all three.
 */
#include "NurbsSurface.h"

#include <cmath>

using namespace KIVNS;

namespace kiv3dio {

void NurbsSurface::init(const cv::Mat& m, const std::vector<std::vector<float>>& weights, int nu_, int pu_, int nv_,
                        int pv_, const std::vector<std::vector<float>>& givenRows,
                        const std::vector<std::vector<float>>& givenColumns)
{
    if (m.type() != CV_32FC3)
        throw " Mat type is mismatch! ";
    // Both nu_ and nv_ are highest indices, not counts: nu_ = 3 needs at least four weights per
    // row, and extras are dropped.
    if (nu_ < 0 || nv_ < 0 || weights.size() < size_t(nv_) + 1)
        throw " Mat size is mismatch! ";
    for (int i = 0; i <= nv_; ++i)
        if (weights[size_t(i)].size() < size_t(nu_) + 1)
            throw " Mat size is mismatch! ";
    keepNet(m, nu_, pu_, nv_, pv_);
    m_weights.assign(size_t(nv) + 1, {});
    for (int i = 0; i <= nv; ++i)
        m_weights[size_t(i)].assign(weights[size_t(i)].begin(), weights[size_t(i)].begin() + nu + 1);
    setKnots(givenRows, givenColumns);
}

KivVector3d NurbsSurface::point(double u, double v, bool) const
{
    KivVector3d sum(0, 0, 0);
    double weight = 0.0;
    for (int i = 0; i <= nv; ++i) {
        for (int j = 0; j <= nu; ++j) {
            const double b = m_weights[size_t(i)][size_t(j)] * basis(u, j, pu, rowKnots[size_t(i)])
                           * basis(v, i, pv, columnKnots[size_t(j)]);
            sum += control(i, j) * static_cast<float>(b);
            weight += b;
        }
    }
    // Dividing by the summed weights cancels a common scale, so doubling every weight leaves the
    // point where it was.
    return sum * static_cast<float>(1.0 / weight);
}

} // namespace kiv3dio
