// One array of every kind both CAD formats carry, written and read back in
// each format; what comes back is what went in.
#include "CadTestUtil.h"
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

using namespace KIVNS;
using cadtest::expectNear;

namespace {

// Where an arc's end points lie; rotation angles may differ when the arc
// itself is the same.
void arcEnds(const Kiv3DShape& s, KivVector3d& from, KivVector3d& to, KivVector3d& normal)
{
    KivVector3d c, r;
    float radius = 0, start = 0, sweep = 0;
    ASSERT_TRUE(s.Get3DArc(c, r, radius, start, sweep));
    const KivMatrix4 m = Kiv3DAxisTransform::RotationFromAngles(r);
    const KivVector3d x(m.Value(0, 0), m.Value(1, 0), m.Value(2, 0));
    const KivVector3d y(m.Value(0, 1), m.Value(1, 1), m.Value(2, 1));
    normal = KivVector3d(m.Value(0, 2), m.Value(1, 2), m.Value(2, 2));
    const double a = start * 3.141592653589793 / 180, b = (start + sweep) * 3.141592653589793 / 180;
    from = c + (x * static_cast<float>(std::cos(a)) + y * static_cast<float>(std::sin(a))) * radius;
    to = c + (x * static_cast<float>(std::cos(b)) + y * static_cast<float>(std::sin(b))) * radius;
}

void expectSameShape(const Kiv3DShape& a, const Kiv3DShape& b)
{
    ASSERT_EQ(a.ShapeType3D(), b.ShapeType3D());
    KivVector3d p1, p2, q1, q2;
    float r1 = 0, r2 = 0;
    switch (a.ShapeType3D()) {
    case KIV_3D_SHAPE_POINT:
        a.Get3DPoint(p1);
        b.Get3DPoint(q1);
        expectNear(p1, q1);
        break;
    case KIV_3D_SHAPE_LINE: {
        Kiv3DLineType t1, t2;
        a.Get3DLine(p1, p2, t1);
        b.Get3DLine(q1, q2, t2);
        EXPECT_EQ(t1, t2);
        expectNear(p1, q1);
        expectNear(p2, q2);
        break;
    }
    case KIV_3D_SHAPE_CIRCLE:
        a.Get3DCircle(p1, p2, r1);
        b.Get3DCircle(q1, q2, r2);
        expectNear(p1, q1);
        expectNear(p2.Normalized(), q2.Normalized());
        EXPECT_NEAR(r1, r2, 1e-5);
        break;
    case KIV_3D_SHAPE_ARC: {
        KivVector3d n1, n2;
        arcEnds(a, p1, p2, n1);
        arcEnds(b, q1, q2, n2);
        expectNear(p1, q1);
        expectNear(p2, q2);
        expectNear(n1, n2);
        float s1, w1, s2, w2;
        a.Get3DArc(p1, p2, r1, s1, w1);
        b.Get3DArc(q1, q2, r2, s2, w2);
        EXPECT_NEAR(w1, w2, 1e-3);
        break;
    }
    default:
        ADD_FAILURE() << "unexpected kind " << a.ShapeType3D();
    }
}

class CadRoundTrip : public testing::TestWithParam<const char*> {};

} // namespace

TEST_P(CadRoundTrip, EveryKindComesBack)
{
    kivtest::TempDir dir;
    const std::string file = dir.file(std::string("shapes.") + GetParam());
    Kiv3DShapeArray shapes = cadtest::exchangeShapes();
    // A tilted arc, as both formats carry it with a frame of its own.
    shapes.Add3DArc(KivVector3d(1, -2, 0.5f), KivVector3d(35, -20, 0), 0.75f, 10, 200);
    KivVar path(file.c_str());
    Kiv3DFileOperation op;
    ASSERT_EQ(op.Save(shapes, path), 0);
    Kiv3DShapeArray back;
    ASSERT_EQ(op.Load(&back, path), 0);
    ASSERT_EQ(back.Length(), shapes.Length());
    for (int i = 0; i < shapes.Length(); ++i) {
        SCOPED_TRACE(i);
        expectSameShape(shapes[i], back[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CadRoundTrip, testing::Values("igs", "dxf"));

namespace {

// Every number of the kinds the table below uses, in getter order; a line
// segment as the line between its ends, as a shape record reads it back.
std::vector<float> numbersOf(const Kiv3DShape& s)
{
    std::vector<float> n;
    const auto add = [&n](std::initializer_list<KivVector3d> vs, std::initializer_list<float> rs = {}) {
        for (const KivVector3d& v : vs)
            n.insert(n.end(), {v.x, v.y, v.z});
        n.insert(n.end(), rs);
    };
    KivVector3d a, b, c;
    float r[3] = {};
    Kiv3DLineType type = KIV_3D_LINE_SEGMENT;
    KivVector3dArray points;
    Kiv3DLineSet set;
    if (s.Get3DPoint(a))
        add({a});
    else if (s.Get3DLine(a, b, type))
        add({a, b}, {float(type)});
    else if (s.Get3DLineSegment(a, b))
        add({a, b}, {float(KIV_3D_LINE_SEGMENT)});
    else if (s.Get3DCircle(a, b, r[0]))
        add({a, b}, {r[0]});
    else if (s.Get3DArc(a, b, r[0], r[1], r[2]))
        add({a, b}, {r[0], r[1], r[2]});
    else if (s.Get3DBox(a, b, c) || s.Get3DTriangle(a, b, c))
        add({a, b, c});
    else if (s.Get3DEllipse(a, b, r[0], r[1]) || s.Get3DRect(a, b, r[0], r[1]))
        add({a, b}, {r[0], r[1]});
    else if (s.Get3DSphere(a, r[0]))
        add({a}, {r[0]});
    else if (s.Get3DPolygon(points))
        for (int i = 0; i < points.Length(); ++i)
            add({points[i]});
    else if (s.Get3DAnyShape(set))
        for (int i = 0; i < set.NumLine(); ++i)
            add({set[i].first, set[i].second});
    return n;
}

} // namespace

// Shapes with a number that is not finite (as a DXF circle centred at
// (1e39, 1) loaded before, or any kind of shape), or whose entities would
// get a number past float: the IGES and DXF writers refuse the array with
// 30603104, leave no file, and leave a file already there as it was; no
// entity is written anywhere but where its shape lies. The shape-record
// format keeps the numbers as they are and loads them back the same.
TEST(CadWrite, ShapesWithoutAPlaceAreRefusedAndShapeRecordsKeepThem)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        Kiv3DShape shape;
        long igs, dxf;
    };
    std::vector<Row> rows;
    const auto row = [&rows](const char* name, long igs = 30603104, long dxf = 30603104) -> Kiv3DShape& {
        rows.push_back({name, {}, igs, dxf});
        return rows.back().shape;
    };
    row("point at x inf").Gen3DPoint(KivVector3d(inf, 0, 0));
    row("segment from x -inf to inf").Gen3DLine(KivVector3d(-inf, 2, 3), KivVector3d(inf, 2, 3), KIV_3D_LINE_SEGMENT);
    row("unbounded line through nan").Gen3DLine(KivVector3d(0, nan, 0), KivVector3d(1, 0, 0), KIV_3D_LINE_INFINITE);
    row("ray towards -inf").Gen3DLine(KivVector3d(0, 0, 0), KivVector3d(0, 0, -inf), KIV_3D_LINE_RAY);
    row("line segment kind to inf").Gen3DLineSegment(KivVector3d(0, 0, 0), KivVector3d(inf, 0, 0));
    row("circle centred at (inf, 1)").Gen3DCircle(KivVector3d(inf, 1, 0), KivVector3d(0, 0, 1), 2);
    row("circle of radius nan").Gen3DCircle(KivVector3d(0, 1, 0), KivVector3d(0, 0, 1), nan);
    row("circle of normal (0, 0, inf)").Gen3DCircle(KivVector3d(0, 1, 0), KivVector3d(0, 0, inf), 2);
    row("arc centred at (inf, 0)").Gen3DArc(KivVector3d(inf, 0, 0), KivVector3d(0, 0, 0), 2, 0, 90);
    row("arc of sweep nan").Gen3DArc(KivVector3d(0, 0, 0), KivVector3d(0, 0, 0), 2, 0, nan);
    row("arc of rotation inf").Gen3DArc(KivVector3d(0, 0, 0), KivVector3d(inf, 0, 0), 2, 0, 90);
    row("box of size inf").Gen3DBox(KivVector3d(0, 0, 0), KivVector3d(0, 0, 0), KivVector3d(1, inf, 1));
    row("triangle corner at -inf").Gen3DTriangle(KivVector3d(0, 0, 0), KivVector3d(-inf, 0, 0), KivVector3d(0, 1, 0));
    KivVector3dArray polygon;
    polygon.Append(KivVector3d(0, 0, 0));
    polygon.Append(KivVector3d(nan, 0, 0));
    polygon.Append(KivVector3d(1, 1, 0));
    row("polygon vertex at nan").Gen3DPolygon(polygon);
    row("rectangle of width inf").Gen3DRect(KivVector3d(0, 0, 0), KivVector3d(0, 0, 0), inf, 1);
    KivVector3dArray ends;
    ends.Append(KivVector3d(0, 0, 0));
    ends.Append(KivVector3d(1, inf, 0));
    Kiv3DIntArray pair;
    pair.Append(0);
    pair.Append(1);
    Kiv3DLineSet set;
    ASSERT_TRUE(set.SetData(ends, pair));
    row("line set to inf").Gen3DAnyShape(set);
    row("ellipse of radius inf").Gen3DEllipse(KivVector3d(0, 0, 0), KivVector3d(0, 0, 0), inf, 1);
    row("sphere at nan, a kind neither writes").Gen3DSphere(KivVector3d(nan, 0, 0), 1);
    // IGES gives a circle by its centre and a point on it, past float here;
    // DXF by its centre and radius.
    row("circle of radius 3e38 at x 3e38", 30603104, 0)
        .Gen3DCircle(KivVector3d(3e38f, 0, 0), KivVector3d(0, 0, 1), 3e38f);
    row("box whose corners lie past float").Gen3DBox(KivVector3d(3e38f, 0, 0), KivVector3d(0, 0, 0),
                                                   KivVector3d(2e38f, 1, 1));

    kivtest::TempDir dir;
    Kiv3DShapeArray good;
    good.Add3DPoint(KivVector3d(1, 2, 3));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Kiv3DShapeArray shapes;
        shapes.Add3DPoint(KivVector3d(1, 2, 3));
        shapes.Insert(shapes.Length(), r.shape);
        for (const auto& [suffix, status] : {std::pair<std::string, long>{"igs", r.igs}, {"dxf", r.dxf}}) {
            SCOPED_TRACE(suffix);
            const std::string fresh = dir.file("fresh." + suffix), old = dir.file("old." + suffix);
            KivVar freshPath(fresh.c_str()), oldPath(old.c_str());
            EXPECT_EQ(Kiv3DFileOperation().Save(shapes, freshPath), status);
            EXPECT_EQ(kivtest::fileExists(fresh), status == 0);
            ASSERT_EQ(Kiv3DFileOperation().Save(good, oldPath), 0);
            const std::string before = kivtest::readFileBytes(old);
            EXPECT_EQ(Kiv3DFileOperation().Save(shapes, oldPath), status);
            if (status != 0) {
                EXPECT_EQ(kivtest::readFileBytes(old), before);
                continue;
            }
            Kiv3DShapeArray back;
            ASSERT_EQ(Kiv3DFileOperation().Load(&back, freshPath), 0);
            ASSERT_EQ(back.Length(), 2);
            expectSameShape(back[1], r.shape);
            std::remove(fresh.c_str());
        }
        const std::string ksp = dir.file("shapes.ksp");
        KivVar kspPath(ksp.c_str());
        ASSERT_EQ(Kiv3DFileOperation().Save(shapes, kspPath), 0);
        Kiv3DShapeArray back;
        ASSERT_EQ(Kiv3DFileOperation().Load(&back, kspPath), 0);
        ASSERT_EQ(back.Length(), 2);
        const std::vector<float> want = numbersOf(r.shape), got = numbersOf(back[1]);
        ASSERT_EQ(got.size(), want.size());
        ASSERT_FALSE(want.empty());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(std::isnan(want[i]) ? std::isnan(got[i]) : got[i] == want[i]) << i << ": " << got[i];
    }
}
