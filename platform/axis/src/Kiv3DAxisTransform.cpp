/*
 * Builds and takes apart 4x4 frames that carry planar shapes into model space. The functions that
 * take a normal pass it through unitNormal and standardFrame, so the matrix from one and the
 * inverse from the other agree on the same axes. Arithmetic runs in double and is narrowed to
 * float at the end. No state is kept between calls, and the operations that return a status write
 * their outputs only after every check has passed.
 */
#include "Kiv3DAxisTransform.h"

#include <algorithm>
#include <cmath>

namespace KIVNS {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegree = kPi / 180.0;

// Indexed row first; column j is where axis j goes. GenTransformMatrix also stores scaled columns
// here, so the transpose is the inverse only for an unscaled frame.
struct Rotation {
    double m[3][3];
};

bool unitNormal(const KivVector3d& normal, double (&n)[3])
{
    if (!normal.IsValid())
        return false;
    const double x = normal.x, y = normal.y, z = normal.z;
    const double length = std::sqrt(x * x + y * y + z * z);
    // Written as a negated comparison so that a NaN length is refused along with zero.
    if (!(length > 0.0) || !std::isfinite(length))
        return false;
    n[0] = x / length;
    n[1] = y / length;
    n[2] = z / length;
    return true;
}

// The shortest rotation from +Z onto the unit normal; the half turn about
// +X for -Z.
Rotation standardFrame(const double (&n)[3])
{
    // The sine of the tilt away from +Z; c is its cosine. For the normal (1, 0, 0), s = 1, c = 0
    // and the axis is (0, 1), giving rows (0, 0, 1), (0, 1, 0), (-1, 0, 0): the third column is
    // the normal.
    const double s = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    const double c = n[2];
    // Close to the Z axis the rotation axis is undefined and dividing by s would yield noise or
    // NaN.
    if (s < 1e-12) {
        const double f = c < 0.0 ? -1.0 : 1.0;
        return {{{1, 0, 0}, {0, f, 0}, {0, 0, f}}};
    }
    const double kx = -n[1] / s, ky = n[0] / s, t = 1.0 - c;
    return {{{c + kx * kx * t, kx * ky * t, ky * s},
             {kx * ky * t, c + ky * ky * t, -kx * s},
             {-ky * s, kx * s, c}}};
}

KivMatrix4 toMatrix(const Rotation& r, const double (&t)[3])
{
    auto f = [](double v) { return static_cast<float>(v); };
    return KivMatrix4(f(r.m[0][0]), f(r.m[0][1]), f(r.m[0][2]), f(t[0]), f(r.m[1][0]), f(r.m[1][1]),
                      f(r.m[1][2]), f(t[1]), f(r.m[2][0]), f(r.m[2][1]), f(r.m[2][2]), f(t[2]), 0, 0, 0, 1);
}

bool finite(const KivVector3d& v)
{
    return v.IsValid();
}

} // namespace

long Kiv3DAxisTransform::GenTransformMatrix(const KivVector3d& normal, float angle, const KivVector3d& translation,
                                            const KivVector3d& scale, KivMatrix4& out)
{
    double n[3];
    // A zero scale passes here, but it leaves a zero column that
    // GetRotateAnglesFromTransformMatrix4 refuses.
    if (!unitNormal(normal, n) || !std::isfinite(angle) || !finite(translation) || !finite(scale))
        return InvalidArgument;
    const Rotation f = standardFrame(n);
    const double a = static_cast<double>(angle) * kDegree;
    const double ca = std::cos(a), sa = std::sin(a);
    const double sc[3] = {scale.x, scale.y, scale.z};
    Rotation r{};
    for (int i = 0; i < 3; ++i) {
        // F * Rz(a): the first two columns turn within the plane.
        r.m[i][0] = (f.m[i][0] * ca + f.m[i][1] * sa) * sc[0];
        // Scale multiplies whole columns, so it acts along the shape's own axes before any turn.
        // At 90 degrees the first column becomes the frame's Y axis and the second its negated X
        // axis.
        r.m[i][1] = (-f.m[i][0] * sa + f.m[i][1] * ca) * sc[1];
        r.m[i][2] = f.m[i][2] * sc[2];
    }
    const double t[3] = {translation.x, translation.y, translation.z};
    out = toMatrix(r, t);
    return Ok;
}

long Kiv3DAxisTransform::VectorToDirectionZ(const KivVector3d& normal, KivMatrix4& out)
{
    double n[3];
    if (!unitNormal(normal, n))
        return InvalidArgument;
    const Rotation f = standardFrame(n);
    Rotation inverse{};
    // The transpose inverts a pure rotation; the normal becomes the third row, so it maps to (0,
    // 0, 1).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            inverse.m[i][j] = f.m[j][i];
    const double t[3] = {0, 0, 0};
    out = toMatrix(inverse, t);
    return Ok;
}

long Kiv3DAxisTransform::TransformPoint(const KivVector3d& point, const KivMatrix4& matrix, KivVector3d& out)
{
    const double p[3] = {point.x, point.y, point.z};
    double r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = matrix.Value(i, 0) * p[0] + matrix.Value(i, 1) * p[1] + matrix.Value(i, 2) * p[2]
             + static_cast<double>(matrix.Value(i, 3));
    // Checked after narrowing, since a finite double can still overflow to infinity as a float.
    const KivVector3d v(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]));
    if (!v.IsValid())
        return InvalidArgument;
    out = v;
    return Ok;
}

long Kiv3DAxisTransform::TransformDirection(const KivVector3d& direction, const KivMatrix4& matrix,
                                            KivVector3d& out)
{
    const double p[3] = {direction.x, direction.y, direction.z};
    double r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = matrix.Value(i, 0) * p[0] + matrix.Value(i, 1) * p[1] + matrix.Value(i, 2) * p[2];
    const KivVector3d v(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]));
    if (!v.IsValid())
        return InvalidArgument;
    out = v;
    return Ok;
}

long Kiv3DAxisTransform::GetRotateAnglesFromTransformMatrix4(const KivMatrix4& matrix, int mode,
                                                             KivVector3d& angles, KivVector3d& translation,
                                                             KivVector3d& scale)
{
    if (mode != 0)
        return InvalidArgument;
    double r[3][3];
    double s[3];
    for (int j = 0; j < 3; ++j) {
        // The length of column j is the scale of axis j: a column (0, 2, 0) gives scale 2 and axis
        // (0, 1, 0).
        s[j] = std::sqrt(double(matrix.Value(0, j)) * matrix.Value(0, j)
                         + double(matrix.Value(1, j)) * matrix.Value(1, j)
                         + double(matrix.Value(2, j)) * matrix.Value(2, j));
        if (!(s[j] > 0.0) || !std::isfinite(s[j]))
            return InvalidArgument;
        for (int i = 0; i < 3; ++i)
            r[i][j] = matrix.Value(i, j) / s[j];
    }
    // The bottom left entry is -sin(pitch) in RotationFromAngles. Rounding can push it just past
    // 1, where asin would return NaN.
    const double sinPitch = std::clamp(-r[2][0], -1.0, 1.0);
    const double pitch = std::asin(sinPitch);
    double roll, yaw;
    if (std::fabs(sinPitch) > 1.0 - 1e-9) {
        // Pitch of a quarter turn: roll and yaw share one axis; all of it
        // goes to yaw.
        roll = 0.0;
        // With roll 0 these entries are -sin(yaw) and cos(yaw). A matrix made from roll 30, pitch
        // 90, yaw 50 comes back as roll 0, yaw 20, which is the same rotation.
        yaw = std::atan2(-r[0][1], r[1][1]);
    } else {
        // Both arguments carry the factor cos(pitch), positive in this branch, so it cancels out
        // of the angle.
        roll = std::atan2(r[2][1], r[2][2]);
        yaw = std::atan2(r[1][0], r[0][0]);
    }
    const KivVector3d a(static_cast<float>(roll / kDegree), static_cast<float>(pitch / kDegree),
                        static_cast<float>(yaw / kDegree));
    const KivVector3d t(matrix.Value(0, 3), matrix.Value(1, 3), matrix.Value(2, 3));
    if (!a.IsValid() || !t.IsValid())
        return InvalidArgument;
    angles = a;
    translation = t;
    scale = KivVector3d(static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2]));
    return Ok;
}

KivMatrix4 Kiv3DAxisTransform::RotationFromAngles(const KivVector3d& angles)
{
    const double cr = std::cos(angles.x * kDegree), sr = std::sin(angles.x * kDegree);
    const double cp = std::cos(angles.y * kDegree), sp = std::sin(angles.y * kDegree);
    const double cy = std::cos(angles.z * kDegree), sy = std::sin(angles.z * kDegree);
    // Rz * Ry * Rx multiplied out; GetRotateAnglesFromTransformMatrix4 reads its angles from these
    // positions, so a change of order or sign must be made in both.
    const Rotation r{{{cp * cy, sr * sp * cy - cr * sy, cr * sp * cy + sr * sy},
                      {cp * sy, sr * sp * sy + cr * cy, cr * sp * sy - sr * cy},
                      {-sp, sr * cp, cr * cp}}};
    const double t[3] = {0, 0, 0};
    return toMatrix(r, t);
}

} // namespace KIVNS
