/*
 * Checks that a region of interest holds one geometry at a time and hands it back only through the
 * getter of its kind. As with overlays, a table of generators and matching getters drives the
 * round-trip and code tests, and its order must follow the expected codes. The remaining tests
 * cover what happens around a getter: outputs stay untouched on refusal, null outputs are skipped,
 * and a new generator call discards the geometry before it.
 */
#include "KivROI.h"
#include "SamePoints.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using kivtest::samePoint;
using kivtest::samePoints;

// Mixes whole and fractional coordinates, so rounding to integers would change the second and
// third comparisons as well as the first.
KivPointArray threePoints()
{
    KivPointArray points;
    points.Append(KivPoint(1.5, 2.5));
    points.Append(KivPoint(10.0, 2.0));
    points.Append(KivPoint(4.0, 9.25));
    return points;
}

// The second run spans columns 0 to 19 of a region 20 wide, so both ends of a row are covered and
// the last column counts as part of the run.
KivRegion twoRunRegion()
{
    KivRegion region(20, 10);
    region.AppendRun(2, 3, 7);
    region.AppendRun(5, 0, 19);
    return region;
}

// One generator and the matching getter check for every kind.
struct RoiCase {
    KivROIType type;
    std::function<void(KivROI&)> gen;
    // Runs the kind's getter; true when it succeeded and gave back what gen stored.
    std::function<bool(const KivROI&)> getMatches;
};

// Lists the kinds in rising code order, which KindCodesAreFixed relies on. The whole-image kind is
// absent because it is the default state and has no geometry to read back. Points are captured by
// value since the lambdas outlive this function.
std::vector<RoiCase> roiCases()
{
    const KivPoint p(3.25, -4.5);
    const KivPoint q(17.0, 8.75);
    return {
        {KIV_ROI_RECT1, [=](KivROI& r) { r.GenRect1(p, q); },
         [=](const KivROI& r) {
             KivPoint a, b;
             return r.GetRect1(&a, &b) && samePoint(a, p) && samePoint(b, q);
         }},
        {KIV_ROI_CIRCLE, [=](KivROI& r) { r.GenCircle(p, 6.5); },
         [=](const KivROI& r) {
             KivPoint c;
             double radius = 0;
             return r.GetCircle(&c, &radius) && samePoint(c, p) && radius == 6.5;
         }},
        {KIV_ROI_TORUS, [=](KivROI& r) { r.GenTorus(p, 5.0, 9.0, 30.0, -270.0); },
         [=](const KivROI& r) {
             KivPoint c;
             double r1 = 0, r2 = 0, s = 0, w = 0;
             // The sweep of -270 must keep its sign and size; reducing it to the equivalent end
             // angle of 90 would lose the direction.
             return r.GetTorus(&c, &r1, &r2, &s, &w) && samePoint(c, p) && r1 == 5.0 && r2 == 9.0 && s == 30.0
                    && w == -270.0;
         }},
        {KIV_ROI_POLYGON, [](KivROI& r) { r.GenPolygon(threePoints()); },
         [](const KivROI& r) {
             KivPointArray out;
             return r.GetPolygon(&out) && samePoints(out, threePoints());
         }},
        {KIV_ROI_IRREGULAR, [](KivROI& r) { r.GenIrregular(threePoints()); },
         [](const KivROI& r) {
             KivPointArray out;
             return r.GetIrregular(&out) && samePoints(out, threePoints());
         }},
        {KIV_ROI_RECT2, [=](KivROI& r) { r.GenRect2(p, 12.0, 4.0, 33.0); },
         [=](const KivROI& r) {
             KivPoint c;
             double w = 0, h = 0, angle = 0;
             return r.GetRect2(&c, &w, &h, &angle) && samePoint(c, p) && w == 12.0 && h == 4.0 && angle == 33.0;
         }},
        {KIV_ROI_LINE, [=](KivROI& r) { r.GenLine(q, p); },
         [=](const KivROI& r) {
             KivPoint a, b;
             return r.GetLine(&a, &b) && samePoint(a, q) && samePoint(b, p);
         }},
        {KIV_ROI_ELLIPSE, [=](KivROI& r) { r.GenEllipse(p, 8.0, 3.0, -15.0); },
         [=](const KivROI& r) {
             KivPoint c;
             double a = 0, b = 0, angle = 0;
             return r.GetEllipse(&c, &a, &b, &angle) && samePoint(c, p) && a == 8.0 && b == 3.0 && angle == -15.0;
         }},
        {KIV_ROI_ARC, [=](KivROI& r) { r.GenArc(p, 7.0, 180.0, -180.0); },
         [=](const KivROI& r) {
             KivPoint c;
             double radius = 0, start = 0, span = 0;
             return r.GetArc(&c, &radius, &start, &span) && samePoint(c, p) && radius == 7.0 && start == 180.0
                    && span == -180.0;
         }},
        {KIV_ROI_POINT, [=](KivROI& r) { r.GenPoint(q); },
         [=](const KivROI& r) {
             KivPoint a;
             return r.GetPoint(&a) && samePoint(a, q);
         }},
        {KIV_ROI_REGION, [](KivROI& r) { r.GenRegion(twoRunRegion()); },
         [](const KivROI& r) {
             KivRegion out;
             // Checks the second run, which also shows that the runs keep the order in which they
             // were appended.
             return r.GetRegion(&out) && out.Width() == 20 && out.Height() == 10 && out.Length() == 2
                    && out[1].row == 5 && out[1].firstColumn == 0 && out[1].lastColumn == 19;
         }},
    };
}

} // namespace

TEST(KivROI, DefaultIsWholeImage)
{
    KivROI roi;
    EXPECT_EQ(roi.ROIType(), KIV_ROI_IMAGE);
    EXPECT_EQ(static_cast<int>(roi.ROIType()), 3);
}

// Asks all 11 getters of each of the 11 kinds, 121 combinations; a match is expected only on the
// diagonal.
TEST(KivROI, EveryKindRoundTripsAndOnlyItsOwnGetterAnswers)
{
    const std::vector<RoiCase> cases = roiCases();
    for (const RoiCase& made : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << made.type);
        KivROI roi;
        made.gen(roi);
        EXPECT_EQ(roi.ROIType(), made.type);
        for (const RoiCase& asked : cases)
            EXPECT_EQ(asked.getMatches(roi), asked.type == made.type) << "getter of kind " << asked.type;

        // A copy holds the same geometry; later changes of the original leave it alone.
        const KivROI copy = roi;
        // Assigning a default object also returns the original to the whole-image kind.
        roi = KivROI();
        EXPECT_TRUE(made.getMatches(copy));
        EXPECT_EQ(roi.ROIType(), KIV_ROI_IMAGE);
    }
}

TEST(KivROI, KindCodesAreFixed)
{
    const std::vector<RoiCase> cases = roiCases();
    // 3 is left out here because it belongs to the whole image, which the default test checks.
    const int expected[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11};
    ASSERT_EQ(cases.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(static_cast<int>(cases[i].type), expected[i]);
}

TEST(KivROI, WrongGetterLeavesOutputsUntouched)
{
    KivROI roi;
    roi.GenCircle(KivPoint(1, 2), 3);
    // Values that differ from the stored centre and radius make any write by the refused getter
    // visible.
    KivPoint a(-1, -1), b(-2, -2);
    EXPECT_FALSE(roi.GetRect1(&a, &b));
    EXPECT_TRUE(samePoint(a, KivPoint(-1, -1)));
    EXPECT_TRUE(samePoint(b, KivPoint(-2, -2)));
    KivPointArray points = threePoints();
    EXPECT_FALSE(roi.GetPolygon(&points));
    EXPECT_EQ(points.Length(), 3);
}

TEST(KivROI, GeneratorReplacesEarlierGeometry)
{
    KivROI roi;
    roi.GenPolygon(threePoints());
    roi.GenTorus(KivPoint(0, 0), 1, 2, 3, 4);
    // An empty point array is still a geometry: the kind becomes irregular, the getter succeeds,
    // and it empties the three points preset in out.
    roi.GenIrregular(KivPointArray());
    KivPointArray out = threePoints();
    ASSERT_TRUE(roi.GetIrregular(&out));
    EXPECT_EQ(out.Length(), 0);
    // With no outputs to fill, the kind alone decides the result, and the torus has been replaced.
    EXPECT_FALSE(roi.GetTorus(nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(KivROI, NullOutputsAreSkipped)
{
    KivROI roi;
    roi.GenTorus(KivPoint(5, 6), 1, 2, 3, 4);
    double sweep = 0;
    // The one wanted output is filled although the four before it are null, so a caller may ask
    // for a single value.
    EXPECT_TRUE(roi.GetTorus(nullptr, nullptr, nullptr, nullptr, &sweep));
    EXPECT_EQ(sweep, 4.0);
    roi.GenRegion(twoRunRegion());
    EXPECT_TRUE(roi.GetRegion(nullptr));
}
