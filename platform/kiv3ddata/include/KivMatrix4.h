#pragma once

#include "KivExport.h"

#include <array>

namespace KIVNS {

// A 4x4 matrix of floats for homogeneous 3D transformations, stored row by
// row; a point is a column vector multiplied from the right. Default-
// constructed it is the identity.
class KIV_EXPORT KivMatrix4 {
public:
    KivMatrix4();
    // The sixteen values row by row.
    KivMatrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
               float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33);

    // Throws std::out_of_range when row or column is outside 0 to 3.
    float Value(int row, int column) const;
    float& Value(int row, int column);

    // The inverse, computed in double precision. A singular matrix has no
    // inverse: every value of the result is NaN.
    KivMatrix4 Inverse() const;

    // Exact comparison of all sixteen values.
    friend bool operator==(const KivMatrix4& a, const KivMatrix4& b) { return a.m_values == b.m_values; }
    friend bool operator!=(const KivMatrix4& a, const KivMatrix4& b) { return !(a == b); }

private:
    std::array<float, 16> m_values;
};

} // namespace KIVNS

using KIVNS::KivMatrix4;
