/*
 * Holds a 4 x 4 float matrix row by row in m_values, with bounds-checked element access and an
 * inverse. Both Value overloads find their slot through checkedIndex, while Inverse works on a
 * double copy and leaves the matrix unchanged.
 */
#include "KivMatrix4.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

namespace KIVNS {

namespace {

int checkedIndex(int row, int column)
{
    if (row < 0 || row > 3 || column < 0 || column > 3)
        throw std::out_of_range("KivMatrix4: row or column outside 0 to 3");
    // Row 2, column 3 is slot 2 * 4 + 3 = 11.
    return row * 4 + column;
}

} // namespace

KivMatrix4::KivMatrix4() : m_values{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
{
}

KivMatrix4::KivMatrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                       float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
    : m_values{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33}
{
}

float KivMatrix4::Value(int row, int column) const
{
    return m_values[static_cast<std::size_t>(checkedIndex(row, column))];
}

float& KivMatrix4::Value(int row, int column)
{
    return m_values[static_cast<std::size_t>(checkedIndex(row, column))];
}

// Returns a matrix full of NaN when no inverse can be computed, so callers have to test the
// result. For a diagonal of 2, 4, 5, 1 the result has the diagonal 0.5, 0.25, 0.2, 1.
KivMatrix4 KivMatrix4::Inverse() const
{
    // Gauss-Jordan elimination with partial pivoting on [A | I].
    double a[4][8];
    double scale = 0.0;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m_values[static_cast<std::size_t>(r * 4 + c)];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
            scale = std::max(scale, std::fabs(a[r][c]));
        }
    }

    KivMatrix4 result;
    // The limit follows the largest entry, so a matrix of uniformly small values is not mistaken
    // for a singular one: a largest entry of 1e-6 gives a limit of 1e-18.
    const double tiny = scale * 1e-12;
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // Written as a negated comparison so that a NaN pivot is refused too. An all-zero matrix
        // also ends here, since 0 is not greater than a limit of 0.
        if (!(std::fabs(a[pivot][col]) > tiny)) {
            result.m_values.fill(std::numeric_limits<float>::quiet_NaN());
            return result;
        }
        if (pivot != col)
            for (int c = 0; c < 8; ++c)
                std::swap(a[pivot][c], a[col][c]);
        // Taken before the loop, which overwrites the pivot itself with 1.
        const double inv = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c)
            a[col][c] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0)
                continue;
            // Saved first because the loop sets a[r][col] to zero on its way, and the later
            // columns still need the old value.
            const double factor = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= factor * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result.m_values[static_cast<std::size_t>(r * 4 + c)] = static_cast<float>(a[r][c + 4]);
    return result;
}

} // namespace KIVNS
