#pragma once

#include "KivVector3d.h"

namespace kiv3dio {

// The arc of a bulged polyline segment, in a plane parallel to XY through
// the first vertex. Angles in degrees, counter-clockwise from +X.
struct BulgeArc {
    KIVNS::KivVector3d rotation;
    double radius = 0.0;
    KIVNS::KivVector3d centre;
    double start = 0.0;
    double sweep = 0.0;
    KIVNS::KivVector3d first, second;
    double bulge = 0.0;

    // bulge: tangent of a quarter of the included angle, negative for a
    // clockwise arc; not 0.
    BulgeArc(const KIVNS::KivVector3d& first, const KIVNS::KivVector3d& second, double bulge);
};

} // namespace kiv3dio
