#pragma once

#include "KivExport.h"

namespace KIVNS {

// A 3D vector of single-precision coordinates. Default-constructed it is
// the zero vector, so sums can start from it.
class KIV_EXPORT KivVector3d {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    KivVector3d() = default;
    KivVector3d(float x, float y, float z) : x(x), y(y), z(z) {}

    // A vector is valid when all three coordinates are finite; a NaN or
    // infinite coordinate marks a missing point.
    bool IsValid() const;

    float Dot(const KivVector3d& other) const;
    KivVector3d Cross(const KivVector3d& other) const;
    float Norm() const;
    // The unit vector in the same direction; the zero vector stays zero.
    KivVector3d Normalized() const;

    KivVector3d& operator+=(const KivVector3d& other);
    KivVector3d& operator-=(const KivVector3d& other);
    KivVector3d& operator*=(float factor);

    friend KivVector3d operator+(KivVector3d a, const KivVector3d& b) { return a += b; }
    friend KivVector3d operator-(KivVector3d a, const KivVector3d& b) { return a -= b; }
    friend KivVector3d operator*(KivVector3d a, float factor) { return a *= factor; }
    friend KivVector3d operator*(float factor, KivVector3d a) { return a *= factor; }
    // Exact coordinate comparison.
    friend bool operator==(const KivVector3d& a, const KivVector3d& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    friend bool operator!=(const KivVector3d& a, const KivVector3d& b) { return !(a == b); }
};

} // namespace KIVNS

using KIVNS::KivVector3d;
