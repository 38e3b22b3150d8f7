// DXF: fixtures per entity kind, the geometry routines, what the writer
// produces, round trips and damaged files.
#include "BulgeArc.h"
#include "CadTestUtil.h"
#include "DxfGeometry.h"
#include "DxfShapeConverter.h"
#include "DxfTestUtil.h"
#include "EllipseArcSampler.h"
#include "FileIoTestUtil.h"
#include "PlaneDisc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace KIVNS;
using cadtest::expectNear;

namespace {

// Held in double, so products such as start * kPi / 180 keep their precision until a cast narrows
// them to the float that the geometry classes take.
constexpr double kPi = 3.141592653589793;

using dxftest::drawing;
using dxftest::readDxf;

} // namespace

// In DXF a bulge is the tangent of a quarter of the arc's included angle, and its sign gives the
// direction from the first point to the second: positive is counter-clockwise. BulgeArc turns both
// signs into a counter-clockwise arc in degrees, so a negative bulge shows up as a changed start
// angle and not as a negative sweep.
TEST(DxfGeometry, BulgeArcs)
{
    // Bulge 1 is tan(45°), hence 4 * 45 = 180 degrees: a half circle on the chord from (0,0) to
    // (2,0). Counter-clockwise from the first point it starts at 180 degrees, seen from the centre
    // (1,0), and passes below the chord through (1,-1).
    const kiv3dio::BulgeArc below(KivVector3d(0, 0, 0), KivVector3d(2, 0, 0), 1);
    expectNear(below.centre, KivVector3d(1, 0, 0));
    EXPECT_NEAR(below.radius, 1, 1e-6);
    EXPECT_NEAR(below.start, 180, 1e-4);
    EXPECT_NEAR(below.sweep, 180, 1e-4);
    // With bulge -1 the path from (0,0) to (2,0) is clockwise, above the chord. Stored
    // counter-clockwise it begins at the second point, so the start is 0 and the sweep stays at
    // +180.
    const kiv3dio::BulgeArc above(KivVector3d(0, 0, 0), KivVector3d(2, 0, 0), -1);
    EXPECT_NEAR(above.start, 0, 1e-4);
    EXPECT_NEAR(above.sweep, 180, 1e-4);
    // kPi / 8 is 22.5 degrees, a quarter of the 90 degrees expected. The chord is diagonal here,
    // so the sweep is seen to depend on the bulge alone and not on the chord's direction or
    // length.
    EXPECT_NEAR(kiv3dio::BulgeArc(KivVector3d(0, 0, 0), KivVector3d(1, 1, 0), std::tan(kPi / 8)).sweep, 90, 1e-4);
}

TEST(DxfGeometry, EllipseSamplesDiscAndBasis)
{
    // The arguments are centre, normal, major axis, ratio of minor to major axis, and the start
    // and end parameters in radians. The curve is (2 cos t, sin t), with 2 * 0.5 = 1 as its minor
    // radius.
    const kiv3dio::EllipseArcSampler half(KivVector3d(0, 0, 0), KivVector3d(0, 0, 1), KivVector3d(2, 0, 0), 0.5f, 0,
                                          static_cast<float>(kPi));
    const KivVector3dArray q = half.samples();
    // A half turn is 30 sixtieths of a turn, so 30 steps and, with both ends counted, 31 samples.
    // Sample 15 is then exactly the middle parameter, pi/2, which gives (0, 1, 0).
    ASSERT_EQ(q.Length(), 31);
    expectNear(q[15], half.pointAt(static_cast<float>(kPi / 2)));
    expectNear(q[15], KivVector3d(0, 1, 0));
    expectNear(q[0], KivVector3d(2, 0, 0));
    expectNear(q[30], KivVector3d(-2, 0, 0));
    // The count is of steps, one less than the number of samples. One radian is 60 / (2 pi) = 9.55
    // sixtieths of a turn, and from three steps on the fraction is dropped, giving 9.
    EXPECT_EQ(kiv3dio::EllipseArcSampler::sampleCount(1.0f), 9);
    // Below three steps, a step for every sixtieth of a turn or part of one.
    EXPECT_EQ(kiv3dio::EllipseArcSampler::sampleCount(0.3f), 3);
    // 0.05 radian is 0.48 of a sixtieth. Rounding down would give no step and lose the arc, so a
    // part of a step counts as one.
    EXPECT_EQ(kiv3dio::EllipseArcSampler::sampleCount(0.05f), 1);
    // An empty sweep has no steps, which is why the ellipse from 5 to 5 in EntitiesOfEveryKind
    // gives no shape.
    EXPECT_EQ(kiv3dio::EllipseArcSampler::sampleCount(0.0f), 0);

    // A normal leaves the disc free to turn about it, so the direction of angle 0 is a convention.
    // For a normal along +X it is +Z, and code that relies on pointAt would turn with any change
    // of it.
    expectNear(kiv3dio::PlaneDisc(KivVector3d(0, 0, 0), KivVector3d(1, 0, 0), 1).pointAt(0), KivVector3d(0, 0, 1));

    // With four equal knots at both ends and a single span, the cubic basis functions are the
    // Bernstein polynomials. At 0.5 they are 1/8, 3/8, 3/8 and 1/8.
    const std::vector<double> knots = {0, 0, 0, 0, 1, 1, 1, 1};
    const double expected[] = {0.125, 0.375, 0.375, 0.125};
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(kiv3dio::splineBasis(0.5, j, 3, knots), expected[j], 1e-12);
    // Function 6 of degree 3 would need knots 6 to 10, but the last index is 7. Such an index has
    // to give exactly 0 and must not read past the vector.
    EXPECT_EQ(kiv3dio::splineBasis(0.5, 6, 3, knots), 0.0);

    // The quaternion's first component is its real part, so (1, 0, 0, 0) is no rotation.
    expectNear(kiv3dio::quaternionToEuler(KivQuaternion(1, 0, 0, 0)), KivVector3d(0, 0, 0));
    // Radians. The middle angle stays within a quarter turn either way, where a rotation has one
    // set of Euler angles within a turn; beyond that the way back could give other angles for the
    // same rotation.
    const KivVector3d angles(0.3f, -0.7f, 2.1f);
    expectNear(kiv3dio::quaternionToEuler(kiv3dio::eulerToQuaternion(angles)), angles);
    // Rounding past 1 still gives a quarter turn of pitch.
    EXPECT_FLOAT_EQ(kiv3dio::quaternionToEuler(KivQuaternion(0.7072f, 0, 0.7072f, 0)).y, static_cast<float>(kPi / 2));
}

TEST(DxfGeometry, BasisSumsToOneAlsoAtInnerKnots)
{
    // Ten knots, repeated at the ends and with inner knots at 1 and 2. The parameters tested
    // include both inner knots and both ends: a knot shared by two spans must count in one of
    // them, or the sum becomes 2 or 0, and at 3.0 the last span must include its end.
    const std::vector<double> knots = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    for (const double u : {0.0, 0.5, 1.0, 1.5, 2.0, 2.75, 3.0}) {
        SCOPED_TRACE(u);
        for (int p = 0; p <= 3; ++p) {
            double sum = 0;
            // Function j of degree p uses knots j to j + p + 1, so the bound keeps that last index
            // inside the vector: nine functions at degree 0, six at degree 3. The repeated knots
            // make spans of length zero, whose terms must come out as 0 and not as nan for the sum
            // to hold.
            for (int j = 0; j + p + 1 < static_cast<int>(knots.size()); ++j)
                sum += kiv3dio::splineBasis(u, j, p, knots);
            EXPECT_NEAR(sum, 1.0, 1e-12) << "degree " << p;
        }
    }
}

TEST(DxfRead, EntitiesOfEveryKind)
{
    struct Case {
        const char* name;
        // Group code and value pairs, a line for each, which drawing() wraps into a whole DXF
        // text. The code that is 0 starts an entity.
        std::string groups;
        int shapes;
        // Compared only when shapes are expected, so KIV_3D_SHAPE_NONE just fills the place in
        // rows that give none.
        Kiv3DShapeType first;
    };
    // The counts show how an entity splits. Flag 70 is a set of bits in which 1 means closed, so
    // 129 (128 + 1) and 9 (8 + 1) are closed as well, and straight closed polylines become one
    // polygon. A bulge rules that out: the closed outline of three vertices becomes an arc and two
    // lines. The ellipse from 0 to 5 covers 5 * 9.55 = 47.7 sixtieths, hence 47 lines.
    const Case cases[] = {
        {"point", "  0\nPOINT\n 10\n1\n 20\n2\n 30\n3\n", 1, KIV_3D_SHAPE_POINT},
        {"line", "  0\nLINE\n 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n2\n 31\n3\n", 1, KIV_3D_SHAPE_LINE},
        {"circle", "  0\nCIRCLE\n 10\n1\n 20\n2\n 30\n3\n 40\n4\n", 1, KIV_3D_SHAPE_CIRCLE},
        {"arc", "  0\nARC\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n 50\n10\n 51\n10.05\n", 1, KIV_3D_SHAPE_ARC},
        {"full ellipse", "  0\nELLIPSE\n 10\n0\n 20\n0\n 30\n0\n 11\n2\n 21\n0\n 31\n0\n 40\n0.5\n 41\n0\n 42\n6.283185307179586\n",
         1, KIV_3D_SHAPE_ELLIPSE},
        {"half ellipse", "  0\nELLIPSE\n 10\n0\n 20\n0\n 30\n0\n 11\n2\n 21\n0\n 31\n0\n 40\n0.5\n 41\n0\n 42\n3.141592653589793\n",
         30, KIV_3D_SHAPE_LINE},
        {"ellipse from 0 to 5", "  0\nELLIPSE\n 10\n0\n 20\n0\n 30\n0\n 11\n2\n 21\n0\n 31\n0\n 40\n0.5\n 41\n0\n 42\n5\n",
         47, KIV_3D_SHAPE_LINE},
        {"ellipse from 5 to 5", "  0\nELLIPSE\n 10\n0\n 20\n0\n 30\n0\n 11\n2\n 21\n0\n 31\n0\n 40\n0.5\n 41\n5\n 42\n5\n",
         0, KIV_3D_SHAPE_NONE},
        {"closed straight lwpolyline",
         "  0\nLWPOLYLINE\n 90\n3\n 70\n1\n 10\n0\n 20\n0\n 10\n1\n 20\n0\n 10\n1\n 20\n1\n", 1,
         KIV_3D_SHAPE_POLYGON},
        {"closed lwpolyline with linetype generation (129)",
         "  0\nLWPOLYLINE\n 90\n3\n 70\n129\n 10\n0\n 20\n0\n 10\n1\n 20\n0\n 10\n1\n 20\n1\n", 1,
         KIV_3D_SHAPE_POLYGON},
        {"closed 3d polyline (9)",
         "  0\nPOLYLINE\n 66\n1\n 10\n0\n 20\n0\n 30\n0\n 70\n9\n  0\nVERTEX\n 10\n0\n 20\n0\n 30\n1\n 70\n32\n"
         "  0\nVERTEX\n 10\n1\n 20\n0\n 30\n2\n 70\n32\n  0\nVERTEX\n 10\n1\n 20\n1\n 30\n3\n 70\n32\n  0\nSEQEND\n",
         1, KIV_3D_SHAPE_POLYGON},
        {"open lwpolyline", "  0\nLWPOLYLINE\n 90\n3\n 70\n0\n 10\n0\n 20\n0\n 10\n1\n 20\n0\n 10\n1\n 20\n1\n", 2,
         KIV_3D_SHAPE_LINE},
        {"closed lwpolyline with a bulge",
         "  0\nLWPOLYLINE\n 90\n3\n 70\n1\n 10\n0\n 20\n0\n 42\n1\n 10\n2\n 20\n0\n 10\n2\n 20\n2\n", 3,
         KIV_3D_SHAPE_ARC},
        {"spline from 0 to 1",
         "  0\nSPLINE\n 70\n8\n 71\n3\n 72\n8\n 73\n4\n 40\n0\n 40\n0\n 40\n0\n 40\n0\n 40\n1\n 40\n1\n 40\n1\n 40\n1\n"
         " 10\n0\n 20\n0\n 30\n0\n 10\n1\n 20\n1\n 30\n0\n 10\n2\n 20\n1\n 30\n0\n 10\n3\n 20\n0\n 30\n0\n",
         16, KIV_3D_SHAPE_LINE},
        {"3dface", "  0\n3DFACE\n 10\n0\n 20\n0\n 30\n0\n 11\n2\n 21\n0\n 31\n0\n 12\n2\n 22\n3\n 32\n0\n 13\n0\n 23\n3\n 33\n0\n",
         1, KIV_3D_SHAPE_BOX},
        {"text and insert", "  0\nTEXT\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n  1\nhi\n  0\nINSERT\n  2\nB\n 10\n0\n 20\n0\n 30\n0\n",
         0, KIV_3D_SHAPE_NONE},
        {"lines without coordinates", "  0\nLINE\n  0\nLINE\n  8\n0\n  0\nCIRCLE\n 40\n1\n", 0, KIV_3D_SHAPE_NONE},
        {"line in paper space", "  0\nLINE\n 67\n1\n 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n2\n 31\n3\n", 0,
         KIV_3D_SHAPE_NONE},
        {"polyline in paper space, point in model space",
         "  0\nLWPOLYLINE\n 67\n1\n 90\n2\n 70\n0\n 10\n0\n 20\n0\n 10\n1\n 20\n0\n"
         "  0\nPOINT\n 67\n0\n 10\n1\n 20\n2\n 30\n3\n",
         1, KIV_3D_SHAPE_POINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kiv3DShapeArray shapes;
        ASSERT_EQ(readDxf(drawing(c.groups), shapes), 0);
        // Stops the test when the count is wrong, as shapes[0] is read next.
        ASSERT_EQ(shapes.Length(), c.shapes);
        if (c.shapes > 0) {
            EXPECT_EQ(shapes[0].ShapeType3D(), c.first);
        }
    }
}

TEST(DxfRead, ArcSweepsAndSplineSamples)
{
    Kiv3DShapeArray shapes;
    // The second arc ends at a smaller angle than it starts, so it passes through 0 degrees; DXF
    // arcs run counter-clockwise from code 50 to code 51.
    ASSERT_EQ(readDxf(drawing("  0\nARC\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n 50\n10\n 51\n10.05\n"
                              "  0\nARC\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n 50\n300\n 51\n20\n"),
                      shapes),
              0);
    KivVector3d c, r;
    float radius, start, sweep;
    ASSERT_TRUE(shapes[0].Get3DArc(c, r, radius, start, sweep));
    // The end lies 0.05 degrees past the start, and the arc loads with a whole turn added: 360 +
    // 0.05.
    EXPECT_NEAR(sweep, 360.05f, 1e-3);
    ASSERT_TRUE(shapes[1].Get3DArc(c, r, radius, start, sweep));
    EXPECT_NEAR(start, 300, 1e-3);
    // 20 - 300 is -280, and a turn added gives 80. The start is kept as the file has it.
    EXPECT_NEAR(sweep, 80, 1e-3);
}

TEST(DxfRead, SolidSizeThicknessAndPolylineBaseHeight)
{
    // SOLID corners zig-zag: 1 (0,0), 2 (2,0), 3 (0,3), 4 (2,3).
    Kiv3DShapeArray shapes;
    // Code 39 is the thickness of the SOLID. The POLYLINE's own code 30 is its base height, here
    // 4, while its vertices carry 0; flag 70 is 0, so it is an open two-dimensional polyline.
    ASSERT_EQ(readDxf(drawing("  0\nSOLID\n 10\n0\n 20\n0\n 30\n0\n 11\n2\n 21\n0\n 31\n0\n 12\n0\n 22\n3\n 32\n0\n"
                              " 13\n2\n 23\n3\n 33\n0\n 39\n4\n"
                              "  0\nPOLYLINE\n 66\n1\n 10\n0\n 20\n0\n 30\n4\n 70\n0\n"
                              "  0\nVERTEX\n 10\n1\n 20\n2\n 30\n0\n"
                              "  0\nVERTEX\n 10\n3\n 20\n4\n 30\n0\n  0\nSEQEND\n"),
                      shapes),
              0);
    ASSERT_EQ(shapes.Length(), 2);
    KivVector3d c, r, size, a, b;
    ASSERT_TRUE(shapes[0].Get3DBox(c, r, size));
    // Width and depth come from the corners and the height from the thickness. The base lies at z
    // 0 and the thickness rises from it, so the centre is at half of it, z = 2.
    expectNear(size, KivVector3d(2, 3, 4));
    expectNear(c, KivVector3d(1, 1.5f, 2));
    Kiv3DLineType t;
    ASSERT_TRUE(shapes[1].Get3DLine(a, b, t));
    // The height 4 comes from the POLYLINE and not from the z of 0 that the vertices hold. Two
    // vertices of an open polyline give one line.
    expectNear(a, KivVector3d(1, 2, 4));
    expectNear(b, KivVector3d(3, 4, 4));
}

TEST(DxfRead, SplineSamplesAtInnerKnotsLieOnTheCurve)
{
    // Every control point at (1, 2, 3): the whole curve is that point.
    std::string groups = "  0\nSPLINE\n 70\n8\n 71\n3\n 72\n10\n 73\n6\n";
    // Six control points at degree 3 need 6 + 3 + 1 = 10 knots, which the count in code 72 has to
    // match. The curve then has the three spans [0,1], [1,2] and [2,3].
    for (const char* k : {"0", "0", "0", "0", "1", "2", "3", "3", "3", "3"})
        groups += std::string(" 40\n") + k + "\n";
    // With equal control points a sample is the point times the sum of the basis functions. If
    // that sum were 2 at an inner knot the sample would be (2, 4, 6), and if it were 0 it would be
    // the origin, so a fault in the basis shows directly.
    for (int i = 0; i < 6; ++i)
        groups += " 10\n1\n 20\n2\n 30\n3\n";
    Kiv3DShapeArray shapes;
    ASSERT_EQ(readDxf(drawing(groups), shapes), 0);
    // A chord a span, as the curve does not bend: ends at the inner knots.
    ASSERT_EQ(shapes.Length(), 3);
    // Start and end of a segment coincide here, and the segments are still kept as lines.
    for (int i = 0; i < shapes.Length(); ++i) {
        KivVector3d a, b;
        Kiv3DLineType t;
        ASSERT_TRUE(shapes[i].Get3DLine(a, b, t));
        expectNear(a, KivVector3d(1, 2, 3), 1e-6f);
        expectNear(b, KivVector3d(1, 2, 3), 1e-6f);
    }
}

// Elliptical arcs, however short, and splines become chains of segments
// from the curve's start to its end; splines at their own degree over their
// own knots, rational ones with their weights, every vertex on the curve,
// a rational quarter circle's chords within a thousandth of its control
// points' extent of it, and a curve asking for too many steps in 4096.
TEST(DxfRead, SampledCurvesReachBothEnds)
{
    // The counts in codes 72 and 73 are taken from the lists, so they agree with what follows.
    // Control points pass through std::to_string, which writes six decimals, so values needing
    // more would be rounded in the file.
    const auto spline = [](int degree, std::initializer_list<const char*> knots,
                           std::initializer_list<KivVector3d> controls) {
        std::string g = "  0\nSPLINE\n 70\n8\n 71\n" + std::to_string(degree) + "\n 72\n"
                      + std::to_string(knots.size()) + "\n 73\n" + std::to_string(controls.size()) + "\n";
        for (const char* k : knots)
            g += std::string(" 40\n") + k + "\n";
        for (const KivVector3d& c : controls)
            g += " 10\n" + std::to_string(c.x) + "\n 20\n" + std::to_string(c.y) + "\n 30\n" + std::to_string(c.z) + "\n";
        return g;
    };
    // Ends right after code 42, the end parameter, so a case completes the entity by appending
    // that value and a newline. The curve is (2 cos t, sin t) from t = 0.
    const std::string ellipse = "  0\nELLIPSE\n 10\n0\n 20\n0\n 30\n0\n 11\n2\n 21\n0\n 31\n0\n 40\n0.5\n 41\n0\n 42\n";
    // A quarter of the unit circle as a rational quadratic, its weights (41)
    // before the control points or each after its point.
    const std::string quarter = "  0\nSPLINE\n 70\n12\n 71\n2\n 72\n6\n 73\n3\n 40\n0\n 40\n0\n 40\n0\n 40\n1\n 40\n1\n"
                                " 40\n1\n";
    // The corners of the control polygon. With the middle weight at cos 45°, the curve is exactly
    // a circle: halfway, x is (1 + 2 * 0.7071) / (2 + 2 * 0.7071) = 0.7071, and y is the same.
    // Without the weights the curve would be a parabola, which offCircle would tell apart.
    const char* const quarterPoints[] = {" 10\n1\n 20\n0\n 30\n0\n", " 10\n1\n 20\n1\n 30\n0\n", " 10\n0\n 20\n1\n 30\n0\n"};
    const char* const quarterWeights[] = {" 41\n1\n", " 41\n0.7071067811865476\n", " 41\n1\n"};
    std::string weightsFirst = quarter, weightsBetween = quarter;
    // Builds the two orders side by side: one string gets the three weights now and its points in
    // the loop after this, the other gets a weight straight after its point.
    for (int i = 0; i < 3; ++i) {
        weightsFirst += quarterWeights[i];
        weightsBetween += std::string(quarterPoints[i]) + quarterWeights[i];
    }
    for (const char* point : quarterPoints)
        weightsFirst += point;
    // A uniform quadratic wound 100 times round the corners of a square,
    // from and back to the middle of its right side: its 400 spans ask for
    // more steps than a curve may have.
    std::string wound = "  0\nSPLINE\n 70\n8\n 71\n2\n 72\n405\n 73\n402\n";
    // 402 control points at degree 2 need 402 + 2 + 1 = 405 knots. The curve runs from knot 2 to
    // knot 402, which leaves 400 spans of length 1.
    for (int i = 0; i < 405; ++i)
        wound += " 40\n" + std::to_string(i) + "\n";
    // The index modulo 4 walks the corners (1,-1), (1,1), (-1,1), (-1,-1). A span of a uniform
    // quadratic starts midway between two neighbouring control points, so the first starts at
    // (1,0); the last ends between points 400 and 401, at (1,0) again.
    for (int i = 0; i < 402; ++i)
        wound += std::string(i % 4 < 2 ? " 10\n1\n" : " 10\n-1\n") + (i % 4 == 1 || i % 4 == 2 ? " 20\n1\n" : " 20\n-1\n")
               + " 30\n0\n";
    // How far a point lies off the unit circle, and off the curves y(x) of
    // two polynomial splines (vertically; their slopes stay within 2).
    const auto offCircle = [](const KivVector3d& p) { return std::fabs(1.0 - std::hypot(p.x, p.y, p.z)); };
    // The control points (0,0), (1,1), (2,1), (3,0) give x = 3t and y = 3t(1 - t), which is x (1 -
    // x/3). The z term makes a point that leaves the plane count as off the curve too.
    const auto offCubic = [](const KivVector3d& p) { return std::hypot(p.y - p.x * (1 - p.x / 3), p.z); };
    // Here x = 2t and y = 4t(1 - t), which is x (2 - x): at t = 0.5 the point is (1, 1).
    const auto offParabola = [](const KivVector3d& p) { return std::hypot(p.y - p.x * (2 - p.x), p.z); };
    struct Case {
        const char* name;
        std::string groups;
        // Segments, or 0 where the curve's bend sets them.
        int lines;
        // Start of the first segment and end of the last one, so a chain that stops a step early
        // or runs in the opposite direction fails.
        KivVector3d first, last;
        // Where some inner segments start.
        std::vector<std::pair<int, KivVector3d>> inner;
        // How far a point lies off the curve, where that is simple to say;
        // with the farthest a chord's middle may lie off it, or 0.
        std::function<double(const KivVector3d&)> off = nullptr;
        // Left at 0, the middles of the chords go unchecked; the vertices are still checked when
        // off is set.
        double chord = 0;
    };
    // Some expected values traced: the unclamped cubic starts at ((0 + 24 + 6) / 6, (0 + 0 + 6) /
    // 6) = (5, 1) and does not touch its first control point. The arc of 0.3 radian takes three
    // steps of 0.1, so segment 1 starts at parameter 0.1. For the quarter circle the control
    // points span a unit square, whose diagonal, the square root of 2, scales the allowed
    // thousandth. In the wound curve 512 of 4096 steps are 50 of the 400 spans.
    const Case cases[] = {
        {"half ellipse", ellipse + "3.141592653589793\n", 30, {2, 0, 0}, {-2, 0, 0}, {{15, {0, 1, 0}}}},
        {"elliptical arc of 1 radian", ellipse + "1\n", 9, {2, 0, 0},
         {static_cast<float>(2 * std::cos(1.0)), static_cast<float>(std::sin(1.0)), 0}, {}},
        // Shorter than three sixtieths of a turn: a step for each or part of one.
        {"elliptical arc of 0.3 radian", ellipse + "0.3\n", 3, {2, 0, 0},
         {static_cast<float>(2 * std::cos(0.3)), static_cast<float>(std::sin(0.3)), 0},
         {{1, {static_cast<float>(2 * std::cos(0.1)), static_cast<float>(std::sin(0.1)), 0}}}},
        {"elliptical arc of 0.05 radian", ellipse + "0.05\n", 1, {2, 0, 0},
         {static_cast<float>(2 * std::cos(0.05)), static_cast<float>(std::sin(0.05)), 0}, {}},
        // The Bezier curves y = x (1 - x/3) and y = x (2 - x).
        {"clamped cubic", spline(3, {"0", "0", "0", "0", "1", "1", "1", "1"}, {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}}),
         0, {0, 0, 0}, {3, 0, 0}, {}, offCubic},
        {"clamped quadratic", spline(2, {"0", "0", "0", "1", "1", "1"}, {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}}), 0, {0, 0, 0},
         {2, 0, 0}, {}, offParabola},
        // Straight spans take one chord each.
        {"degree 1", spline(1, {"0", "0", "1", "2", "2"}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}), 2, {0, 0, 0}, {2, 0, 0},
         {{1, {1, 1, 0}}}},
        // Uniform cubic over [t3, t4]: from (P0 + 4 P1 + P2) / 6 to (P1 + 4 P2 + P3) / 6.
        {"unclamped cubic", spline(3, {"0", "1", "2", "3", "4", "5", "6", "7"}, {{0, 0, 0}, {6, 0, 0}, {6, 6, 0}, {0, 6, 0}}),
         0, {5, 1, 0}, {5, 5, 0}, {}},
        {"rational, weights first", weightsFirst, 0, {1, 0, 0}, {0, 1, 0}, {}, offCircle, 1e-3 * std::sqrt(2.0)},
        {"rational, weights between", weightsBetween, 0, {1, 0, 0}, {0, 1, 0}, {}, offCircle, 1e-3 * std::sqrt(2.0)},
        // Spans asking alike share the 4096 steps alike: an eighth of them
        // make 12.5 turns, to the middle of the left side.
        {"wound quadratic", wound, 4096, {1, 0, 0}, {1, 0, 0}, {{512, {-1, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kiv3DShapeArray shapes;
        ASSERT_EQ(readDxf(drawing(c.groups), shapes), 0);
        if (c.lines > 0) {
            ASSERT_EQ(shapes.Length(), c.lines);
        }
        // Where no count is set this is the one guard before shapes[0] and shapes[Length() - 1]
        // are read.
        ASSERT_GT(shapes.Length(), 0);
        KivVector3d a, b;
        Kiv3DLineType t;
        ASSERT_TRUE(shapes[0].Get3DLine(a, b, t));
        expectNear(a, c.first, 1e-5f);
        ASSERT_TRUE(shapes[shapes.Length() - 1].Get3DLine(a, b, t));
        expectNear(b, c.last, 1e-5f);
        // The index is that of a segment, and its start is the vertex compared; a count that is
        // right with steps unevenly shared among the spans would fail here.
        for (const auto& [index, point] : c.inner) {
            SCOPED_TRACE(index);
            ASSERT_TRUE(shapes[index].Get3DLine(a, b, t));
            expectNear(a, point, 1e-5f);
        }
        if (!c.off)
            continue;
        // Testing the start of the segments covers the vertices but the last, which was compared
        // with c.last above.
        for (int i = 0; i < shapes.Length(); ++i) {
            SCOPED_TRACE("segment " + std::to_string(i));
            ASSERT_TRUE(shapes[i].Get3DLine(a, b, t));
            EXPECT_LE(c.off(a), 1e-5);
            if (c.chord > 0) {
                // The middle of a chord is where a circular arc lies farthest from it, so this one
                // point bounds the error of the whole segment.
                EXPECT_LE(c.off((a + b) * 0.5f), c.chord);
            }
        }
    }
}

// From R2000 on an entity's owner names its layout: entities owned by a
// paper-space block record give no shape, with or without group 67, and
// neither do the entities of a paper-space layout's block.
TEST(DxfRead, PaperSpaceByItsBlockRecord)
{
    const std::string line = " 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n2\n 31\n3\n";
    // Code 5 is the record's handle and code 2 its name. Entities further on name their owner by
    // that handle in code 330, and the record's name tells whether the owner is model or paper
    // space.
    const auto record = [](const char* handle, const char* name) {
        return std::string("  0\nBLOCK_RECORD\n  5\n") + handle + "\n330\n1\n100\nAcDbSymbolTableRecord\n"
             + "100\nAcDbBlockTableRecord\n  2\n" + name + "\n";
    };
    // The handles link the parts: 1F is model space, 1B and 3A are paper spaces. The entities lack
    // code 67, so the owner alone decides. The circle names its owner as 3a while the record says
    // 3A, so handles have to match whatever the case of their hexadecimal digits.
    const std::string bytes = "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nBLOCK_RECORD\n  5\n1\n 70\n3\n"
                            + record("1F", "*Model_Space") + record("1B", "*Paper_Space")
                            + record("3A", "*Paper_Space0") + "  0\nENDTAB\n  0\nENDSEC\n"
                            + "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  5\n3B\n330\n3A\n  2\n*Paper_Space0\n"
                            + " 70\n0\n 10\n0\n 20\n0\n 30\n0\n  0\nLINE\n  5\n3C\n330\n3A\n" + line
                            + "  0\nENDBLK\n  5\n3D\n330\n3A\n  0\nENDSEC\n"
                            + "  0\nSECTION\n  2\nENTITIES\n"
                            + "  0\nLINE\n  5\n40\n330\n1F\n" + line
                            + "  0\nLINE\n  5\n41\n330\n1B\n" + line
                            + "  0\nCIRCLE\n  5\n42\n330\n3a\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n"
                            + "  0\nPOINT\n  5\n43\n330\n1F\n 10\n7\n 20\n8\n 30\n9\n"
                            + "  0\nENDSEC\n  0\nEOF\n";
    Kiv3DShapeArray shapes;
    ASSERT_EQ(readDxf(bytes, shapes), 0);
    // Two shapes remain, the line and the point owned by 1F. The line inside the block 3B, the
    // line owned by 1B and the circle are dropped.
    ASSERT_EQ(shapes.Length(), 2);
    EXPECT_EQ(shapes[0].ShapeType3D(), KIV_3D_SHAPE_LINE);
    KivVector3d p;
    ASSERT_TRUE(shapes[1].Get3DPoint(p));
    // The point stands after two dropped entities, so its exact numbers also show that nothing of
    // theirs carried over into it.
    expectNear(p, KivVector3d(7, 8, 9), 0);
}

// A ray or an unbounded line is the line through the shape's two points:
// the file holds the first as base and their difference as direction, and
// reading gives the base and the base moved by the direction.
TEST(DxfExchange, RaysAndUnboundedLinesPassThroughBothPoints)
{
    struct Case {
        const char* name;
        Kiv3DLineType type;
        KivVector3d first, second;
        kiv3dio::DxfKind kind;
        // What the stored entity must hold: p[0] is the base and p[1] a direction, not a second
        // point.
        KivVector3d base, direction;
        // The line kind read back, with its two points.
        Kiv3DLineType readType;
        KivVector3d readFirst, readSecond;
    };
    // The reversed ray starts from its second point, so the base is (1, 2, 3) and the direction
    // (5,5,5) - (1,2,3) = (4, 3, 2). It is read back as a plain ray with the two points swapped,
    // as the RAY entity has no reversed form. The coordinates are exact in binary, which permits
    // the tolerance of 0 below.
    const Case cases[] = {
        {"ray", KIV_3D_LINE_RAY, {1, 1, 1}, {2, 1, 1}, kiv3dio::DxfKind::Ray, {1, 1, 1}, {1, 0, 0}, KIV_3D_LINE_RAY,
         {1, 1, 1}, {2, 1, 1}},
        {"unbounded line", KIV_3D_LINE_INFINITE, {2, 0, 0.5f}, {0.25f, -3, 7}, kiv3dio::DxfKind::XLine, {2, 0, 0.5f},
         {-1.75f, -3, 6.5f}, KIV_3D_LINE_INFINITE, {2, 0, 0.5f}, {0.25f, -3, 7}},
        {"reversed ray", KIV_3D_LINE_RAY_REVERSED, {5, 5, 5}, {1, 2, 3}, kiv3dio::DxfKind::Ray, {1, 2, 3}, {4, 3, 2},
         KIV_3D_LINE_RAY, {1, 2, 3}, {5, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kiv3DShapeArray shapes;
        shapes.Add3DLine(c.first, c.second, c.type);
        kiv3dio::DxfStore store;
        kiv3dio::DxfShapeConverter().addShapes(shapes, store);
        // Checking the store before the text separates the two halves: a failure here lies in the
        // conversion of shapes, a later one in writing or reading the text.
        ASSERT_EQ(store.modelSpace.entities.size(), 1u);
        const kiv3dio::DxfEntity& e = store.modelSpace.entities[0];
        EXPECT_EQ(e.kind, c.kind);
        expectNear(KivVector3d(float(e.p[0][0]), float(e.p[0][1]), float(e.p[0][2])), c.base, 0);
        expectNear(KivVector3d(float(e.p[1][0]), float(e.p[1][1]), float(e.p[1][2])), c.direction, 0);
        const std::string text = store.writeText();
        Kiv3DShapeArray back;
        ASSERT_EQ(readDxf(text, back), 0);
        ASSERT_EQ(back.Length(), 1);
        KivVector3d a, b;
        Kiv3DLineType t;
        ASSERT_TRUE(back[0].Get3DLine(a, b, t));
        EXPECT_EQ(t, c.readType);
        expectNear(a, c.readFirst, 0);
        expectNear(b, c.readSecond, 0);
    }
}

TEST(DxfRead, ExtrudedEntitiesLandInWorldCoordinates)
{
    // Extrusion -Z: object X runs along world -X.
    Kiv3DShapeArray shapes;
    // An extrusion means the coordinates are in the entity's own frame, which DXF derives from
    // that direction alone. For -Z the axes become X = (-1,0,0), Y = (0,1,0), Z = (0,0,-1), so (1,
    // 2, 3) lands at (-1, 2, -3). Code 38 is the height of the LWPOLYLINE along that Z, so 5
    // becomes z = -5.
    ASSERT_EQ(readDxf(drawing("  0\nCIRCLE\n 10\n1\n 20\n2\n 30\n3\n 40\n1\n210\n0\n220\n0\n230\n-1\n"
                              "  0\nARC\n 10\n1\n 20\n0\n 30\n0\n 40\n1\n 50\n0\n 51\n90\n210\n0\n220\n0\n230\n-1\n"
                              "  0\nLWPOLYLINE\n 90\n2\n 70\n0\n 38\n5\n 10\n1\n 20\n0\n 10\n2\n 20\n0\n"
                              "210\n0\n220\n0\n230\n-1\n"
                              "  0\nCIRCLE\n 10\n0\n 20\n0\n 30\n4\n 40\n1\n210\n1\n220\n0\n230\n0\n"),
                      shapes),
              0);
    ASSERT_EQ(shapes.Length(), 4);
    KivVector3d c, n, a, b;
    float radius, start, sweep;
    ASSERT_TRUE(shapes[0].Get3DCircle(c, n, radius));
    expectNear(c, KivVector3d(-1, 2, -3));
    expectNear(n, KivVector3d(0, 0, -1));
    // The arc runs from world (-1, 0, 0) + (-1, 0) to (-1, 0, 0) + (0, 1).
    ASSERT_TRUE(shapes[1].Get3DArc(c, n, radius, start, sweep));
    expectNear(c, KivVector3d(-1, 0, 0));
    const float s = static_cast<float>(start * kPi / 180), e = static_cast<float>((start + sweep) * kPi / 180);
    // For the arc, n holds rotation angles and not a normal. The same arc can be given by
    // different pairs of rotation and start angle, so the test turns the unit axes by n and
    // compares the end points in place of the angles.
    const KivVector3d x = kiv3dio::rotateByAngles(n, KivVector3d(1, 0, 0));
    const KivVector3d y = kiv3dio::rotateByAngles(n, KivVector3d(0, 1, 0));
    // In the entity's frame the arc starts at (1 + 1, 0) and ends at (1, 1); with X reversed these
    // are (-2, 0, 0) and (-1, 1, 0).
    expectNear(c + (x * std::cos(s) + y * std::sin(s)) * radius, KivVector3d(-2, 0, 0));
    expectNear(c + (x * std::cos(e) + y * std::sin(e)) * radius, KivVector3d(-1, 1, 0));
    Kiv3DLineType t;
    ASSERT_TRUE(shapes[2].Get3DLine(a, b, t));
    expectNear(a, KivVector3d(-1, 0, -5));
    expectNear(b, KivVector3d(-2, 0, -5));
    // Extrusion +X: object (0, 0, 4) is world (4, 0, 0).
    ASSERT_TRUE(shapes[3].Get3DCircle(c, n, radius));
    // For an extrusion near the world Z axis the frame is built from world Y, otherwise from world
    // Z. This case takes the second way, the -Z cases above the first.
    expectNear(c, KivVector3d(4, 0, 0));
}

TEST(DxfWrite, KindsBecomeTheirEntities)
{
    Kiv3DShapeArray shapes;
    Kiv3DShape plane, sphere, rect, box, tri, ellipse;
    plane.Gen3DPlane(KivVector3d(0, 0, 0), KivVector3d(0, 0, 1));
    sphere.Gen3DSphere(KivVector3d(0, 0, 0), 1);
    rect.Gen3DRect(KivVector3d(0, 0, 0), KivVector3d(0, 0, 0), 4, 2);
    box.Gen3DBox(KivVector3d(0, 0, 0), KivVector3d(0, 0, 0), KivVector3d(2, 4, 6));
    tri.Gen3DTriangle(KivVector3d(0, 0, 0), KivVector3d(1, 0, 0), KivVector3d(0, 1, 0));
    ellipse.Gen3DEllipse(KivVector3d(0, 0, 0), KivVector3d(0, 0, 0), 1, 3);
    // The order of insertion fixes the indices used below: plane 0 to 3, rectangle 4 to 7, box 8
    // to 19, triangle 20 to 22, ellipse 23, polygon 24 to 26. The sphere takes no index.
    for (const Kiv3DShape* s : {&plane, &sphere, &rect, &box, &tri, &ellipse})
        shapes.Insert(shapes.Length(), *s);
    KivVector3dArray poly;
    poly.Append(KivVector3d(0, 0, 0));
    poly.Append(KivVector3d(1, 0, 0));
    poly.Append(KivVector3d(1, 1, 0));
    shapes.Add3DPolygon(poly);
    kiv3dio::DxfStore store;
    kiv3dio::DxfShapeConverter().addShapes(shapes, store);
    const std::deque<kiv3dio::DxfEntity>& e = store.modelSpace.entities;
    // The terms are plane, rectangle, box edges, triangle, ellipse and polygon. The sphere has no
    // entity and is passed over without stopping the shapes after it.
    ASSERT_EQ(e.size(), 4u + 4u + 12u + 3u + 1u + 3u);
    // Plane: a square of side 10 sqrt 2 about its point.
    EXPECT_NEAR(std::hypot(e[0].p[1][0] - e[0].p[0][0], e[0].p[1][1] - e[0].p[0][1]), 10 * std::sqrt(2.0), 1e-4);
    // Rectangle and box: full sizes.
    EXPECT_NEAR(std::fabs(e[4].p[0][0]), 2, 1e-6);
    // The rectangle is centred on its point, so a height of 2 puts its corners at 1 either way.
    EXPECT_NEAR(std::fabs(e[4].p[0][1]), 1, 1e-6);
    // The box is centred as well: a depth of 6 gives corners at z = 3 or -3.
    EXPECT_NEAR(std::fabs(e[8].p[0][2]), 3, 1e-6);
    // Ellipse: the longer radius is the major axis.
    const kiv3dio::DxfEntity& el = e[23];
    ASSERT_EQ(el.kind, kiv3dio::DxfKind::Ellipse);
    // DXF stores the minor axis as a ratio to the major one, at most 1. The radii are 1 along x
    // and 3 along y, so the major axis must turn to y, (0, 3, 0), with the ratio 1/3.
    EXPECT_NEAR(el.ratio, 1.0 / 3.0, 1e-6);
    EXPECT_NEAR(el.p[1][1], 3, 1e-6);
    // Polygon: closed.
    EXPECT_EQ(e[26].p[1][0], 0);
    EXPECT_EQ(e[26].p[1][1], 0);
}

TEST(DxfFront, LineSegmentsSaveAsLines)
{
    kivtest::TempDir dir;
    Kiv3DShapeArray shapes;
    Kiv3DShape segment;
    // A shape kind of its own, distinct from a Gen3DLine of type KIV_3D_LINE_SEGMENT. DXF has one
    // LINE entity for both, so it loads as the second kind.
    segment.Gen3DLineSegment(KivVector3d(1, 2, 3), KivVector3d(4, 5, 6));
    shapes.Add3DPoint(KivVector3d(0, 0, 0));
    shapes.Insert(1, segment);
    KivVar path(dir.file("segment.dxf").c_str());
    Kiv3DFileOperation op;
    ASSERT_EQ(op.Save(shapes, path), 0);
    Kiv3DShapeArray back;
    ASSERT_EQ(op.Load(&back, path), 0);
    ASSERT_EQ(back.Length(), 2);
    KivVector3d a, b;
    Kiv3DLineType t;
    ASSERT_TRUE(back[1].Get3DLine(a, b, t));
    EXPECT_EQ(t, KIV_3D_LINE_SEGMENT);
    expectNear(a, KivVector3d(1, 2, 3), 0);
    expectNear(b, KivVector3d(4, 5, 6), 0);
}

TEST(DxfFile, DamagedFilesGiveAStatus)
{
    // The counts claim 99999999 knots and control points while two knots and one point follow, and
    // the knots span 1e300. Neither the memory taken nor the number of steps may follow from such
    // numbers.
    const std::string spline = "  0\nSPLINE\n 70\n8\n 71\n3\n 72\n99999999\n 73\n99999999\n 40\n0\n 40\n1e300\n"
                               " 10\n0\n 20\n0\n 30\n0\n";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The garbage is built with an explicit length because it begins with a NUL byte, at which a
    // plain C string would end and leave the case empty.
    const Case cases[] = {
        {"counts past the lists and a huge span", drawing(spline)},
        {"huge knot span", drawing("  0\nSPLINE\n 71\n3\n 72\n2\n 73\n1\n 40\n-1e308\n 40\n1e308\n 10\n1\n 20\n1\n 30\n1\n")},
        {"truncated", drawing("  0\nLINE\n 10\n0\n 20\n0\n 30\n0\n 11\n1\n").substr(0, 30)},
        {"garbage", std::string("\x00\xff\x01garbage\n", 12)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kiv3DShapeArray shapes;
        // The status is not compared here. The test holds that reading returns and that the shapes
        // stay within 4096, the most steps a sampled curve gets.
        readDxf(c.bytes, shapes);
        EXPECT_LE(shapes.Length(), 4096);
    }
}

// Lines longer than the reader's line buffer load where their value is text,
// and give a status elsewhere; a drawing cut short is refused whole.
TEST(DxfFront, LongLinesAndCutDrawings)
{
    const std::string line = "  0\nLINE\n 10\n1\n 20\n2\n 30\n3\n 11\n4\n 21\n5\n 31\n6\n";
    // Code 999 is a comment in DXF. Its value of 1100 characters stands before the first section,
    // so the reader has to pass the long line before it meets an entity.
    const std::string whole = "999\n" + std::string(1100, 'c') + "\n" + drawing(line + line + line);
    std::string crlf = drawing(line) + "junk\n";
    // Inserting the carriage return moves the newline to i + 1, so the search goes on at i + 2.
    // From i + 1 it would find the same newline again and never end.
    for (size_t i = crlf.find('\n'); i != std::string::npos; i = crlf.find('\n', i + 2))
        crlf.insert(i, 1, '\r');
    struct Case {
        const char* name;
        std::string bytes;
        long status;
        int shapes;
    };
    // Length alone does not decide: 5000 characters of text load, while 1000 letters are refused
    // because they are no group code. In the cut before EOF the three lines are complete and still
    // none is given, as a drawing counts as whole only with its end marker; the last but one case
    // has that marker but no ENDSEC.
    const Case cases[] = {
        {"1100-character comment", whole, 0, 3},
        {"5000-character text value",
         drawing("  0\nTEXT\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n  1\n" + std::string(5000, 't') + "\n" + line), 0, 1},
        {"CR LF lines and bytes after the end", crlf, 0, 1},
        {"1024 NULs", std::string(1024, '\0'), 30603103, 0},
        {"2000 letters", std::string(2000, 'a'), 30603103, 0},
        {"1000 letters", std::string(1000, 'a'), 30603103, 0},
        {"1100-character number", drawing("  0\nPOINT\n 10\n1" + std::string(1100, '0') + "\n"), 30603103, 0},
        {"1100-character group code", drawing(std::string(1100, ' ') + "0\nPOINT\n"), 30603103, 0},
        {"cut at 10 %", whole.substr(0, whole.size() / 10), 30603103, 0},
        {"cut at 50 %", whole.substr(0, whole.size() / 2), 30603103, 0},
        {"cut at 90 %", whole.substr(0, whole.size() * 9 / 10), 30603103, 0},
        {"cut before EOF", whole.substr(0, whole.rfind("  0\nEOF")), 30603103, 0},
        {"EOF inside the section", "  0\nSECTION\n  2\nENTITIES\n" + line + "  0\nEOF\n", 30603103, 0},
        {"empty", "", 30603103, 0},
    };
    kivtest::TempDir dir;
    const std::string file = dir.file("long.dxf");
    KivVar path(file.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kivtest::writeFileBytes(file, c.bytes);
        Kiv3DShapeArray shapes;
        // A point is already in the array. After a good load the count is that of the file alone,
        // so the load replaces the contents; after a refusal it is 0, so the old point is gone as
        // well.
        shapes.Add3DPoint(KivVector3d(9, 9, 9));
        EXPECT_EQ(Kiv3DFileOperation().Load(&shapes, path), c.status);
        EXPECT_EQ(shapes.Length(), c.shapes);
    }
}

// Count-type codes of objects, tables and other entities hold other values
// and load; the lengths of the lists dxflib sizes are checked for those
// entity kinds in any section, as dxflib reads them in any.
TEST(DxfFile, ListLengthsAreCheckedOnlyWhereTheySizeLists)
{
    const std::string point = "  0\nPOINT\n 10\n1\n 20\n2\n 30\n3\n";
    // The point's drawing with an OBJECTS section of the given groups.
    const auto withObjects = [&point](const std::string& groups) {
        // Cuts the drawing before its EOF marker, adds the section and closes the file again, as a
        // section after EOF would not be read.
        const std::string d = drawing(point);
        return d.substr(0, d.rfind("  0\nEOF")) + "  0\nSECTION\n  2\nOBJECTS\n" + groups + "  0\nENDSEC\n  0\nEOF\n";
    };
    struct Case {
        const char* name;
        std::string bytes;
        long status;
    };
    // The same codes appear on both sides. Code 90 may be -5 in a MATERIAL or 819232 in a
    // VIEWPORT, where it is no list length, but -3 is refused in an LWPOLYLINE, where it counts
    // vertices. Too large and negative lengths are both refused, and the OBJECTS section gives no
    // exemption.
    const Case cases[] = {
        {"MATERIAL in OBJECTS",
         withObjects("  0\nMATERIAL\n 90\n-5\n 72\n99999999\n 73\n-1\n 74\n4000000000\n 76\n99999999\n 91\n-7\n"
                     " 93\n99999999\n"),
         0},
        {"VIEWPORT status flags", drawing(point + "  0\nVIEWPORT\n 90\n819232\n 72\n-1000\n"), 0},
        {"header values", "  0\nSECTION\n  2\nHEADER\n  9\n$X\n 90\n-99999999\n  0\nENDSEC\n" + drawing(point), 0},
        {"LWPOLYLINE vertices", drawing("  0\nLWPOLYLINE\n 90\n99999999\n"), 30603233},
        {"LWPOLYLINE in OBJECTS", withObjects("  0\nLWPOLYLINE\n 90\n-3\n"), 30603233},
        {"SPLINE fit points", drawing("  0\nSPLINE\n 74\n99999999\n"), 30603233},
        {"LEADER vertices", drawing("  0\nLEADER\n 76\n99999999\n"), 30603233},
        {"HATCH loops", drawing("  0\nHATCH\n 91\n99999999\n"), 30603233},
        {"HATCH edges", drawing("  0\nHATCH\n 91\n1\n 93\n-2\n"), 30603233},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kiv3DShapeArray shapes;
        EXPECT_EQ(readDxf(c.bytes, shapes), c.status);
        // The point stands before the faulty entity in the LWPOLYLINE in OBJECTS case, so a
        // refusal also discards what was read by then.
        EXPECT_EQ(shapes.Length(), c.status == 0 ? 1 : 0);
    }
}

TEST(DxfFront, SuffixesAndFailures)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    Kiv3DShapeArray shapes;
    shapes.Add3DPoint(KivVector3d(1, 2, 3));
    KivVar lower(dir.file("a.dxf").c_str());
    KivVar upper(dir.file("a.DXF").c_str());
    EXPECT_EQ(op.Save(shapes, lower), 0);
    // Saving tells formats apart by the exact suffix: .DXF is not taken for .dxf, and gives the
    // status of an unknown format.
    EXPECT_EQ(op.Save(shapes, upper), 30603101);
    Kiv3DShapeArray back;
    EXPECT_EQ(op.Load(&back, lower), 0);
    EXPECT_EQ(back.Length(), 1);
    KivVar missing(dir.file("none.DXF").c_str());
    // The name has the upper-case suffix and no file behind it. The status is the one that saving
    // into a missing folder gives below, not the suffix status from above.
    EXPECT_EQ(op.Load(&back, missing), 30603102);
    Kiv3DShape sphere;
    sphere.Gen3DSphere(KivVector3d(0, 0, 0), 1);
    Kiv3DShapeArray only;
    only.Insert(0, sphere);
    // A sphere has no DXF entity, yet saving succeeds and replaces the earlier file with a drawing
    // without shapes. Loading that drawing has a status of its own, 30603107, distinct from that
    // of a damaged file.
    EXPECT_EQ(op.Save(only, lower), 0);
    EXPECT_EQ(op.Load(&back, lower), 30603107);
    KivVar folder(dir.file("nofolder/x.dxf").c_str());
    EXPECT_EQ(op.Save(shapes, folder), 30603102);
}

// A RAY or XLINE of direction (0, 0, 0) in the file's own numbers is no
// line, as the writers see it: the file is refused as damaged, with no
// shape, through the front too. Any other direction loads, however short
// and however far from the origin its base, where single precision cannot
// tell the base from the base moved by the direction: the line runs from
// the base along the file's direction.
TEST(DxfRead, RaysAndUnboundedLinesWithoutADirectionAreRefused)
{
    struct Case {
        const char* name;
        std::string groups;
        long status;
        // The base and the direction of the line loaded.
        std::array<double, 3> base, direction;
    };
    const std::string point = "  0\nPOINT\n 10\n7\n 20\n8\n 30\n9\n";
    // Base and direction arrive as text and go into the file unchanged, so values such as 1e-300
    // are not rounded on the way. Codes 10, 20, 30 take the base and 11, 21, 31 the direction.
    const auto entity = [&point](const char* kind, const char* base, const char* direction) {
        std::string groups = point + "  0\n" + kind + "\n";
        const char* const codes[] = {" 10", " 20", " 30", " 11", " 21", " 31"};
        std::istringstream values(std::string(base) + " " + direction);
        std::string v;
        for (const char* code : codes) {
            values >> v;
            groups += std::string(code) + "\n" + v + "\n";
        }
        return groups;
    };
    // At 4e7 neighbouring floats are 4 apart, so adding 0.6 or 0.8 gives the base again; at 1000
    // they are about 6e-5 apart, more than 1e-6. The directions 1e-300 and 1e300 do not fit in
    // float at all. The second point therefore has to be set far enough along the direction,
    // whatever its length in the file. A ray whose direction is left out counts as one of
    // direction 0.
    const Case cases[] = {
        {"ray of direction 0", entity("RAY", "1 2 3", "0 0 0"), 30603103, {}, {}},
        {"xline of direction 0", entity("XLINE", "1 2 3", "0 0 0"), 30603103, {}, {}},
        {"ray without its direction", point + "  0\nRAY\n 10\n1\n 20\n2\n 30\n3\n", 30603103, {}, {}},
        {"ray of direction 1e-6", entity("RAY", "1 2 3", "0 0 1e-6"), 0, {1, 2, 3}, {0, 0, 1}},
        {"ray at 1000 of direction 1e-6", entity("RAY", "1000 2000 0", "1e-6 0 0"), 0, {1000, 2000, 0}, {1, 0, 0}},
        {"xline at 1000 of direction 1e-6", entity("XLINE", "1000 2000 0", "1e-6 0 0"), 0, {1000, 2000, 0},
         {1, 0, 0}},
        {"ray at 4e7", entity("RAY", "4e7 4e7 0", "0.6 0.8 0"), 0, {4e7, 4e7, 0}, {0.6, 0.8, 0}},
        {"xline at 4e7", entity("XLINE", "4e7 4e7 0", "0.6 0.8 0"), 0, {4e7, 4e7, 0}, {0.6, 0.8, 0}},
        {"ray at 4e7 on the x axis", entity("RAY", "4e7 0 0", "0.6 0.8 0"), 0, {4e7, 0, 0}, {0.6, 0.8, 0}},
        {"xline of direction 1e-300", entity("XLINE", "1 2 3", "-1e-300 0 0"), 0, {1, 2, 3}, {-1, 0, 0}},
        {"ray of direction 1e300", entity("RAY", "1 2 3", "0 1e300 0"), 0, {1, 2, 3}, {0, 1, 0}},
    };
    kivtest::TempDir dir;
    const std::string file = dir.file("ray.dxf");
    KivVar path(file.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kiv3DShapeArray shapes;
        EXPECT_EQ(readDxf(drawing(c.groups), shapes), c.status);
        // The leading point makes two shapes on success. On refusal it has to go too, though it
        // was valid and came first.
        EXPECT_EQ(shapes.Length(), c.status == 0 ? 2 : 0);
        if (c.status == 0)
            cadtest::expectLineAlong(shapes[1], c.base, c.direction);
        // The same drawing from disk, so the front has to return the status and the shapes that
        // the reader gives.
        kivtest::writeFileBytes(file, drawing(c.groups));
        Kiv3DShapeArray loaded;
        EXPECT_EQ(Kiv3DFileOperation().Load(&loaded, path), c.status);
        EXPECT_EQ(loaded.Length(), c.status == 0 ? 2 : 0);
        if (c.status == 0) {
            // What is read saves again.
            KivVar savedPath(dir.file("saved.dxf").c_str());
            EXPECT_EQ(Kiv3DFileOperation().Save(loaded, savedPath), 0);
        }
    }
}

// A coordinate, radius or length that lies past float, or a real that is no
// number (nan and inf among them, which dxflib reads as 0), has no place
// as a shape: the drawing is refused as damaged, with no shape, whatever
// the entity kind and wherever the number stands. The direction of a RAY
// or XLINE, and an extrusion, are only directions: past float they load,
// scaled, and save again; the base of a RAY or XLINE past float stays
// refused.
TEST(DxfRead, NumbersPastFloatOrNoNumbersRefuseTheDrawing)
{
    struct Case {
        const char* name;
        std::string groups;
        long status;
    };
    const auto line = [](const char* x1, const char* y1, const char* z1, const char* x2, const char* y2,
                         const char* z2) {
        return std::string("  0\nLINE\n 10\n") + x1 + "\n 20\n" + y1 + "\n 30\n" + z1 + "\n 11\n" + x2 + "\n 21\n" + y2
               + "\n 31\n" + z2 + "\n";
    };
    // The value under test is the x of the middle vertex, so the number is met after a valid one
    // and is not caught merely by checking the first.
    const auto lwpolyline = [](const char* x) {
        return std::string("  0\nLWPOLYLINE\n 90\n3\n 70\n0\n 10\n0\n 20\n0\n 10\n") + x
               + "\n 20\n0\n 10\n1\n 20\n1\n";
    };
    // Here it is the z of the second VERTEX, a record of its own after the POLYLINE header.
    const auto polyline3d = [](const char* z) {
        return std::string("  0\nPOLYLINE\n 66\n1\n 10\n0\n 20\n0\n 30\n0\n 70\n8\n  0\nVERTEX\n 10\n0\n 20\n0\n 30\n"
                           "1\n 70\n32\n  0\nVERTEX\n 10\n1\n 20\n0\n 30\n")
               + z + "\n 70\n32\n  0\nSEQEND\n";
    };
    const auto spline = [](const char* y) {
        return std::string("  0\nSPLINE\n 70\n8\n 71\n3\n 72\n8\n 73\n4\n 40\n0\n 40\n0\n 40\n0\n 40\n0\n 40\n1\n"
                           " 40\n1\n 40\n1\n 40\n1\n 10\n0\n 20\n0\n 30\n0\n 10\n1\n 20\n")
               + y + "\n 30\n0\n 10\n2\n 20\n1\n 30\n0\n 10\n3\n 20\n0\n 30\n0\n";
    };
    // Serves 3DFACE and SOLID, with the z of the third corner and the thickness as the values that
    // vary.
    const auto face = [](const char* kind, const char* z, const char* thickness) {
        return std::string("  0\n") + kind + "\n 39\n" + thickness
               + "\n 10\n0\n 20\n0\n 30\n0\n 11\n2\n 21\n0\n 31\n0\n 12\n2\n 22\n3\n 32\n" + z
               + "\n 13\n0\n 23\n3\n 33\n0\n";
    };
    const auto ellipse = [](const char* cx, const char* mx) {
        return std::string("  0\nELLIPSE\n 10\n") + cx + "\n 20\n0\n 30\n0\n 11\n" + mx
               + "\n 21\n0\n 31\n0\n 40\n0.5\n 41\n0\n 42\n3.141592653589793\n";
    };
    const auto circle = [](const char* kind, const char* cy, const char* r, const char* ez) {
        std::string g = std::string("  0\n") + kind + "\n 10\n1\n 20\n" + cy + "\n 30\n0\n 40\n" + r + "\n";
        // An ARC needs its two angles, which a CIRCLE does not have. The kind is wrapped in
        // std::string so that the text is compared and not the pointers.
        if (std::string(kind) == "ARC")
            g += " 50\n10\n 51\n80\n";
        return g + " 210\n0\n 220\n0\n 230\n" + ez + "\n";
    };
    // Varies the x of the base and the y of the direction, the two sides of the rule: a position
    // must fit in float, a direction need not.
    const auto directed = [](const char* kind, const char* bx, const char* dy) {
        return std::string("  0\n") + kind + "\n 10\n" + bx + "\n 20\n2\n 30\n3\n 11\n0\n 21\n" + dy + "\n 31\n0\n";
    };
    // The largest float is about 3.403e38, so 3.4e38 loads and 3.5e38 does not. A value has to be
    // a number to its end: 1.5abc and an empty value are refused, while a leading plus and a comma
    // as decimal sign are accepted.
    const Case cases[] = {
        {"line from x -2e100 to 2e100", line("-2e100", "2", "3", "2e100", "2", "3"), 30603103},
        {"line to z 1e39", line("0", "0", "0", "1", "1", "1e39"), 30603103},
        {"line from nan", line("nan", "0", "0", "1", "1", "1"), 30603103},
        {"line to y inf", line("0", "0", "0", "1", "inf", "1"), 30603103},
        {"line from -INF", line("-INF", "0", "0", "1", "1", "1"), 30603103},
        {"line to 1.#INF", line("0", "0", "0", "1.#INF", "1", "1"), 30603103},
        {"line from 1e99999", line("1e99999", "0", "0", "1", "1", "1"), 30603103},
        {"line from an empty value", line("", "0", "0", "1", "1", "1"), 30603103},
        {"line from 1.5abc", line("1.5abc", "0", "0", "1", "1", "1"), 30603103},
        {"line from +1.5, a decimal comma and 3.4e38", line("+1.5", "2,5", "3.4e38", "1", "1", "1"), 0},
        {"point at 3.5e38", "  0\nPOINT\n 10\n3.5e38\n 20\n0\n 30\n0\n", 30603103},
        {"point at nan", "  0\nPOINT\n 10\n0\n 20\nnan\n 30\n0\n", 30603103},
        {"lwpolyline vertex at 1e39", lwpolyline("1e39"), 30603103},
        {"lwpolyline vertex at nan", lwpolyline("nan"), 30603103},
        {"3d polyline vertex at 2e100", polyline3d("2e100"), 30603103},
        {"3d polyline vertex at inf", polyline3d("inf"), 30603103},
        {"spline control point at 1e39", spline("1e39"), 30603103},
        {"spline control point at nan", spline("nan"), 30603103},
        {"3dface corner at 2e100", face("3DFACE", "2e100", "0"), 30603103},
        {"solid of thickness 1e39", face("SOLID", "0", "1e39"), 30603103},
        {"ellipse centre at 1e39", ellipse("1e39", "2"), 30603103},
        {"ellipse axis of 2e100", ellipse("0", "2e100"), 30603103},
        {"circle centre at 1e39", circle("CIRCLE", "1e39", "2", "1"), 30603103},
        {"circle radius of 2e100", circle("CIRCLE", "0", "2e100", "1"), 30603103},
        {"circle radius of nan", circle("CIRCLE", "0", "nan", "1"), 30603103},
        {"arc centre at 2e100", circle("ARC", "2e100", "2", "1"), 30603103},
        {"arc radius of inf", circle("ARC", "0", "inf", "1"), 30603103},
        {"circle of extrusion 1e39", circle("CIRCLE", "0", "2", "1e39"), 0},
        {"arc of extrusion 2e100", circle("ARC", "0", "2", "2e100"), 0},
        {"xline base at 2e100", directed("XLINE", "2e100", "1"), 30603103},
        {"ray base at 1e39", directed("RAY", "1e39", "1"), 30603103},
        {"xline direction nan", directed("XLINE", "1", "nan"), 30603103},
        {"xline direction 2e100", directed("XLINE", "1", "2e100"), 0},
        {"ray direction -1e39", directed("RAY", "1", "-1e39"), 0},
    };
    const std::string point = "  0\nPOINT\n 10\n7\n 20\n8\n 30\n9\n";
    kivtest::TempDir dir;
    const std::string file = dir.file("far.dxf");
    KivVar path(file.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kiv3DShapeArray shapes;
        EXPECT_EQ(readDxf(drawing(point + c.groups), shapes), c.status);
        kivtest::writeFileBytes(file, drawing(point + c.groups));
        Kiv3DShapeArray loaded;
        EXPECT_EQ(Kiv3DFileOperation().Load(&loaded, path), c.status);
        if (c.status != 0) {
            EXPECT_EQ(shapes.Length(), 0);
            EXPECT_EQ(loaded.Length(), 0);
            continue;
        }
        ASSERT_EQ(loaded.Length(), 2);
        KivVar savedPath(dir.file("saved.dxf").c_str());
        // The writer refuses numbers that are not finite, so saving what was loaded shows that
        // huge directions and extrusions were brought down to finite ones.
        EXPECT_EQ(Kiv3DFileOperation().Save(loaded, savedPath), 0);
    }

    // What the loads above give.
    const auto second = [&](const std::string& groups) {
        // Reads the point and one entity and returns the entity's shape. If the count is off, an
        // empty shape is returned and nothing is read past the end, so the getter in the caller
        // fails in its own assertion.
        Kiv3DShapeArray shapes;
        EXPECT_EQ(readDxf(drawing(point + groups), shapes), 0);
        EXPECT_EQ(shapes.Length(), 2);
        return shapes.Length() == 2 ? shapes[1] : Kiv3DShape();
    };
    KivVector3d a, b;
    Kiv3DLineType type;
    ASSERT_TRUE(second(line("+1.5", "2,5", "3.4e38", "1", "1", "1")).Get3DLine(a, b, type));
    // Compared exactly: the comma in 2,5 must not end the number at 2, and 3.4e38 must reach the
    // nearest float without overflow.
    EXPECT_EQ(a, KivVector3d(1.5f, 2.5f, 3.4e38f));
    // The helper compares directions at unit length, so the scale chosen when loading is free, but
    // the line has to start exactly at the base (1, 2, 3).
    cadtest::expectLineAlong(second(directed("XLINE", "1", "2e100")), {1, 2, 3}, {0, 1, 0});
    cadtest::expectLineAlong(second(directed("RAY", "1", "-1e39")), {1, 2, 3}, {0, -1, 0});
    float radius = 0;
    ASSERT_TRUE(second(circle("CIRCLE", "0", "2", "1e39")).Get3DCircle(a, b, radius));
    // An extrusion of (0, 0, 1e39) is plain +Z once scaled, so the frame is the world's. Centre
    // and radius stay as in the file, which shows that the scaling touches the direction alone.
    EXPECT_EQ(a, KivVector3d(1, 0, 0));
    expectNear(b.Normalized(), KivVector3d(0, 0, 1), 0);
    EXPECT_EQ(radius, 2.0f);
}
