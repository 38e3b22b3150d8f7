/*
 * Keeps one geometric shape at a time in shared slots: a type tag, vectors, floats and an integer,
 * plus a point array or a line set for shapes of variable size. Each Gen method goes through
 * store, which wipes the previous shape; the matching Get method goes through load, which refuses
 * when the tag differs. Slots are known only by position, so both sides must list their values in
 * the same order. The corner methods start from the box and rectangle getters and let placeCorners
 * turn and move the result.
 */
#include "Kiv3DShape.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace KIVNS {

namespace {

// Corners about the origin, given in float, turned by R = Rz Ry Rx of the
// angles in degrees and moved to the centre; computed in double.
template <size_t N>
void placeCorners(const KivVector3d& centre, const KivVector3d& degrees, std::array<KivVector3d, N>& corners)
{
    const double toRadians = 3.141592653589793 / 180.0;
    const double cr = std::cos(degrees.x * toRadians), sr = std::sin(degrees.x * toRadians);
    const double cp = std::cos(degrees.y * toRadians), sp = std::sin(degrees.y * toRadians);
    const double cy = std::cos(degrees.z * toRadians), sy = std::sin(degrees.z * toRadians);
    // The x rotation acts first, then y, then z. With degrees (0, 0, 90) the rows become (0, -1,
    // 0), (1, 0, 0), (0, 0, 1) up to rounding, so a corner at (1, 0, 0) turns to (0, 1, 0) before
    // the centre is added.
    const double r[3][3] = {{cp * cy, sr * sp * cy - cr * sy, cr * sp * cy + sr * sy},
                            {cp * sy, sr * sp * sy + cr * cy, cr * sp * sy - sr * cy},
                            {-sp, sr * cp, cr * cp}};
    const double c[3] = {centre.x, centre.y, centre.z};
    for (KivVector3d& p : corners) {
        const double v[3] = {p.x, p.y, p.z};
        float out[3];
        // The centre is added while still in double, so each coordinate is rounded to float only
        // once.
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<float>(r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2] + c[i]);
        p = KivVector3d(out[0], out[1], out[2]);
    }
}

} // namespace

// Resets the whole object before filling it, so no points, lines or slot values of the previous
// shape survive. The lists hold copies of the vectors and floats, which the reset cannot touch.
void Kiv3DShape::store(Kiv3DShapeType type, std::initializer_list<KivVector3d> vectors,
                       std::initializer_list<float> reals, int integer)
{
    // std::copy does not check the room in the slots. The largest users are the tube with five
    // floats and the box, triangle and ellipsoid with three vectors; a shape needing more must
    // enlarge the arrays.
    assert(vectors.size() <= m_vectors.size() && reals.size() <= m_reals.size());
    *this = Kiv3DShape();
    m_type = type;
    std::copy(vectors.begin(), vectors.end(), m_vectors.begin());
    std::copy(reals.begin(), reals.end(), m_reals.begin());
    m_integer = integer;
}

// Writes the slots to the given addresses in list order, none of which may be null. On a type
// mismatch nothing is written, so the caller's variables keep their values.
bool Kiv3DShape::load(Kiv3DShapeType type, std::initializer_list<KivVector3d*> vectors,
                      std::initializer_list<float*> reals) const
{
    assert(vectors.size() <= m_vectors.size() && reals.size() <= m_reals.size());
    if (m_type != type)
        return false;
    // The index restarts for the floats: for a cylinder, centre and axis come from vector slots 0
    // and 1, radius and height from float slots 0 and 1.
    size_t i = 0;
    for (KivVector3d* vector : vectors)
        *vector = m_vectors[i++];
    i = 0;
    for (float* real : reals)
        *real = m_reals[i++];
    return true;
}

void Kiv3DShape::Gen3DPoint(const KivVector3d& point)
{
    store(KIV_3D_SHAPE_POINT, {point});
}

bool Kiv3DShape::Get3DPoint(KivVector3d& point) const
{
    return load(KIV_3D_SHAPE_POINT, {&point});
}

void Kiv3DShape::Gen3DLine(const KivVector3d& first, const KivVector3d& second, Kiv3DLineType type)
{
    // The empty float list is there to reach the integer slot, which carries the line type.
    store(KIV_3D_SHAPE_LINE, {first, second}, {}, type);
}

bool Kiv3DShape::Get3DLine(KivVector3d& first, KivVector3d& second, Kiv3DLineType& type) const
{
    // Only vectors and floats pass through load, so the integer is read separately, once the tag
    // is known to match.
    if (!load(KIV_3D_SHAPE_LINE, {&first, &second}))
        return false;
    type = static_cast<Kiv3DLineType>(m_integer);
    return true;
}

void Kiv3DShape::Gen3DLineSegment(const KivVector3d& first, const KivVector3d& second)
{
    // Fills the same two vector slots as a line; the tag alone tells them apart, so Get3DLine
    // refuses a segment.
    store(KIV_3D_SHAPE_LINESEGMENT, {first, second});
}

bool Kiv3DShape::Get3DLineSegment(KivVector3d& first, KivVector3d& second) const
{
    return load(KIV_3D_SHAPE_LINESEGMENT, {&first, &second});
}

void Kiv3DShape::Gen3DCircle(const KivVector3d& centre, const KivVector3d& normal, float radius)
{
    // The normal is stored as given, without being scaled to unit length.
    store(KIV_3D_SHAPE_CIRCLE, {centre, normal}, {radius});
}

bool Kiv3DShape::Get3DCircle(KivVector3d& centre, KivVector3d& normal, float& radius) const
{
    return load(KIV_3D_SHAPE_CIRCLE, {&centre, &normal}, {&radius});
}

void Kiv3DShape::Gen3DPlane(const KivVector3d& point, const KivVector3d& normal)
{
    store(KIV_3D_SHAPE_PLANE, {point, normal});
}

bool Kiv3DShape::Get3DPlane(KivVector3d& point, KivVector3d& normal) const
{
    return load(KIV_3D_SHAPE_PLANE, {&point, &normal});
}

void Kiv3DShape::Gen3DBox(const KivVector3d& centre, const KivVector3d& rotation, const KivVector3d& size)
{
    // The rotation is three angles in degrees about x, y and z, as Get3DBoxCorners hands it to
    // placeCorners.
    store(KIV_3D_SHAPE_BOX, {centre, rotation, size});
}

bool Kiv3DShape::Get3DBox(KivVector3d& centre, KivVector3d& rotation, KivVector3d& size) const
{
    return load(KIV_3D_SHAPE_BOX, {&centre, &rotation, &size});
}

void Kiv3DShape::Gen3DSphere(const KivVector3d& centre, float radius)
{
    store(KIV_3D_SHAPE_SPHERE, {centre}, {radius});
}

bool Kiv3DShape::Get3DSphere(KivVector3d& centre, float& radius) const
{
    return load(KIV_3D_SHAPE_SPHERE, {&centre}, {&radius});
}

void Kiv3DShape::Gen3DCylinder(const KivVector3d& centre, const KivVector3d& axis, float radius, float height)
{
    store(KIV_3D_SHAPE_CYLINDER, {centre, axis}, {radius, height});
}

bool Kiv3DShape::Get3DCylinder(KivVector3d& centre, KivVector3d& axis, float& radius, float& height) const
{
    return load(KIV_3D_SHAPE_CYLINDER, {&centre, &axis}, {&radius, &height});
}

void Kiv3DShape::Gen3DTriangle(const KivVector3d& a, const KivVector3d& b, const KivVector3d& c)
{
    store(KIV_3D_SHAPE_TRIANGLE, {a, b, c});
}

bool Kiv3DShape::Get3DTriangle(KivVector3d& a, KivVector3d& b, KivVector3d& c) const
{
    return load(KIV_3D_SHAPE_TRIANGLE, {&a, &b, &c});
}

void Kiv3DShape::Gen3DPolygon(const KivVector3dArray& vertices)
{
    // Must come before the points are assigned, because the reset inside store would empty them
    // again.
    store(KIV_3D_SHAPE_POLYGON, {});
    m_points = vertices;
}

bool Kiv3DShape::Get3DPolygon(KivVector3dArray& vertices) const
{
    // With no addresses to fill, load serves purely as the type check.
    if (!load(KIV_3D_SHAPE_POLYGON, {}))
        return false;
    vertices = m_points;
    return true;
}

void Kiv3DShape::Gen3DEllipse(const KivVector3d& centre, const KivVector3d& rotation, float radiusX,
                              float radiusY)
{
    // The second vector slot holds a rotation here, where the circle keeps a normal.
    store(KIV_3D_SHAPE_ELLIPSE, {centre, rotation}, {radiusX, radiusY});
}

bool Kiv3DShape::Get3DEllipse(KivVector3d& centre, KivVector3d& rotation, float& radiusX,
                              float& radiusY) const
{
    return load(KIV_3D_SHAPE_ELLIPSE, {&centre, &rotation}, {&radiusX, &radiusY});
}

void Kiv3DShape::Gen3DEllipsoid(const KivVector3d& centre, const KivVector3d& rotation,
                                const KivVector3d& radii)
{
    // The three radii travel as one vector, so no float slot is used.
    store(KIV_3D_SHAPE_ELLIPSOID, {centre, rotation, radii});
}

bool Kiv3DShape::Get3DEllipsoid(KivVector3d& centre, KivVector3d& rotation, KivVector3d& radii) const
{
    return load(KIV_3D_SHAPE_ELLIPSOID, {&centre, &rotation, &radii});
}

void Kiv3DShape::Gen3DRect(const KivVector3d& centre, const KivVector3d& rotation, float width, float height)
{
    store(KIV_3D_SHAPE_RECT, {centre, rotation}, {width, height});
}

bool Kiv3DShape::Get3DRect(KivVector3d& centre, KivVector3d& rotation, float& width, float& height) const
{
    return load(KIV_3D_SHAPE_RECT, {&centre, &rotation}, {&width, &height});
}

bool Kiv3DShape::Get3DBoxCorners(std::array<KivVector3d, 8>& corners) const
{
    KivVector3d centre, rotation, size;
    if (!Get3DBox(centre, rotation, size))
        return false;
    // Half sizes, because the corners are first laid out about the origin.
    const float x = size.x * 0.5f, y = size.y * 0.5f, z = size.z * 0.5f;
    // The first four corners go round the face at -y and the last four repeat them at +y, so
    // corner i + 4 faces corner i. An unrotated box of size (2, 4, 6) at the origin has corner 0
    // at (-1, -2, -3) and corner 6 at (1, 2, 3).
    corners = {KivVector3d(-x, -y, -z), KivVector3d(x, -y, -z), KivVector3d(x, -y, z), KivVector3d(-x, -y, z),
               KivVector3d(-x, y, -z),  KivVector3d(x, y, -z),  KivVector3d(x, y, z),  KivVector3d(-x, y, z)};
    placeCorners(centre, rotation, corners);
    return true;
}

bool Kiv3DShape::Get3DRectCorners(std::array<KivVector3d, 4>& corners) const
{
    KivVector3d centre, rotation;
    float width = 0, height = 0;
    if (!Get3DRect(centre, rotation, width, height))
        return false;
    const float w = width * 0.5f, h = height * 0.5f;
    // The rectangle starts in the plane z = 0, and its corners run clockwise seen from +z. Width 4
    // and height 2 give (-2, 1, 0), (2, 1, 0), (2, -1, 0), (-2, -1, 0) before placing.
    corners = {KivVector3d(-w, h, 0), KivVector3d(w, h, 0), KivVector3d(w, -h, 0), KivVector3d(-w, -h, 0)};
    placeCorners(centre, rotation, corners);
    return true;
}

void Kiv3DShape::Gen3DTorus(const KivVector3d& centre, const KivVector3d& normal, float ringRadius,
                            float tubeRadius, float startAngle, float sweepAngle, Kiv3DTorusType type)
{
    store(KIV_3D_SHAPE_TORUS, {centre, normal}, {ringRadius, tubeRadius, startAngle, sweepAngle}, type);
}

bool Kiv3DShape::Get3DTorus(KivVector3d& centre, KivVector3d& normal, float& ringRadius,
                            float& tubeRadius, float& startAngle, float& sweepAngle,
                            Kiv3DTorusType& type) const
{
    if (!load(KIV_3D_SHAPE_TORUS, {&centre, &normal}, {&ringRadius, &tubeRadius, &startAngle, &sweepAngle}))
        return false;
    // The integer slot means a torus type only under this tag; a line keeps its own type there.
    type = static_cast<Kiv3DTorusType>(m_integer);
    return true;
}

void Kiv3DShape::Gen3DTube(const KivVector3d& centre, const KivVector3d& normal, float innerRadius,
                           float outerRadius, float height, float startAngle, float sweepAngle)
{
    // The height sits between the radii and the angles; Get3DTube must keep this order.
    store(KIV_3D_SHAPE_TUBE, {centre, normal}, {innerRadius, outerRadius, height, startAngle, sweepAngle});
}

bool Kiv3DShape::Get3DTube(KivVector3d& centre, KivVector3d& normal, float& innerRadius,
                           float& outerRadius, float& height, float& startAngle, float& sweepAngle) const
{
    return load(KIV_3D_SHAPE_TUBE, {&centre, &normal},
                {&innerRadius, &outerRadius, &height, &startAngle, &sweepAngle});
}

void Kiv3DShape::Gen3DArc(const KivVector3d& centre, const KivVector3d& rotation, float radius,
                          float startAngle, float sweepAngle)
{
    store(KIV_3D_SHAPE_ARC, {centre, rotation}, {radius, startAngle, sweepAngle});
}

bool Kiv3DShape::Get3DArc(KivVector3d& centre, KivVector3d& rotation, float& radius, float& startAngle,
                          float& sweepAngle) const
{
    return load(KIV_3D_SHAPE_ARC, {&centre, &rotation}, {&radius, &startAngle, &sweepAngle});
}

void Kiv3DShape::Gen3DAnyShape(const Kiv3DLineSet& lines)
{
    // Tag first, lines second, as for the polygon: store clears the line set.
    store(KIV_3D_SHAPE_ANYSHAPE, {});
    m_lines = lines;
}

bool Kiv3DShape::Get3DAnyShape(Kiv3DLineSet& lines) const
{
    if (!load(KIV_3D_SHAPE_ANYSHAPE, {}))
        return false;
    lines = m_lines;
    return true;
}

} // namespace KIVNS
