/*
 * Turns an angle into a rim point using two perpendicular in-plane axes.
 */
#include "PlaneDisc.h"

#include <cmath>

using namespace KIVNS;

namespace kiv3dio {

KivVector3d PlaneDisc::pointAt(float t) const
{
    KivVector3d e1 = normal.Cross(KivVector3d(1, 0, 0));
    // A normal along x gives a zero cross product, so y replaces it.
    e1 = e1.Norm() != 0.0f ? e1.Normalized() : normal.Cross(KivVector3d(0, 1, 0)).Normalized();
    const KivVector3d e2 = normal.Cross(e1).Normalized();
    return centre + (e1 * std::cos(t) + e2 * std::sin(t)) * radius;
}

} // namespace kiv3dio
