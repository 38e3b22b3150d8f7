/*
 * Provides float arithmetic for a three-component vector; Norm builds on Dot, and Normalized on
 * Norm.
 */
#include "KivVector3d.h"

#include <cmath>

namespace KIVNS {

bool KivVector3d::IsValid() const
{
    // One NaN or infinite component makes the whole vector invalid.
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

float KivVector3d::Dot(const KivVector3d& other) const
{
    return x * other.x + y * other.y + z * other.z;
}

KivVector3d KivVector3d::Cross(const KivVector3d& other) const
{
    // The order of the operands sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and
    // swapping them gives (0, 0, -1).
    return {y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x};
}

float KivVector3d::Norm() const
{
    return std::sqrt(Dot(*this));
}

KivVector3d KivVector3d::Normalized() const
{
    const float length = Norm();
    // A zero vector has no direction, so a default vector is returned and the division by zero is
    // avoided.
    if (length == 0.0f)
        return {};
    return *this * (1.0f / length);
}

KivVector3d& KivVector3d::operator+=(const KivVector3d& other)
{
    x += other.x;
    y += other.y;
    z += other.z;
    return *this;
}

KivVector3d& KivVector3d::operator-=(const KivVector3d& other)
{
    x -= other.x;
    y -= other.y;
    z -= other.z;
    return *this;
}

KivVector3d& KivVector3d::operator*=(float factor)
{
    x *= factor;
    y *= factor;
    z *= factor;
    return *this;
}

} // namespace KIVNS
