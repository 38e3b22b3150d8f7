/*
 * Turns lines given by a base and a direction into shapes of two float points, and reads such
 * shapes back for writing. The care goes into rounding: directedLine compares the points as float
 * holds them with the direction wanted, and picks a farther second point when the nearer one has
 * lost it.
 */
#include "WrittenLine.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace KIVNS;

namespace kiv3dio {

namespace {

KivVector3d narrow(const double (&p)[3])
{
    return KivVector3d(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
}

// Whether the step from a to b runs along the direction u (whose largest
// component is 1 in magnitude) to within the angle whose sine is limit.
bool runsAlong(const KivVector3d& a, const KivVector3d& b, const double (&u)[3], double limit)
{
    const double o[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double c[3] = {o[1] * u[2] - o[2] * u[1], o[2] * u[0] - o[0] * u[2], o[0] * u[1] - o[1] * u[0]};
    const double oo = o[0] * o[0] + o[1] * o[1] + o[2] * o[2];
    const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    const double cc = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    const double along = o[0] * u[0] + o[1] * u[1] + o[2] * u[2];
    // The squared cross product equals oo * uu times the squared sine, so the angle is tested
    // without a root or a division. A step that points backwards fails on along, one rounded to
    // nothing on oo.
    return oo > 0.0 && std::isfinite(oo) && along > 0.0 && cc <= limit * limit * oo * uu;
}

} // namespace

WrittenLine::WrittenLine(const Kiv3DShape& shape)
{
    shape.Get3DLine(from, through, type);
    // Only the points change places; type still says the ray was reversed.
    if (type == KIV_3D_LINE_RAY_REVERSED)
        std::swap(from, through);
}

bool WrittenLine::placeless() const
{
    return (type == KIV_3D_LINE_INFINITE || type == KIV_3D_LINE_RAY || type == KIV_3D_LINE_RAY_REVERSED)
           && from == through;
}

bool directedLine(const double (&base)[3], const double (&direction)[3], Kiv3DLineType type, Kiv3DShape& shape)
{
    const double scale = std::max({std::fabs(direction[0]), std::fabs(direction[1]), std::fabs(direction[2])});
    if (!(scale > 0.0) || !std::isfinite(scale))
        return false;
    // Scaling by the largest component keeps the squares in runsAlong from overflowing or
    // vanishing for very long or short directions.
    const double u[3] = {direction[0] / scale, direction[1] / scale, direction[2] / scale};
    const KivVector3d from = narrow(base);
    const double moved[3] = {base[0] + direction[0], base[1] + direction[1], base[2] + direction[2]};
    KivVector3d through = narrow(moved);
    if (!runsAlong(from, through, u, 1e-4)) {
        // For base (1e8, 0, 0) and direction (1, 0, 0), float rounds the moved point back onto the
        // base; far is then 1e8 and the second point lands at 2e8.
        const double far = std::max({std::fabs(base[0]), std::fabs(base[1]), std::fabs(base[2]), 1.0});
        const double along[3] = {base[0] + u[0] * far, base[1] + u[1] * far, base[2] + u[2] * far};
        through = narrow(along);
        if (!runsAlong(from, through, u, 1e-4))
            return false;
    }
    shape.Gen3DLine(from, through, type);
    return true;
}

} // namespace kiv3dio
