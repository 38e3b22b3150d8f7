/*
 * Derives centre, radius, start angle and sweep of an arc from its two end points and its bulge.
 */
#include "BulgeArc.h"

#include <cmath>

using namespace KIVNS;

namespace kiv3dio {

BulgeArc::BulgeArc(const KivVector3d& p1, const KivVector3d& p2, double k)
    : rotation(0, 0, 0), first(p1), second(p2), bulge(k)
{
    constexpr double kPi = 3.141592653589793;
    const double theta = std::atan(std::fabs(k));
    sweep = 4.0 * theta * 180.0 / kPi;
    const double chord = (p2 - p1).Norm();
    radius = chord * 0.5 / std::sin(4.0 * theta * 0.5);
    // The cotangent of half the included angle; for a bulge of 1 it is 0, which puts the centre
    // midway between the vertices.
    const double d = (1.0 / k - k) * 0.5;
    centre = KivVector3d(static_cast<float>((p2.x + p1.x - (p2.y - p1.y) * d) * 0.5),
                         static_cast<float>(((p2.x - p1.x) * d + (p2.y + p1.y)) * 0.5), p1.z);
    const KivVector3d w = (p1 - centre).Normalized();
    const double g = std::fabs(std::acos(std::fmax(-1.0, std::fmin(1.0, double(w.x))))) * 180.0 / kPi;
    start = p1.y - centre.y >= 0.0f ? g : 360.0 - g;
    if (k < 0.0) {
        // Counter-clockwise from the second vertex to the first.
        double s = start - sweep;
        if (s < 0.0)
            s += 360.0;
        // For (0, 0), (2, 0) and bulge -1, start 180 and sweep 180 become start 0 and sweep 180.
        double w2 = start - s;
        if (w2 < 0.0)
            w2 += 360.0;
        start = s;
        sweep = w2;
    }
}

} // namespace kiv3dio
