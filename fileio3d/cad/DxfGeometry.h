#pragma once

#include "KivQuaternion.h"
#include "KivVector3d.h"

#include <array>
#include <cstddef>
#include <vector>

namespace kiv3dio {

// The B-spline basis function N(j, p) at u over the knots (Cox-de Boor);
// degree-0 spans are half-open, the last non-empty one closed at the last
// knot. Knots beyond the end of the list make their terms 0.
double splineBasis(double u, int j, int p, const std::vector<double>& knots);

// The highest degree splinePoint takes.
constexpr int kMaxSplineDegree = 31;

// The point at u of the B-spline curve of degree p on the first m control
// points and the knots, evaluated on the knot span that holds u. The curve
// runs over [t(p), t(m)]; spans are half-open, as in splineBasis, except
// the last one of that range, which also takes its end, so that the curve
// reaches its last point. Needs 1 <= p <= kMaxSplineDegree, p < m <=
// controls and m + p + 1 non-decreasing knots; u is clamped to the range.
// With weights (positive, one per control point) the curve is rational;
// without, every weight is 1.
std::array<double, 3> splinePoint(double u, int p, const std::vector<double>& knots,
                                  const std::vector<std::array<double, 3>>& controls, size_t m,
                                  const std::vector<double>& weights = {});

// Where to sample the curve of splinePoint (the same arguments) so that
// each chord between consecutive samples stays within the tolerance of it:
// every non-empty knot span of [t(p), t(m)] in equal steps, as many as a
// bound on the curve's bend over that span asks, whatever the knot units.
// Spans asking for more than maxSteps steps in all share maxSteps in the
// same proportion. Gives steps + 1 parameters from t(p) to t(m), or none
// when maxSteps is below 1.
std::vector<double> splineSampleParameters(int p, const std::vector<double>& knots,
                                           const std::vector<std::array<double, 3>>& controls, size_t m,
                                           const std::vector<double>& weights, double tolerance, long maxSteps);

// Roll about X, pitch about Y and yaw about Z (radians, composed Z-Y-X) to
// a rotation quaternion, and back.
KIVNS::KivQuaternion eulerToQuaternion(const KIVNS::KivVector3d& angles);
KIVNS::KivVector3d quaternionToEuler(KIVNS::KivQuaternion q);

// Rotation angles in degrees of the shortest rotation that carries +Z onto
// the direction; a half turn about X for -Z.
KIVNS::KivVector3d rotationOfDirection(const KIVNS::KivVector3d& direction);

// The direction v turned by the rotation of angles in degrees.
KIVNS::KivVector3d rotateByAngles(const KIVNS::KivVector3d& angles, const KIVNS::KivVector3d& v);

// The object coordinate system of a DXF extrusion direction (the
// arbitrary-axis rule): its X and Y axes; the extrusion, normalised, is Z.
struct DxfObjectAxes {
    KIVNS::KivVector3d x, y, z;

    explicit DxfObjectAxes(const KIVNS::KivVector3d& extrusion);
    KIVNS::KivVector3d toWorld(const KIVNS::KivVector3d& p) const { return x * p.x + y * p.y + z * p.z; }
    KIVNS::KivVector3d toObject(const KIVNS::KivVector3d& p) const
    {
        return KIVNS::KivVector3d(p.Dot(x), p.Dot(y), p.Dot(z));
    }
};

} // namespace kiv3dio
