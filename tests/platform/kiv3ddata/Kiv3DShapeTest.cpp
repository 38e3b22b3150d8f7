#include "Kiv3DLineSet.h"
#include "Kiv3DShape.h"
#include "Kiv3DShapeArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KIVNS;

namespace {

const KivVector3d A(1.5f, -2.25f, 3.0f);
const KivVector3d B(-4.0f, 5.125f, 0.1f);
const KivVector3d C(7.0f, 8.0f, -9.5f);
const KivVector3d Sentinel(-777.0f, -777.0f, -777.0f);
constexpr float Unset = -555.0f;

KivVector3dArray someVertices()
{
    KivVector3dArray vertices;
    vertices.Append(A);
    vertices.Append(B);
    vertices.Append(C);
    return vertices;
}

Kiv3DLineSet someLines()
{
    Kiv3DIntArray indices;
    for (int i : {0, 1, 1, 2, 2, 0, 0, 0})
        indices.Append(i);
    Kiv3DLineSet lines;
    EXPECT_TRUE(lines.SetData(someVertices(), indices));
    return lines;
}

bool sameVertices(const KivVector3dArray& a, const KivVector3dArray& b)
{
    if (a.Length() != b.Length())
        return false;
    for (int i = 0; i < a.Length(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

bool sameLines(const Kiv3DLineSet& a, const Kiv3DLineSet& b)
{
    if (a.NumVertex() != b.NumVertex() || a.NumLine() != b.NumLine())
        return false;
    for (int i = 0; i < 3 * a.NumVertex(); ++i)
        if (a.VertexData()[i] != b.VertexData()[i])
            return false;
    for (int i = 0; i < 2 * a.NumLine(); ++i)
        if (a.LineData()[i] != b.LineData()[i])
            return false;
    return true;
}

// One row per kind: how to build it, and whether its query gives back the
// built values (false also when the query itself refuses).
struct ShapeCase {
    Kiv3DShapeType kind;
    std::string name;
    std::function<void(Kiv3DShape&)> gen;
    std::function<bool(const Kiv3DShape&)> getMatches;
};

std::vector<ShapeCase> shapeCases()
{
    return {
        {KIV_3D_SHAPE_POINT, "point", [](Kiv3DShape& s) { s.Gen3DPoint(A); },
         [](const Kiv3DShape& s) {
             KivVector3d p = Sentinel;
             return s.Get3DPoint(p) && p == A;
         }},
        {KIV_3D_SHAPE_LINE, "line", [](Kiv3DShape& s) { s.Gen3DLine(A, B, KIV_3D_LINE_RAY_REVERSED); },
         [](const Kiv3DShape& s) {
             KivVector3d p = Sentinel, q = Sentinel;
             Kiv3DLineType t = KIV_3D_LINE_INFINITE;
             return s.Get3DLine(p, q, t) && p == A && q == B && t == KIV_3D_LINE_RAY_REVERSED;
         }},
        {KIV_3D_SHAPE_LINESEGMENT, "line segment", [](Kiv3DShape& s) { s.Gen3DLineSegment(B, C); },
         [](const Kiv3DShape& s) {
             KivVector3d p = Sentinel, q = Sentinel;
             return s.Get3DLineSegment(p, q) && p == B && q == C;
         }},
        {KIV_3D_SHAPE_CIRCLE, "circle", [](Kiv3DShape& s) { s.Gen3DCircle(A, B, 2.5f); },
         [](const Kiv3DShape& s) {
             KivVector3d c = Sentinel, n = Sentinel;
             float r = Unset;
             return s.Get3DCircle(c, n, r) && c == A && n == B && r == 2.5f;
         }},
        {KIV_3D_SHAPE_PLANE, "plane", [](Kiv3DShape& s) { s.Gen3DPlane(C, A); },
         [](const Kiv3DShape& s) {
             KivVector3d p = Sentinel, n = Sentinel;
             return s.Get3DPlane(p, n) && p == C && n == A;
         }},
        {KIV_3D_SHAPE_BOX, "box", [](Kiv3DShape& s) { s.Gen3DBox(A, B, C); },
         [](const Kiv3DShape& s) {
             KivVector3d c = Sentinel, r = Sentinel, z = Sentinel;
             return s.Get3DBox(c, r, z) && c == A && r == B && z == C;
         }},
        {KIV_3D_SHAPE_SPHERE, "sphere", [](Kiv3DShape& s) { s.Gen3DSphere(B, 0.75f); },
         [](const Kiv3DShape& s) {
             KivVector3d c = Sentinel;
             float r = Unset;
             return s.Get3DSphere(c, r) && c == B && r == 0.75f;
         }},
        {KIV_3D_SHAPE_CYLINDER, "cylinder", [](Kiv3DShape& s) { s.Gen3DCylinder(A, C, 1.25f, 6.5f); },
         [](const Kiv3DShape& s) {
             KivVector3d c = Sentinel, a = Sentinel;
             float r = Unset, h = Unset;
             return s.Get3DCylinder(c, a, r, h) && c == A && a == C && r == 1.25f && h == 6.5f;
         }},
        {KIV_3D_SHAPE_TRIANGLE, "triangle", [](Kiv3DShape& s) { s.Gen3DTriangle(C, B, A); },
         [](const Kiv3DShape& s) {
             KivVector3d a = Sentinel, b = Sentinel, c = Sentinel;
             return s.Get3DTriangle(a, b, c) && a == C && b == B && c == A;
         }},
        {KIV_3D_SHAPE_POLYGON, "polygon", [](Kiv3DShape& s) { s.Gen3DPolygon(someVertices()); },
         [](const Kiv3DShape& s) {
             KivVector3dArray v;
             v.Append(Sentinel);
             return s.Get3DPolygon(v) && sameVertices(v, someVertices());
         }},
        {KIV_3D_SHAPE_ELLIPSE, "ellipse", [](Kiv3DShape& s) { s.Gen3DEllipse(B, A, 4.0f, 3.0f); },
         [](const Kiv3DShape& s) {
             KivVector3d c = Sentinel, r = Sentinel;
             float a = Unset, b = Unset;
             return s.Get3DEllipse(c, r, a, b) && c == B && r == A && a == 4.0f && b == 3.0f;
         }},
        {KIV_3D_SHAPE_ELLIPSOID, "ellipsoid", [](Kiv3DShape& s) { s.Gen3DEllipsoid(C, A, B); },
         [](const Kiv3DShape& s) {
             KivVector3d c = Sentinel, r = Sentinel, x = Sentinel;
             return s.Get3DEllipsoid(c, r, x) && c == C && r == A && x == B;
         }},
        {KIV_3D_SHAPE_RECT, "rect", [](Kiv3DShape& s) { s.Gen3DRect(A, C, 10.0f, 20.0f); },
         [](const Kiv3DShape& s) {
             KivVector3d c = Sentinel, r = Sentinel;
             float w = Unset, h = Unset;
             return s.Get3DRect(c, r, w, h) && c == A && r == C && w == 10.0f && h == 20.0f;
         }},
        {KIV_3D_SHAPE_TORUS, "torus",
         [](Kiv3DShape& s) { s.Gen3DTorus(B, C, 9.0f, 1.0f, 30.0f, 120.0f, KIV_3D_TORUS_SECTOR); },
         [](const Kiv3DShape& s) {
             KivVector3d c = Sentinel, n = Sentinel;
             float r1 = Unset, r2 = Unset, a0 = Unset, a1 = Unset;
             Kiv3DTorusType t = KIV_3D_TORUS_FULL;
             return s.Get3DTorus(c, n, r1, r2, a0, a1, t) && c == B && n == C && r1 == 9.0f
                    && r2 == 1.0f && a0 == 30.0f && a1 == 120.0f && t == KIV_3D_TORUS_SECTOR;
         }},
        {KIV_3D_SHAPE_TUBE, "tube",
         [](Kiv3DShape& s) { s.Gen3DTube(C, B, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f); },
         [](const Kiv3DShape& s) {
             KivVector3d c = Sentinel, n = Sentinel;
             float r1 = Unset, r2 = Unset, h = Unset, a0 = Unset, a1 = Unset;
             return s.Get3DTube(c, n, r1, r2, h, a0, a1) && c == C && n == B && r1 == 2.0f
                    && r2 == 3.0f && h == 4.0f && a0 == 5.0f && a1 == 6.0f;
         }},
        {KIV_3D_SHAPE_ARC, "arc", [](Kiv3DShape& s) { s.Gen3DArc(A, B, 7.0f, -45.0f, 270.0f); },
         [](const Kiv3DShape& s) {
             KivVector3d c = Sentinel, n = Sentinel;
             float r = Unset, a0 = Unset, a1 = Unset;
             return s.Get3DArc(c, n, r, a0, a1) && c == A && n == B && r == 7.0f && a0 == -45.0f
                    && a1 == 270.0f;
         }},
        {KIV_3D_SHAPE_ANYSHAPE, "any shape", [](Kiv3DShape& s) { s.Gen3DAnyShape(someLines()); },
         [](const Kiv3DShape& s) {
             Kiv3DLineSet lines;
             return s.Get3DAnyShape(lines) && sameLines(lines, someLines());
         }},
    };
}

// Every query of another kind must refuse and leave its outputs alone.
void expectOtherQueriesRefuse(const Kiv3DShape& s, const std::string& name)
{
    KivVector3d p = Sentinel, q = Sentinel, r = Sentinel;
    float f1 = Unset, f2 = Unset, f3 = Unset, f4 = Unset, f5 = Unset;
    Kiv3DLineType lt = KIV_3D_LINE_RAY;
    Kiv3DTorusType tt = KIV_3D_TORUS_SECTOR;
    KivVector3dArray vertices;
    Kiv3DLineSet lines;
    const Kiv3DShapeType kind = s.ShapeType3D();
    int answered = 0;
    answered += s.Get3DPoint(p) != (kind == KIV_3D_SHAPE_POINT);
    answered += s.Get3DLine(p, q, lt) != (kind == KIV_3D_SHAPE_LINE);
    answered += s.Get3DLineSegment(p, q) != (kind == KIV_3D_SHAPE_LINESEGMENT);
    answered += s.Get3DCircle(p, q, f1) != (kind == KIV_3D_SHAPE_CIRCLE);
    answered += s.Get3DPlane(p, q) != (kind == KIV_3D_SHAPE_PLANE);
    answered += s.Get3DBox(p, q, r) != (kind == KIV_3D_SHAPE_BOX);
    answered += s.Get3DSphere(p, f1) != (kind == KIV_3D_SHAPE_SPHERE);
    answered += s.Get3DCylinder(p, q, f1, f2) != (kind == KIV_3D_SHAPE_CYLINDER);
    answered += s.Get3DTriangle(p, q, r) != (kind == KIV_3D_SHAPE_TRIANGLE);
    answered += s.Get3DPolygon(vertices) != (kind == KIV_3D_SHAPE_POLYGON);
    answered += s.Get3DEllipse(p, q, f1, f2) != (kind == KIV_3D_SHAPE_ELLIPSE);
    answered += s.Get3DEllipsoid(p, q, r) != (kind == KIV_3D_SHAPE_ELLIPSOID);
    answered += s.Get3DRect(p, q, f1, f2) != (kind == KIV_3D_SHAPE_RECT);
    answered += s.Get3DTorus(p, q, f1, f2, f3, f4, tt) != (kind == KIV_3D_SHAPE_TORUS);
    answered += s.Get3DTube(p, q, f1, f2, f3, f4, f5) != (kind == KIV_3D_SHAPE_TUBE);
    answered += s.Get3DArc(p, q, f1, f2, f3) != (kind == KIV_3D_SHAPE_ARC);
    answered += s.Get3DAnyShape(lines) != (kind == KIV_3D_SHAPE_ANYSHAPE);
    EXPECT_EQ(answered, 0) << name << ": a query answered for the wrong kind";
    if (kind == KIV_3D_SHAPE_NONE) {
        EXPECT_EQ(p, Sentinel);
        EXPECT_EQ(f1, Unset);
        EXPECT_EQ(lt, KIV_3D_LINE_RAY);
        EXPECT_EQ(tt, KIV_3D_TORUS_SECTOR);
    }
}

} // namespace

TEST(Kiv3DShape, GenThenGetGivesBackEveryKindsValues)
{
    const auto cases = shapeCases();
    ASSERT_EQ(cases.size(), 17u);
    for (const ShapeCase& c : cases) {
        Kiv3DShape shape;
        c.gen(shape);
        EXPECT_EQ(shape.ShapeType3D(), c.kind) << c.name;
        EXPECT_TRUE(c.getMatches(shape)) << c.name;
        expectOtherQueriesRefuse(shape, c.name);
    }
}

// Each turn is right-handed and they compose as Rz Ry Rx: a pitch of 90
// carries +X to -Z, a roll of 90 carries +Y to +Z, a yaw of 90 carries +X
// to +Y, and roll comes first.
TEST(Kiv3DShape, BoxAndRectangleCornersTurnRollPitchYawInThatOrder)
{
    const struct {
        const char* name;
        KivVector3d rotation;
        KivVector3d corner1; // of the box (+1, -2, -3) about the centre
        KivVector3d rect0;   // of the rectangle (-2, +1, 0)
    } cases[] = {
        {"unturned", {0, 0, 0}, {1, -2, -3}, {-2, 1, 0}},
        {"pitch", {0, 90, 0}, {-3, -2, -1}, {0, 1, 2}},
        {"roll", {90, 0, 0}, {1, 3, -2}, {-2, 0, 1}},
        {"yaw", {0, 0, 90}, {2, 1, -3}, {-1, -2, 0}},
        {"roll then pitch", {90, 90, 0}, {-2, 3, -1}, {1, 0, 2}},
    };
    const KivVector3d centre(10, 20, 30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kiv3DShape box, rect;
        box.Gen3DBox(centre, c.rotation, KivVector3d(2, 4, 6));
        rect.Gen3DRect(centre, c.rotation, 4, 2);
        std::array<KivVector3d, 8> b;
        std::array<KivVector3d, 4> r;
        ASSERT_TRUE(box.Get3DBoxCorners(b));
        ASSERT_TRUE(rect.Get3DRectCorners(r));
        EXPECT_FALSE(box.Get3DRectCorners(r));
        EXPECT_FALSE(rect.Get3DBoxCorners(b));
        const KivVector3d got[2] = {b[1] - centre, r[0] - centre};
        const KivVector3d want[2] = {c.corner1, c.rect0};
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(got[i].x, want[i].x, 1e-5);
            EXPECT_NEAR(got[i].y, want[i].y, 1e-5);
            EXPECT_NEAR(got[i].z, want[i].z, 1e-5);
        }
    }
}

TEST(Kiv3DShape, DefaultShapeHasNoKindAndAnswersNoQuery)
{
    const Kiv3DShape shape;
    EXPECT_EQ(shape.ShapeType3D(), KIV_3D_SHAPE_NONE);
    expectOtherQueriesRefuse(shape, "default");
}

TEST(Kiv3DShape, RebuildingForgetsTheOldKind)
{
    // A scratch shape is reused record after record: each Gen must replace
    // everything the previous kind left.
    const auto cases = shapeCases();
    Kiv3DShape scratch;
    for (const ShapeCase& previous : cases) {
        for (const ShapeCase& next : cases) {
            previous.gen(scratch);
            next.gen(scratch);
            ASSERT_EQ(scratch.ShapeType3D(), next.kind) << previous.name << " -> " << next.name;
            ASSERT_TRUE(next.getMatches(scratch)) << previous.name << " -> " << next.name;
        }
    }
    scratch.Gen3DPolygon(someVertices());
    scratch.Gen3DPolygon(KivVector3dArray());
    KivVector3dArray vertices = someVertices();
    ASSERT_TRUE(scratch.Get3DPolygon(vertices));
    EXPECT_EQ(vertices.Length(), 0);
}

TEST(Kiv3DShape, LineAndTorusTypesOutsideTheNamedOnesPassThrough)
{
    Kiv3DShape shape;
    shape.Gen3DLine(A, B, static_cast<Kiv3DLineType>(42));
    KivVector3d p, q;
    Kiv3DLineType type = KIV_3D_LINE_SEGMENT;
    ASSERT_TRUE(shape.Get3DLine(p, q, type));
    EXPECT_EQ(static_cast<int>(type), 42);

    shape.Gen3DTorus(A, B, 1, 2, 3, 4, static_cast<Kiv3DTorusType>(-3));
    float f = 0;
    Kiv3DTorusType torus = KIV_3D_TORUS_FULL;
    ASSERT_TRUE(shape.Get3DTorus(p, q, f, f, f, f, torus));
    EXPECT_EQ(static_cast<int>(torus), -3);
}

TEST(Kiv3DShape, CopiesAreDeep)
{
    Kiv3DShape original;
    original.Gen3DPolygon(someVertices());
    Kiv3DShape copy = original;
    copy.Gen3DPoint(C);
    KivVector3dArray vertices;
    ASSERT_TRUE(original.Get3DPolygon(vertices));
    EXPECT_TRUE(sameVertices(vertices, someVertices()));
    vertices[0] = Sentinel;
    KivVector3dArray again;
    ASSERT_TRUE(original.Get3DPolygon(again));
    EXPECT_EQ(again[0], A);
}

TEST(Kiv3DLineSet, LinesResolveTheirEndPoints)
{
    const Kiv3DLineSet lines = someLines();
    ASSERT_EQ(lines.NumVertex(), 3);
    ASSERT_EQ(lines.NumLine(), 4);
    EXPECT_EQ(lines.VertexData()[3], B.x);
    EXPECT_EQ(lines.LineData()[3], 2);
    const Kiv3DLineSet::Line second = lines[1];
    EXPECT_EQ(second.first, B);
    EXPECT_EQ(second.second, C);
    EXPECT_EQ(second.type, KIV_3D_LINE_SEGMENT);
    EXPECT_EQ(lines[3].first, lines[3].second);
    EXPECT_THROW(lines[4], std::out_of_range);
    EXPECT_THROW(lines[-1], std::out_of_range);
}

TEST(Kiv3DLineSet, RefusesBadIndicesAndKeepsItsData)
{
    Kiv3DLineSet lines = someLines();
    const auto tryIndices = [&](std::initializer_list<int> values) {
        Kiv3DIntArray indices;
        for (int v : values)
            indices.Append(v);
        return lines.SetData(someVertices(), indices);
    };
    EXPECT_FALSE(tryIndices({0, 1, 2}));
    EXPECT_FALSE(tryIndices({0, 3}));
    EXPECT_FALSE(tryIndices({-1, 0}));
    EXPECT_TRUE(sameLines(lines, someLines()));
    EXPECT_TRUE(tryIndices({}));
    EXPECT_EQ(lines.NumLine(), 0);
    EXPECT_EQ(lines.NumVertex(), 3);
    EXPECT_EQ(lines.LineData(), nullptr);

    Kiv3DLineSet empty;
    EXPECT_TRUE(empty.SetData(KivVector3dArray(), Kiv3DIntArray()));
    EXPECT_EQ(empty.VertexData(), nullptr);
}

TEST(Kiv3DShapeArray, AddersAppendTheirKindsInOrder)
{
    Kiv3DShapeArray shapes;
    shapes.Add3DPoint(A);
    shapes.Add3DLine(A, B, KIV_3D_LINE_SEGMENT);
    shapes.Add3DCircle(A, B, 1.0f);
    shapes.Add3DBox(A, B, C);
    shapes.Add3DPolygon(someVertices());
    shapes.Add3DEllipse(A, B, 2.0f, 1.0f);
    shapes.Add3DArc(C, B, 3.0f, 10.0f, 20.0f);
    const std::vector<Kiv3DShapeType> kinds = {KIV_3D_SHAPE_POINT,   KIV_3D_SHAPE_LINE,    KIV_3D_SHAPE_CIRCLE,
                                               KIV_3D_SHAPE_BOX,     KIV_3D_SHAPE_POLYGON, KIV_3D_SHAPE_ELLIPSE,
                                               KIV_3D_SHAPE_ARC};
    ASSERT_EQ(shapes.Length(), static_cast<int>(kinds.size()));
    for (int i = 0; i < shapes.Length(); ++i)
        EXPECT_EQ(shapes[i].ShapeType3D(), kinds[static_cast<size_t>(i)]) << i;

    KivVector3d c, n;
    float r = 0, a0 = 0, a1 = 0;
    ASSERT_TRUE(shapes[6].Get3DArc(c, n, r, a0, a1));
    EXPECT_EQ(c, C);
    EXPECT_EQ(n, B);
    EXPECT_EQ(r, 3.0f);
    EXPECT_EQ(a0, 10.0f);
    EXPECT_EQ(a1, 20.0f);
}

TEST(Kiv3DShapeArray, InsertIndexAndCopies)
{
    Kiv3DShapeArray shapes;
    Kiv3DShape point;
    point.Gen3DPoint(A);
    Kiv3DShape sphere;
    sphere.Gen3DSphere(B, 1.0f);
    EXPECT_TRUE(shapes.Insert(shapes.Length(), point));
    EXPECT_TRUE(shapes.Insert(0, sphere));
    EXPECT_FALSE(shapes.Insert(3, point));
    EXPECT_FALSE(shapes.Insert(-1, point));
    ASSERT_EQ(shapes.Length(), 2);
    EXPECT_EQ(shapes[0].ShapeType3D(), KIV_3D_SHAPE_SPHERE);
    EXPECT_EQ(shapes[1].ShapeType3D(), KIV_3D_SHAPE_POINT);
    EXPECT_THROW(shapes[2], std::out_of_range);
    EXPECT_THROW(static_cast<const Kiv3DShapeArray&>(shapes)[-1], std::out_of_range);

    // The array holds its own copies.
    point.Gen3DPoint(C);
    KivVector3d p;
    ASSERT_TRUE(shapes[1].Get3DPoint(p));
    EXPECT_EQ(p, A);

    Kiv3DShapeArray copy = shapes;
    copy[1].Gen3DPoint(C);
    copy.Clear();
    ASSERT_TRUE(shapes[1].Get3DPoint(p));
    EXPECT_EQ(p, A);
    EXPECT_EQ(copy.Length(), 0);
}

TEST(Kiv3DShapeArray, ReserveKeepsShapesAndAppendsInPlace)
{
    Kiv3DShapeArray shapes;
    shapes.Add3DPoint(A);
    for (const int count : {-5, 0, 1})
        shapes.Reserve(count);
    ASSERT_EQ(shapes.Length(), 1);

    shapes.Reserve(100);
    EXPECT_EQ(shapes.Length(), 1);
    // Appending within the reserved room leaves the shapes already held where
    // they are.
    const Kiv3DShape* first = &shapes[0];
    for (int i = 1; i < 100; ++i)
        shapes.Add3DCircle(B, C, static_cast<float>(i));
    EXPECT_EQ(&shapes[0], first);
    ASSERT_EQ(shapes.Length(), 100);
    KivVector3d p;
    ASSERT_TRUE(shapes[0].Get3DPoint(p));
    EXPECT_EQ(p, A);
    EXPECT_EQ(shapes[99].ShapeType3D(), KIV_3D_SHAPE_CIRCLE);
}
