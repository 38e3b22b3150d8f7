#pragma once

#include "KivExport.h"
#include "KivVector3d.h"

namespace KIVNS {

// A rotation quaternion of single-precision components w, x, y, z.
// Default-constructed it is the identity (1, 0, 0, 0).
class KIV_EXPORT KivQuaternion {
public:
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    KivQuaternion() = default;
    KivQuaternion(float w, float x, float y, float z) : w(w), x(x), y(y), z(z) {}

    // Becomes the rotation by angle (radians, counter-clockwise seen from
    // the axis tip) about the axis, which need not be a unit vector. A zero
    // or invalid axis leaves the quaternion unchanged and returns false.
    bool GenQuaternion(const KivVector3d& axis, float angle);

    // Rotates a direction by the rotation this quaternion stands for (the
    // components are normalised first). False, with *out unchanged, when
    // out is null or the quaternion is zero or not finite.
    bool TransformDirection(const KivVector3d& direction, KivVector3d* out) const;
};

} // namespace KIVNS

using KIVNS::KivQuaternion;
