/*
 * Builds a rotation quaternion from an axis and an angle in radians, and rotates directions with
 * it. The arithmetic runs in double and is narrowed to float at the end. Both methods return false
 * before writing anything when their input is unusable.
 */
#include "KivQuaternion.h"

#include <cmath>

namespace KIVNS {

bool KivQuaternion::GenQuaternion(const KivVector3d& axis, float angle)
{
    if (!axis.IsValid() || !std::isfinite(angle))
        return false;
    const double ax = axis.x, ay = axis.y, az = axis.z;
    const double length = std::sqrt(ax * ax + ay * ay + az * az);
    if (length == 0.0)
        return false;
    const double half = 0.5 * static_cast<double>(angle);
    // Dividing by the length here lets the axis have any non-zero length: axis (0, 0, 2) with
    // angle pi gives s = 0.5 and z = 1.
    const double s = std::sin(half) / length;
    w = static_cast<float>(std::cos(half));
    x = static_cast<float>(ax * s);
    y = static_cast<float>(ay * s);
    z = static_cast<float>(az * s);
    return true;
}

bool KivQuaternion::TransformDirection(const KivVector3d& direction, KivVector3d* out) const
{
    if (!out)
        return false;
    const double norm = std::sqrt(double(w) * w + double(x) * x + double(y) * y + double(z) * z);
    if (!(norm > 0.0) || !std::isfinite(norm))
        return false;
    // Normalizing a local copy keeps the vector's length unchanged even if the stored components
    // have drifted from unit length.
    const double qw = w / norm, qx = x / norm, qy = y / norm, qz = z / norm;
    // Copied before any output is written, so out may point at direction itself. A quarter turn
    // about z takes (1, 0, 0) to (0, 1, 0): cx and cy are both about 0.7071, so x becomes 1 - 2 *
    // 0.5 and y becomes 2 * 0.5.
    const double vx = direction.x, vy = direction.y, vz = direction.z;
    // v' = v + 2 * q.xyz x (q.xyz x v + w * v)
    const double cx = qy * vz - qz * vy + qw * vx;
    const double cy = qz * vx - qx * vz + qw * vy;
    const double cz = qx * vy - qy * vx + qw * vz;
    out->x = static_cast<float>(vx + 2.0 * (qy * cz - qz * cy));
    out->y = static_cast<float>(vy + 2.0 * (qz * cx - qx * cz));
    out->z = static_cast<float>(vz + 2.0 * (qx * cy - qy * cx));
    return true;
}

} // namespace KIVNS
