#pragma once

#include "KivExport.h"
#include "KivMatrix4.h"
#include "KivVector3d.h"

namespace KIVNS {

// Frames of planar shapes as 4x4 matrices (KivMatrix4: rows, points as
// column vectors). A frame maps the shape's own coordinates, in which its
// plane is XY and its normal +Z, to model coordinates.
//
// Every normal n has one standard frame: the shortest rotation that turns
// +Z onto n (about +Z x n), or the identity for +Z and the half turn about
// +X for -Z. GenTransformMatrix builds it and VectorToDirectionZ its
// inverse, so both describe the same plane the same way.
//
// Rotation angles are in degrees: roll about X, pitch about Y, yaw about Z,
// applied in that order (R = Rz(yaw) Ry(pitch) Rx(roll)).
class KIV_EXPORT Kiv3DAxisTransform {
public:
    // Status of the operations below.
    enum : long { Ok = 0, InvalidArgument = 11200001 };

    // T(translation) * F(normal) * Rz(angle) * S(scale), angle in degrees.
    // A zero or non-finite normal gives InvalidArgument and leaves out as it is.
    static long GenTransformMatrix(const KivVector3d& normal, float angle, const KivVector3d& translation,
                                   const KivVector3d& scale, KivMatrix4& out);

    // The rotation that turns the normal onto +Z: the inverse of its
    // standard frame. InvalidArgument for a zero or non-finite normal.
    static long VectorToDirectionZ(const KivVector3d& normal, KivMatrix4& out);

    // The matrix applied to a point (with translation) or to a direction
    // (without). InvalidArgument when the result is not finite.
    static long TransformPoint(const KivVector3d& point, const KivMatrix4& matrix, KivVector3d& out);
    static long TransformDirection(const KivVector3d& direction, const KivMatrix4& matrix, KivVector3d& out);

    // Splits a rigid matrix (rotation and translation, optionally scaled per
    // axis) into rotation angles, translation and scale. Mode 0 is the only
    // mode: angles in degrees as described above. InvalidArgument for another
    // mode or a matrix whose axes are degenerate.
    static long GetRotateAnglesFromTransformMatrix4(const KivMatrix4& matrix, int mode, KivVector3d& angles,
                                                    KivVector3d& translation, KivVector3d& scale);

    // The rotation matrix of rotation angles in degrees.
    static KivMatrix4 RotationFromAngles(const KivVector3d& angles);
};

} // namespace KIVNS

using KIVNS::Kiv3DAxisTransform;
