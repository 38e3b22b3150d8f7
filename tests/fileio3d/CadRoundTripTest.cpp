// One array of every kind both CAD formats carry, written and read back in
// each format; what comes back is what went in.
#include "CadTestUtil.h"
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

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
