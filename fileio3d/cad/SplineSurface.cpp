/*
 * Holds what a tensor-product spline surface needs apart from the evaluation of a point: the
 * control net, the knots of its grid lines, the basis functions and the sampling loops. keepNet
 * has to run first, since the counts and degrees it stores size the knot lists and bound the loops
 * here. setKnots then fills the knots, and sample asks the derived class's point for each
 * position.
 */
#include "SplineSurface.h"

#include <cmath>

using namespace KIVNS;

namespace kiv3dio {

void SplineSurface::keepNet(const cv::Mat& m, int nu_, int pu_, int nv_, int pv_)
{
    // Both tests come before the first assignment, so a refused net leaves the object as it was.
    // control relies on them, as it reads three floats without a check of its own.
    if (m.type() != CV_32FC3)
        throw " Mat type is mismatch! ";
    if (nu_ < 0 || nv_ < 0 || pu_ < 0 || pv_ < 0 || m.rows != nv_ + 1 || m.cols != nu_ + 1)
        throw " Mat size is mismatch! ";
    net = m;
    nu = nu_;
    pu = pu_;
    nv = nv_;
    pv = pv_;
    // A line of n + 1 control points with degree p takes n + p + 2 knots: 4 points (nu = 3) of
    // degree 2 give 7.
    rowKnots.assign(size_t(nv) + 1, std::vector<float>(size_t(nu) + size_t(pu) + 2, 0.0f));
    columnKnots.assign(size_t(nu) + 1, std::vector<float>(size_t(nv) + size_t(pv) + 2, 0.0f));
}

KivVector3d SplineSurface::control(int i, int j) const
{
    const cv::Vec3f& p = net.at<cv::Vec3f>(i, j);
    return KivVector3d(p[0], p[1], p[2]);
}

void SplineSurface::setKnots(const std::vector<std::vector<float>>& givenRows,
                             const std::vector<std::vector<float>>& givenColumns)
{
    if (!givenRows.empty() && !givenColumns.empty()) {
        // One vector per grid line; lines the caller left out have no knots
        // and so no weight.
        rowKnots = givenRows;
        columnKnots = givenColumns;
        rowKnots.resize(size_t(nv) + 1);
        columnKnots.resize(size_t(nu) + 1);
        return;
    }
    // Column j runs down the nv + 1 rows, so its knots come from nv and pv; rows use nu and pu.
    for (int j = 0; j <= nu; ++j)
        generateKnots(columnKnots[size_t(j)], j, nv, pv, false);
    for (int i = 0; i <= nv; ++i)
        generateKnots(rowKnots[size_t(i)], i, nu, pu, true);
}

void SplineSurface::generateKnots(std::vector<float>& knots, int a, int n, int p, bool alongRow) const
{
    knots.assign(size_t(n) + size_t(p) + 2, 0.0f);
    // With n = 3 and p = 2, knots 0 to 2 stay 0, knots 4 to 6 become 1, and knot 3 alone is left
    // for the last loop. Four evenly spaced points give it 0.5.
    for (int i = n + 1; i <= n + p + 1; ++i)
        knots[size_t(i)] = 1.0f;
    // d(k): squared chord in x and y between neighbouring control points.
    std::vector<double> d(size_t(n) + 1, 0.0);
    for (int k = 1; k <= n; ++k) {
        const KivVector3d p0 = alongRow ? control(a, k - 1) : control(k - 1, a);
        const KivVector3d p1 = alongRow ? control(a, k) : control(k, a);
        const double dx = double(p1.x) - p0.x, dy = double(p1.y) - p0.y;
        d[size_t(k)] = dx * dx + dy * dy;
    }
    const auto window = [&](int c) {
        double w = 0.0;
        for (int k = c; k < c + p && k <= n; ++k)
            w += d[size_t(k)];
        return w;
    };
    double total = 0.0;
    for (int c = 1; c <= n + 1 - p; ++c)
        total += window(c);
    double sum = 0.0;
    for (int i = p + 1; i <= n; ++i) {
        sum += window(i - p);
        knots[size_t(i)] = static_cast<float>(sum / total);
    }
}

double SplineSurface::basis(double u, int j, int p, const std::vector<float>& t)
{
    const auto knot = [&t](int i, double& v) {
        if (i < 0 || size_t(i) >= t.size())
            return false;
        v = t[size_t(i)];
        return true;
    };
    double tj = 0, tj1 = 0, tjp = 0, tjp1 = 0;
    if (p < 0)
        return 0.0;
    if (p == 0)
        return knot(j, tj) && knot(j + 1, tj1) && tj <= u && u < tj1 ? 1.0 : 0.0;
    if (!knot(j, tj) || !knot(j + p + 1, tjp1) || u < tj || u > tjp1)
        return 0.0;
    // For p of 1 or more these indexes lie between the two just found valid, so the results need
    // no test.
    knot(j + p, tjp);
    knot(j + 1, tj1);
    // Repeated knots, as at the clamped ends, give a span of 0; their term counts as 0 instead of
    // being divided by it.
    const double alpha = tjp - tj == 0.0 ? 0.0 : (u - tj) / (tjp - tj);
    const double beta = tjp1 - tj1 == 0.0 ? 0.0 : (tjp1 - u) / (tjp1 - tj1);
    return alpha * basis(u, j, p - 1, t) + beta * basis(u, j + 1, p - 1, t);
}

bool SplineSurface::sample(KivVector3dArray& points, double step, double scale) const
{
    // A zero or negative step lands here too; without that the loops below would not end.
    if (step <= 1e-4)
        step = 5e-4;
    else if (step > 0.1)
        step = 0.1;
    if (scale <= 1e-4 || scale > 1e6)
        scale = 1.0;
    const float s = static_cast<float>(scale);
    for (double u = 0.0; u <= 1.0; u += step)
        for (double v = 0.0; v <= 1.0; v += step)
            points.Append(point(u, v, true) * s);
    for (double v = 0.0; v <= 1.0; v += step)
        for (double u = 0.0; u <= 1.0; u += step)
            points.Append(point(u, v, false) * s);
    return true;
}

int SplineSurface::controlNetPoints(KivVector3dArray& points, float z) const
{
    for (int i = 0; i <= nv; ++i)
        for (int j = 0; j <= nu; ++j)
            points.Append(KivVector3d(control(i, j).x, control(i, j).y, z));
    for (int j = 0; j <= nu; ++j)
        for (int i = 0; i <= nv; ++i)
            points.Append(KivVector3d(control(i, j).x, control(i, j).y, z));
    return nu + 1;
}

KivPoint SplineSurface::obliqueProjection(const KivVector3d& p)
{
    // One unit of z shifts the picture by about 0.707 against both axes, which is a length of 1 at
    // 45 degrees.
    const double k = std::sqrt(2.0) / 2.0;
    return KivPoint(p.x - p.z * k, p.y - p.z * k);
}

} // namespace kiv3dio
