#pragma once

#include "KivPoint.h"
#include "KivVector3d.h"
#include "KivVector3dArray.h"

#include <opencv2/core.hpp>

#include <vector>

namespace kiv3dio {

// What the B-spline and NURBS surfaces share: a control net of nv + 1 rows
// and nu + 1 columns (CV_32FC3, shared with the caller), degrees pu along a
// row and pv along a column, and one knot vector per grid row and column.
class SplineSurface {
public:
    virtual ~SplineSurface() = default;

    // Fills the knot vectors: copies of the given ones when both lists hold
    // an entry, else generated from the control points.
    void setKnots(const std::vector<std::vector<float>>& rowKnots,
                  const std::vector<std::vector<float>>& columnKnots);

    // Knots of grid line a with n + 1 control points and degree p: clamped
    // ends, inner knots spaced by windows of p squared chord lengths (x and y
    // only).
    void generateKnots(std::vector<float>& knots, int a, int n, int p, bool alongRow) const;

    // Cox-de Boor on the knots; a degree-0 interval is closed on the left
    // only. Knots beyond the list make their terms 0.
    static double basis(double u, int j, int p, const std::vector<float>& knots);

    // Appends two families of iso-parameter curves, u outer then v outer,
    // each point scaled. The step is kept within [1e-4, 0.1] (5e-4 below),
    // the scale within (1e-4, 1e6] (1 outside).
    bool sample(KIVNS::KivVector3dArray& points, double step, double scale) const;

    // Appends the rows, then the columns, of the net as points at height z;
    // returns nu + 1.
    int controlNetPoints(KIVNS::KivVector3dArray& points, float z) const;

    static KIVNS::KivPoint obliqueProjection(const KIVNS::KivVector3d& point);

protected:
    // Keeps the net and the degrees; throws " Mat type is mismatch! " for a
    // net that is not CV_32FC3, and " Mat size is mismatch! " for a net whose
    // size does not fit the counts or for negative counts.
    void keepNet(const cv::Mat& net, int nu, int pu, int nv, int pv);

    // The surface point; with checked, a running sum that turns non-finite
    // or exceeds 10000 starts again from zero.
    virtual KIVNS::KivVector3d point(double u, double v, bool checked) const = 0;

    KIVNS::KivVector3d control(int i, int j) const;

    int nu = 0, pu = 0, nv = 0, pv = 0;
    cv::Mat net;
    std::vector<std::vector<float>> rowKnots;
    std::vector<std::vector<float>> columnKnots;
};

} // namespace kiv3dio
