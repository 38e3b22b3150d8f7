// B-spline and NURBS surfaces: knots, basis, sampling counts and the checks
// on their control nets.
#include "BSplineSurface.h"
#include "NurbsSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace KIVNS;

namespace {

// Row i, column j holds (j, i, (i + j) / 2), so the net is a tilted plane and an expected sample
// can be worked out by hand.
cv::Mat grid(int rows, int cols)
{
    cv::Mat m(rows, cols, CV_32FC3);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            m.at<cv::Vec3f>(i, j) = cv::Vec3f(static_cast<float>(j), static_cast<float>(i), 0.5f * (i + j));
    return m;
}

// Passed for both knot arguments, it leaves init to make the knots itself, as GeneratedKnots
// checks.
const std::vector<std::vector<float>> kNone;

// Lets a test look at the knots.
struct Probe : kiv3dio::BSplineSurface {
    using kiv3dio::BSplineSurface::columnKnots;
    using kiv3dio::BSplineSurface::rowKnots;
};

// True only when f throws a C string with exactly this text. An exception of another type passes
// through and fails the test.
bool throwsText(const std::function<void()>& f, const char* text)
{
    try {
        f();
    } catch (const char* e) {
        return std::strcmp(e, text) == 0;
    }
    return false;
}

} // namespace

TEST(SplineSurface, GeneratedKnots)
{
    Probe cubic;
    // Four points of degree 3 need 4 + 3 + 1 = 8 knots, which leaves no room for inner ones.
    cubic.init(grid(4, 4), 3, 3, 3, 3, kNone, kNone);
    for (const auto& k : cubic.rowKnots)
        EXPECT_EQ(k, (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1}));
    Probe row;
    row.init(grid(1, 6), 0, 0, 5, 2, kNone, kNone);
    ASSERT_EQ(row.rowKnots.size(), 1u);
    // Six points of degree 2 need 6 + 2 + 1 = 9 knots: three at each end and three inner ones,
    // evenly spaced.
    EXPECT_EQ(row.rowKnots[0], (std::vector<float>{0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1}));
}

TEST(SplineSurface, BasisAndProjection)
{
    const std::vector<float> knots = {0, 0, 0, 0, 1, 1, 1, 1};
    // With no inner knots the basis is Bernstein's, here C(3, j) / 8: 1/8, 3/8, 3/8, 1/8.
    const double expected[] = {0.125, 0.375, 0.375, 0.125};
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(kiv3dio::SplineSurface::basis(0.5, j, 3, knots), expected[j], 1e-12);
    // At the last knot every degree-0 function is 0.
    EXPECT_EQ(kiv3dio::SplineSurface::basis(1.0, 3, 3, knots), 0.0);
    EXPECT_EQ(kiv3dio::SplineSurface::basis(0.5, 9, 3, knots), 0.0);
    // Both coordinates fall by z / sqrt(2), which is 1 here, so (1, 2) becomes (0, 1).
    const KivPoint p = kiv3dio::SplineSurface::obliqueProjection(KivVector3d(1, 2, std::sqrt(2.0f)));
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);
}

TEST(SplineSurface, SampleCountsFollowTheStep)
{
    kiv3dio::BSplineSurface s;
    s.init(grid(4, 4), 3, 3, 3, 3, kNone, kNone);
    struct Case {
        double step;
        int perAxis;
    };
    // A step of 0.0625 gives 1 / 0.0625 + 1 = 17 samples per axis; the two coarser steps both end
    // at 11.
    for (const Case c : {Case{0.5, 11}, Case{0.1, 11}, Case{0.0625, 17}}) {
        KivVector3dArray points;
        EXPECT_TRUE(s.sample(points, c.step, 0));
        EXPECT_EQ(points.Length(), 2 * c.perAxis * c.perAxis) << c.step;
    }
    // Inside the surface the samples are convex sums of the net.
    KivVector3dArray points;
    s.sample(points, 0.5, 2);
    // Index 60 is 5 * 11 + 5, the middle of the net, where x is 1.5; the last argument, 2, doubles
    // it.
    EXPECT_NEAR(points[60].x, 3.0f, 1e-4);
    KivVector3dArray net;
    EXPECT_EQ(s.controlNetPoints(net, 7), 4);
    EXPECT_EQ(net.Length(), 32);
    // Index 5 is row 1, column 1, whose z of 1 is multiplied by 7.
    EXPECT_EQ(net[5].z, 7);
}

TEST(SplineSurface, NurbsWithUnitWeightsIsTheBSpline)
{
    kiv3dio::BSplineSurface b;
    b.init(grid(3, 4), 2, 2, 3, 2, kNone, kNone);
    kiv3dio::NurbsSurface n;
    // The last column index, 3, comes first here, whereas the B-spline call above starts with the
    // row figures.
    n.init(grid(3, 4), std::vector<std::vector<float>>(3, std::vector<float>(4, 1.0f)), 3, 2, 2, 2, kNone, kNone);
    KivVector3dArray pb, pn;
    b.sample(pb, 0.1, 1);
    n.sample(pn, 0.1, 1);
    ASSERT_EQ(pb.Length(), pn.Length());
    for (int i = 0; i < pb.Length(); i += 13) {
        // Where every basis function is 0 the weights also sum to 0 and there is no quotient to
        // compare.
        if (!pn[i].IsValid())
            continue;
        EXPECT_NEAR(pb[i].x, pn[i].x, 1e-4);
        EXPECT_NEAR(pb[i].z, pn[i].z, 1e-4);
    }
}

TEST(SplineSurface, NetsOfTheWrongTypeOrSizeAreRefused)
{
    kiv3dio::BSplineSurface s;
    EXPECT_TRUE(throwsText([&] { s.init(cv::Mat(4, 4, CV_32FC1), 3, 3, 3, 3, kNone, kNone); }, " Mat type is mismatch! "));
    EXPECT_TRUE(throwsText([&] { s.init(cv::Mat(4, 4, CV_64FC3), 3, 3, 3, 3, kNone, kNone); }, " Mat type is mismatch! "));
    // A last index of 3 each way asks for a 4 x 4 net.
    EXPECT_TRUE(throwsText([&] { s.init(grid(2, 2), 3, 3, 3, 3, kNone, kNone); }, " Mat size is mismatch! "));
    kiv3dio::NurbsSurface n;
    EXPECT_TRUE(throwsText([&] { n.init(grid(4, 4), {{1}}, 3, 3, 3, 3, kNone, kNone); }, " Mat size is mismatch! "));
    // Given knot lists shorter than the grid leave those lines without weight.
    s.init(grid(2, 2), 1, 1, 1, 1, {{0, 0, 1, 1}}, {{0, 0, 1, 1}});
    KivVector3dArray points;
    EXPECT_TRUE(s.sample(points, 0.1, 1));
}
