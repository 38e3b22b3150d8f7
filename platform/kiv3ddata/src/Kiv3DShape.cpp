#include "Kiv3DShape.h"

namespace KIVNS {

void Kiv3DShape::reset(Kiv3DShapeType type)
{
    m_type = type;
    m_vectors = {};
    m_reals = {};
    m_integer = 0;
    m_points.Clear();
    m_lines = Kiv3DLineSet();
}

void Kiv3DShape::Gen3DPoint(const KivVector3d& point)
{
    reset(KIV_3D_SHAPE_POINT);
    m_vectors[0] = point;
}

bool Kiv3DShape::Get3DPoint(KivVector3d& point) const
{
    if (m_type != KIV_3D_SHAPE_POINT)
        return false;
    point = m_vectors[0];
    return true;
}

void Kiv3DShape::Gen3DLine(const KivVector3d& first, const KivVector3d& second, Kiv3DLineType type)
{
    reset(KIV_3D_SHAPE_LINE);
    m_vectors[0] = first;
    m_vectors[1] = second;
    m_integer = type;
}

bool Kiv3DShape::Get3DLine(KivVector3d& first, KivVector3d& second, Kiv3DLineType& type) const
{
    if (m_type != KIV_3D_SHAPE_LINE)
        return false;
    first = m_vectors[0];
    second = m_vectors[1];
    type = static_cast<Kiv3DLineType>(m_integer);
    return true;
}

void Kiv3DShape::Gen3DLineSegment(const KivVector3d& first, const KivVector3d& second)
{
    reset(KIV_3D_SHAPE_LINESEGMENT);
    m_vectors[0] = first;
    m_vectors[1] = second;
}

bool Kiv3DShape::Get3DLineSegment(KivVector3d& first, KivVector3d& second) const
{
    if (m_type != KIV_3D_SHAPE_LINESEGMENT)
        return false;
    first = m_vectors[0];
    second = m_vectors[1];
    return true;
}

void Kiv3DShape::Gen3DCircle(const KivVector3d& centre, const KivVector3d& normal, float radius)
{
    reset(KIV_3D_SHAPE_CIRCLE);
    m_vectors[0] = centre;
    m_vectors[1] = normal;
    m_reals[0] = radius;
}

bool Kiv3DShape::Get3DCircle(KivVector3d& centre, KivVector3d& normal, float& radius) const
{
    if (m_type != KIV_3D_SHAPE_CIRCLE)
        return false;
    centre = m_vectors[0];
    normal = m_vectors[1];
    radius = m_reals[0];
    return true;
}

void Kiv3DShape::Gen3DPlane(const KivVector3d& point, const KivVector3d& normal)
{
    reset(KIV_3D_SHAPE_PLANE);
    m_vectors[0] = point;
    m_vectors[1] = normal;
}

bool Kiv3DShape::Get3DPlane(KivVector3d& point, KivVector3d& normal) const
{
    if (m_type != KIV_3D_SHAPE_PLANE)
        return false;
    point = m_vectors[0];
    normal = m_vectors[1];
    return true;
}

void Kiv3DShape::Gen3DBox(const KivVector3d& centre, const KivVector3d& rotation, const KivVector3d& size)
{
    reset(KIV_3D_SHAPE_BOX);
    m_vectors = {centre, rotation, size};
}

bool Kiv3DShape::Get3DBox(KivVector3d& centre, KivVector3d& rotation, KivVector3d& size) const
{
    if (m_type != KIV_3D_SHAPE_BOX)
        return false;
    centre = m_vectors[0];
    rotation = m_vectors[1];
    size = m_vectors[2];
    return true;
}

void Kiv3DShape::Gen3DSphere(const KivVector3d& centre, float radius)
{
    reset(KIV_3D_SHAPE_SPHERE);
    m_vectors[0] = centre;
    m_reals[0] = radius;
}

bool Kiv3DShape::Get3DSphere(KivVector3d& centre, float& radius) const
{
    if (m_type != KIV_3D_SHAPE_SPHERE)
        return false;
    centre = m_vectors[0];
    radius = m_reals[0];
    return true;
}

void Kiv3DShape::Gen3DCylinder(const KivVector3d& centre, const KivVector3d& axis, float radius, float height)
{
    reset(KIV_3D_SHAPE_CYLINDER);
    m_vectors[0] = centre;
    m_vectors[1] = axis;
    m_reals[0] = radius;
    m_reals[1] = height;
}

bool Kiv3DShape::Get3DCylinder(KivVector3d& centre, KivVector3d& axis, float& radius, float& height) const
{
    if (m_type != KIV_3D_SHAPE_CYLINDER)
        return false;
    centre = m_vectors[0];
    axis = m_vectors[1];
    radius = m_reals[0];
    height = m_reals[1];
    return true;
}

void Kiv3DShape::Gen3DTriangle(const KivVector3d& a, const KivVector3d& b, const KivVector3d& c)
{
    reset(KIV_3D_SHAPE_TRIANGLE);
    m_vectors = {a, b, c};
}

bool Kiv3DShape::Get3DTriangle(KivVector3d& a, KivVector3d& b, KivVector3d& c) const
{
    if (m_type != KIV_3D_SHAPE_TRIANGLE)
        return false;
    a = m_vectors[0];
    b = m_vectors[1];
    c = m_vectors[2];
    return true;
}

void Kiv3DShape::Gen3DPolygon(const KivVector3dArray& vertices)
{
    reset(KIV_3D_SHAPE_POLYGON);
    m_points = vertices;
}

bool Kiv3DShape::Get3DPolygon(KivVector3dArray& vertices) const
{
    if (m_type != KIV_3D_SHAPE_POLYGON)
        return false;
    vertices = m_points;
    return true;
}

void Kiv3DShape::Gen3DEllipse(const KivVector3d& centre, const KivVector3d& rotation, float radiusX,
                              float radiusY)
{
    reset(KIV_3D_SHAPE_ELLIPSE);
    m_vectors[0] = centre;
    m_vectors[1] = rotation;
    m_reals[0] = radiusX;
    m_reals[1] = radiusY;
}

bool Kiv3DShape::Get3DEllipse(KivVector3d& centre, KivVector3d& rotation, float& radiusX,
                              float& radiusY) const
{
    if (m_type != KIV_3D_SHAPE_ELLIPSE)
        return false;
    centre = m_vectors[0];
    rotation = m_vectors[1];
    radiusX = m_reals[0];
    radiusY = m_reals[1];
    return true;
}

void Kiv3DShape::Gen3DEllipsoid(const KivVector3d& centre, const KivVector3d& rotation,
                                const KivVector3d& radii)
{
    reset(KIV_3D_SHAPE_ELLIPSOID);
    m_vectors = {centre, rotation, radii};
}

bool Kiv3DShape::Get3DEllipsoid(KivVector3d& centre, KivVector3d& rotation, KivVector3d& radii) const
{
    if (m_type != KIV_3D_SHAPE_ELLIPSOID)
        return false;
    centre = m_vectors[0];
    rotation = m_vectors[1];
    radii = m_vectors[2];
    return true;
}

void Kiv3DShape::Gen3DRect(const KivVector3d& centre, const KivVector3d& rotation, float width, float height)
{
    reset(KIV_3D_SHAPE_RECT);
    m_vectors[0] = centre;
    m_vectors[1] = rotation;
    m_reals[0] = width;
    m_reals[1] = height;
}

bool Kiv3DShape::Get3DRect(KivVector3d& centre, KivVector3d& rotation, float& width, float& height) const
{
    if (m_type != KIV_3D_SHAPE_RECT)
        return false;
    centre = m_vectors[0];
    rotation = m_vectors[1];
    width = m_reals[0];
    height = m_reals[1];
    return true;
}

void Kiv3DShape::Gen3DTorus(const KivVector3d& centre, const KivVector3d& normal, float ringRadius,
                            float tubeRadius, float startAngle, float sweepAngle, Kiv3DTorusType type)
{
    reset(KIV_3D_SHAPE_TORUS);
    m_vectors[0] = centre;
    m_vectors[1] = normal;
    m_reals = {ringRadius, tubeRadius, startAngle, sweepAngle, 0.0f};
    m_integer = type;
}

bool Kiv3DShape::Get3DTorus(KivVector3d& centre, KivVector3d& normal, float& ringRadius,
                            float& tubeRadius, float& startAngle, float& sweepAngle,
                            Kiv3DTorusType& type) const
{
    if (m_type != KIV_3D_SHAPE_TORUS)
        return false;
    centre = m_vectors[0];
    normal = m_vectors[1];
    ringRadius = m_reals[0];
    tubeRadius = m_reals[1];
    startAngle = m_reals[2];
    sweepAngle = m_reals[3];
    type = static_cast<Kiv3DTorusType>(m_integer);
    return true;
}

void Kiv3DShape::Gen3DTube(const KivVector3d& centre, const KivVector3d& normal, float innerRadius,
                           float outerRadius, float height, float startAngle, float sweepAngle)
{
    reset(KIV_3D_SHAPE_TUBE);
    m_vectors[0] = centre;
    m_vectors[1] = normal;
    m_reals = {innerRadius, outerRadius, height, startAngle, sweepAngle};
}

bool Kiv3DShape::Get3DTube(KivVector3d& centre, KivVector3d& normal, float& innerRadius,
                           float& outerRadius, float& height, float& startAngle, float& sweepAngle) const
{
    if (m_type != KIV_3D_SHAPE_TUBE)
        return false;
    centre = m_vectors[0];
    normal = m_vectors[1];
    innerRadius = m_reals[0];
    outerRadius = m_reals[1];
    height = m_reals[2];
    startAngle = m_reals[3];
    sweepAngle = m_reals[4];
    return true;
}

void Kiv3DShape::Gen3DArc(const KivVector3d& centre, const KivVector3d& normal, float radius,
                          float startAngle, float sweepAngle)
{
    reset(KIV_3D_SHAPE_ARC);
    m_vectors[0] = centre;
    m_vectors[1] = normal;
    m_reals[0] = radius;
    m_reals[1] = startAngle;
    m_reals[2] = sweepAngle;
}

bool Kiv3DShape::Get3DArc(KivVector3d& centre, KivVector3d& normal, float& radius, float& startAngle,
                          float& sweepAngle) const
{
    if (m_type != KIV_3D_SHAPE_ARC)
        return false;
    centre = m_vectors[0];
    normal = m_vectors[1];
    radius = m_reals[0];
    startAngle = m_reals[1];
    sweepAngle = m_reals[2];
    return true;
}

void Kiv3DShape::Gen3DAnyShape(const Kiv3DLineSet& lines)
{
    reset(KIV_3D_SHAPE_ANYSHAPE);
    m_lines = lines;
}

bool Kiv3DShape::Get3DAnyShape(Kiv3DLineSet& lines) const
{
    if (m_type != KIV_3D_SHAPE_ANYSHAPE)
        return false;
    lines = m_lines;
    return true;
}

} // namespace KIVNS
