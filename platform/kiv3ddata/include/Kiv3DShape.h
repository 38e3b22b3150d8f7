#pragma once

#include "Kiv3DLineSet.h"
#include "Kiv3DShapeTypes.h"
#include "KivExport.h"
#include "KivVector3d.h"
#include "KivVector3dArray.h"

#include <array>
#include <initializer_list>

namespace KIVNS {

// One 3D shape of a kind from Kiv3DShapeType. A Gen3D* operation makes the
// shape that kind with the given values; the matching Get3D* operation
// gives them back in the same order. A Get3D* of another kind returns false
// and leaves its outputs as they were. A default-constructed shape has the
// kind KIV_3D_SHAPE_NONE. Copies are deep.
//
// Angles are in degrees. Rotation vectors hold the angles about X, Y and Z.
class KIV_EXPORT Kiv3DShape {
public:
    Kiv3DShape() = default;

    Kiv3DShapeType ShapeType3D() const { return m_type; }

    void Gen3DPoint(const KivVector3d& point);
    bool Get3DPoint(KivVector3d& point) const;

    void Gen3DLine(const KivVector3d& first, const KivVector3d& second, Kiv3DLineType type);
    bool Get3DLine(KivVector3d& first, KivVector3d& second, Kiv3DLineType& type) const;

    void Gen3DLineSegment(const KivVector3d& first, const KivVector3d& second);
    bool Get3DLineSegment(KivVector3d& first, KivVector3d& second) const;

    void Gen3DCircle(const KivVector3d& centre, const KivVector3d& normal, float radius);
    bool Get3DCircle(KivVector3d& centre, KivVector3d& normal, float& radius) const;

    void Gen3DPlane(const KivVector3d& point, const KivVector3d& normal);
    bool Get3DPlane(KivVector3d& point, KivVector3d& normal) const;

    // size: the edge lengths along the box's own X, Y and Z.
    void Gen3DBox(const KivVector3d& centre, const KivVector3d& rotation, const KivVector3d& size);
    bool Get3DBox(KivVector3d& centre, KivVector3d& rotation, KivVector3d& size) const;

    void Gen3DSphere(const KivVector3d& centre, float radius);
    bool Get3DSphere(KivVector3d& centre, float& radius) const;

    // centre of the base disc, axis direction, radius and height.
    void Gen3DCylinder(const KivVector3d& centre, const KivVector3d& axis, float radius, float height);
    bool Get3DCylinder(KivVector3d& centre, KivVector3d& axis, float& radius, float& height) const;

    void Gen3DTriangle(const KivVector3d& a, const KivVector3d& b, const KivVector3d& c);
    bool Get3DTriangle(KivVector3d& a, KivVector3d& b, KivVector3d& c) const;

    void Gen3DPolygon(const KivVector3dArray& vertices);
    bool Get3DPolygon(KivVector3dArray& vertices) const;

    // radiusX along the ellipse's own X axis, radiusY along its Y axis.
    void Gen3DEllipse(const KivVector3d& centre, const KivVector3d& rotation, float radiusX, float radiusY);
    bool Get3DEllipse(KivVector3d& centre, KivVector3d& rotation, float& radiusX, float& radiusY) const;

    // radii: the semi-axes along the ellipsoid's own X, Y and Z.
    void Gen3DEllipsoid(const KivVector3d& centre, const KivVector3d& rotation, const KivVector3d& radii);
    bool Get3DEllipsoid(KivVector3d& centre, KivVector3d& rotation, KivVector3d& radii) const;

    // width along the rectangle's own X, height along its Y.
    void Gen3DRect(const KivVector3d& centre, const KivVector3d& rotation, float width, float height);
    bool Get3DRect(KivVector3d& centre, KivVector3d& rotation, float& width, float& height) const;

    // The corners of a box or rectangle in model coordinates: the corners
    // about the centre in the shape's own coordinates, turned by its
    // rotation (roll about X, then pitch about Y, then yaw about Z, each
    // right-handed: R = Rz Ry Rx) and moved to the centre. Box corners in
    // the order (-x,-y,-z), (+x,-y,-z), (+x,-y,+z), (-x,-y,+z), (-x,+y,-z),
    // (+x,+y,-z), (+x,+y,+z), (-x,+y,+z) of the half edge lengths;
    // rectangle corners (-w,+h), (+w,+h), (+w,-h), (-w,-h) of the half width
    // and height. False for another kind.
    bool Get3DBoxCorners(std::array<KivVector3d, 8>& corners) const;
    bool Get3DRectCorners(std::array<KivVector3d, 4>& corners) const;

    void Gen3DTorus(const KivVector3d& centre, const KivVector3d& normal, float ringRadius,
                    float tubeRadius, float startAngle, float sweepAngle, Kiv3DTorusType type);
    bool Get3DTorus(KivVector3d& centre, KivVector3d& normal, float& ringRadius, float& tubeRadius,
                    float& startAngle, float& sweepAngle, Kiv3DTorusType& type) const;

    // A thick-walled sector of a pipe around the axis through the centre
    // along the normal.
    void Gen3DTube(const KivVector3d& centre, const KivVector3d& normal, float innerRadius,
                   float outerRadius, float height, float startAngle, float sweepAngle);
    bool Get3DTube(KivVector3d& centre, KivVector3d& normal, float& innerRadius, float& outerRadius,
                   float& height, float& startAngle, float& sweepAngle) const;

    // Like the ellipse, an arc carries a rotation vector: the angles that
    // turn +Z onto its normal; start and sweep count about that normal.
    void Gen3DArc(const KivVector3d& centre, const KivVector3d& rotation, float radius, float startAngle,
                  float sweepAngle);
    bool Get3DArc(KivVector3d& centre, KivVector3d& rotation, float& radius, float& startAngle,
                  float& sweepAngle) const;

    void Gen3DAnyShape(const Kiv3DLineSet& lines);
    bool Get3DAnyShape(Kiv3DLineSet& lines) const;

private:
    // Every kind keeps its vectors, reals and integer in the leading slots,
    // in parameter order; a store forgets everything of the previous kind.
    void store(Kiv3DShapeType type, std::initializer_list<KivVector3d> vectors,
               std::initializer_list<float> reals = {}, int integer = 0);
    bool load(Kiv3DShapeType type, std::initializer_list<KivVector3d*> vectors,
              std::initializer_list<float*> reals = {}) const;

    Kiv3DShapeType m_type = KIV_3D_SHAPE_NONE;
    std::array<KivVector3d, 3> m_vectors{};
    std::array<float, 5> m_reals{};
    int m_integer = 0;
    KivVector3dArray m_points;
    Kiv3DLineSet m_lines;
};

} // namespace KIVNS

using KIVNS::Kiv3DShape;
