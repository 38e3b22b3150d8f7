#pragma once

#include "KivVector3d.h"

namespace kiv3dio {

// Points on the rim of a disc in a plane.
struct PlaneDisc {
    KIVNS::KivVector3d centre;
    KIVNS::KivVector3d normal;
    float radius;

    PlaneDisc(const KIVNS::KivVector3d& centre, const KIVNS::KivVector3d& normal, float radius)
        : centre(centre), normal(normal), radius(radius)
    {
    }

    // The rim point at the angle (radians).
    KIVNS::KivVector3d pointAt(float angle) const;
};

} // namespace kiv3dio
