/*
 * Checks the contours, nesting links and optional outputs of KivRLC::FindContours on small drawn
 * pictures. A helper runs the search and keeps its flat arrays together; others cut these into the
 * contour lists and hierarchy that OpenCV's drawing takes. The nesting is judged by its use: holes
 * filled by walking the links must match, pixel for pixel, a flood fill that knows nothing of
 * contours. The remaining tests cover plain pictures, the options, and refusals, which must leave
 * the caller's vectors as they were.
 */
#include "KivRLC.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct Found {
    long status = -1;
    std::vector<cv::Point> points;
    std::vector<int> starts;
    std::vector<int> nesting;
    std::vector<int> holes;

    // The starts hold one entry more than there are contours, the last being the total number of
    // points. A default Found has no starts and counts -1, so loops up to the count do nothing.
    int count() const { return static_cast<int>(starts.size()) - 1; }
    // Each contour owns four ints in the nesting: next, previous, first child, parent, with -1 for
    // none. Contour 2 has entries 8 to 11, so its parent is entry 11. The index must be a real
    // contour, as nothing is checked here.
    int next(int i) const { return nesting[size_t(4 * i)]; }
    int previous(int i) const { return nesting[size_t(4 * i + 1)]; }
    int child(int i) const { return nesting[size_t(4 * i + 2)]; }
    int parent(int i) const { return nesting[size_t(4 * i + 3)]; }
};

Found find(const cv::Mat& image, bool withHoles = true)
{
    Found f;
    f.status = KivRLC::FindContours(image, 1, &f.points, &f.starts, &f.nesting, nullptr, nullptr, &f.holes,
                                    withHoles, -1, -1, 1, true);
    return f;
}

std::vector<std::vector<cv::Point>> split(const Found& f)
{
    std::vector<std::vector<cv::Point>> contours;
    // Contour i runs from starts[i] up to, but not including, starts[i + 1]; the extra last entry
    // closes the final contour.
    for (int i = 0; i < f.count(); ++i)
        contours.emplace_back(f.points.begin() + f.starts[size_t(i)], f.points.begin() + f.starts[size_t(i + 1)]);
    return contours;
}

std::vector<cv::Vec4i> tree(const Found& f)
{
    std::vector<cv::Vec4i> h;
    for (int i = 0; i < f.count(); ++i)
        h.emplace_back(f.next(i), f.previous(i), f.child(i), f.parent(i));
    return h;
}

// Fills what the outer contours enclose (holesOnly false) or only the holes,
// walking the nesting as the hole filling does.
cv::Mat fillByNesting(const cv::Mat& image, const Found& f, bool holesOnly)
{
    // Needs at least one contour, since the walk reads the links of contour 0 unasked, and a
    // picture of 0 and 255 only, since the result is compared with a mask of those values.
    const auto contours = split(f);
    const auto h = tree(f);
    cv::Mat work = holesOnly ? cv::Mat::zeros(image.size(), CV_8UC1) : image.clone();
    for (int i = 0; i >= 0; i = f.next(i)) {
        if (!holesOnly)
            cv::drawContours(work, contours, i, 255, -1, 8, h, INT_MAX);
        // A filled drawing takes a contour and all its descendants by the even-odd rule, so
        // drawing a shape leaves its holes open; each hole is therefore drawn again as a root of
        // its own. Contour 0 starts the outer chain and is nobody's child, so any index above 0 is
        // a child and -1 ends the loop.
        for (int c = f.child(i); c > 0; c = f.next(c))
            cv::drawContours(work, contours, c, 255, -1, 8, h, INT_MAX);
    }
    // Hole contours run on the pixels of the surrounding shape, so filling them also paints that
    // rim; clearing the shape's pixels leaves just the background inside.
    if (holesOnly)
        work.setTo(0, image != 0);
    return work;
}

// Background not reachable from outside the picture (4-connected), and
// shapes plus those holes.
void reference(const cv::Mat& image, cv::Mat& holes, cv::Mat& filled)
{
    cv::Mat padded;
    // The one pixel margin joins all background that touches the picture's edge, so a single fill
    // from the corner reaches it even where a shape cuts the picture in two.
    cv::copyMakeBorder(image != 0, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, 0);
    cv::floodFill(padded, cv::Point(0, 0), 128, nullptr, 0, 0, 4);
    const cv::Mat inner = padded(cv::Rect(1, 1, image.cols, image.rows));
    // After the fill 128 is outside, 255 is shape, and a remaining 0 is background that the fill
    // could not reach.
    holes = inner == 0;
    filled = inner != 128;
    holes.setTo(255, holes);
    filled.setTo(255, filled);
}

cv::Mat ring(cv::Size size, cv::Point centre, int outer, int inner)
{
    cv::Mat m = cv::Mat::zeros(size, CV_8UC1);
    cv::circle(m, centre, outer, 255, -1);
    cv::circle(m, centre, inner, 0, -1);
    return m;
}

} // namespace

TEST(KivRLC, RingGivesAnOuterContourWithItsHoleAsChild)
{
    const cv::Mat image = ring({40, 40}, {20, 20}, 15, 8);
    const Found f = find(image);
    ASSERT_EQ(f.status, 0);
    ASSERT_EQ(f.count(), 2);
    EXPECT_EQ(f.starts.front(), 0);
    EXPECT_EQ(f.starts.back(), static_cast<int>(f.points.size()));
    EXPECT_EQ(f.parent(0), -1);
    EXPECT_EQ(f.child(0), 1);
    EXPECT_EQ(f.parent(1), 0);
    EXPECT_EQ(f.next(0), -1);
    EXPECT_EQ(f.holes, (std::vector<int>{0, 1}));
    // Holds for the hole's contour too: it follows the shape's innermost pixels, not the first
    // background ones.
    for (const cv::Point& p : f.points)
        EXPECT_NE(image.at<unsigned char>(p), 0) << p;
}

TEST(KivRLC, DotInsideHoleIsTheHolesChild)
{
    cv::Mat image = ring({60, 60}, {30, 30}, 25, 15);
    cv::circle(image, {30, 30}, 4, 255, -1);
    const Found f = find(image);
    ASSERT_EQ(f.status, 0);
    ASSERT_EQ(f.count(), 3);
    EXPECT_EQ(f.parent(0), -1);
    const int hole = f.child(0);
    // Stops here on -1, which would otherwise be used as an index below.
    ASSERT_GT(hole, 0);
    const int dot = f.child(hole);
    ASSERT_GT(dot, 0);
    EXPECT_EQ(f.parent(dot), hole);
    EXPECT_EQ(f.holes[size_t(hole)], 1);
    EXPECT_EQ(f.holes[size_t(dot)], 0);

    cv::Mat holes, filled;
    reference(image, holes, filled);
    EXPECT_EQ(cv::countNonZero(fillByNesting(image, f, true) != holes), 0);
    EXPECT_EQ(cv::countNonZero(fillByNesting(image, f, false) != filled), 0);
}

TEST(KivRLC, OuterContoursAreChainedFromContourZero)
{
    cv::Mat image = cv::Mat::zeros(50, 80, CV_8UC1);
    // Three shapes, the middle one with two holes, the last one touching the border.
    cv::rectangle(image, cv::Rect(2, 2, 10, 10), 255, -1);
    cv::rectangle(image, cv::Rect(20, 5, 30, 30), 255, -1);
    cv::rectangle(image, cv::Rect(24, 10, 5, 5), 0, -1);
    cv::rectangle(image, cv::Rect(35, 10, 5, 5), 0, -1);
    cv::rectangle(image, cv::Rect(60, 0, 20, 50), 255, -1);
    const Found f = find(image);
    ASSERT_EQ(f.status, 0);
    ASSERT_EQ(f.count(), 5);
    int outer = 0;
    for (int i = 0; i >= 0; i = f.next(i)) {
        EXPECT_EQ(f.parent(i), -1);
        EXPECT_EQ(f.holes[size_t(i)], 0);
        ++outer;
    }
    EXPECT_EQ(outer, 3);
    int holes = 0;
    for (int i = 0; i < f.count(); ++i) {
        // No shape lies inside a hole in this picture, so having a parent and being a hole are the
        // same thing here.
        if (f.parent(i) >= 0) {
            EXPECT_EQ(f.holes[size_t(i)], 1);
            ++holes;
        }
        if (f.next(i) >= 0) {
            EXPECT_EQ(f.previous(f.next(i)), i);
        }
    }
    EXPECT_EQ(holes, 2);
}

// Forty pictures drawn in turn from one generator, ten to a case: each
// case draws the pictures before its own, so that it checks the same ones
// whichever case runs.
class KivRLCRandomPictures : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(TenEach, KivRLCRandomPictures, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "From" + std::to_string(10 * info.param);
                         });

TEST_P(KivRLCRandomPictures, NestingFillsHolesExactly)
{
    constexpr int kEach = 10;
    // Parameter 2 runs rounds 0 to 29 and checks 20 to 29. The skip must stay after the random
    // fill, or the generator would not move on for the skipped rounds.
    for (int round = 0; round < kEach * (GetParam() + 1); ++round) {
        cv::Mat noise(48, 64, CV_8UC1);
        cv::randu(noise, 0, 256);
        if (round < kEach * GetParam())
            continue;
        // Even rounds turn about 61% of the pixels white (155 of 256 values), odd ones about 37%,
        // giving both crowded and scattered shapes. The comparison also yields the 0 and 255 that
        // the filling needs.
        const cv::Mat image = noise > (round % 2 == 0 ? 100 : 160);
        const Found f = find(image);
        ASSERT_EQ(f.status, 0);
        ASSERT_GT(f.count(), 0);
        cv::Mat holes, filled;
        reference(image, holes, filled);
        EXPECT_EQ(cv::countNonZero(fillByNesting(image, f, true) != holes), 0) << "round " << round;
        EXPECT_EQ(cv::countNonZero(fillByNesting(image, f, false) != filled), 0) << "round " << round;
    }
}

TEST(KivRLC, BlackPictureHasNoContour)
{
    const Found f = find(cv::Mat::zeros(10, 10, CV_8UC1));
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.count(), 0);
    EXPECT_EQ(f.starts, std::vector<int>{0});
    EXPECT_TRUE(f.nesting.empty());
}

TEST(KivRLC, WhitePictureIsOneShapeAlongItsBorder)
{
    // The samples equal the level of 1 that the helper passes, so a sample at the level counts as
    // shape.
    const Found f = find(cv::Mat(6, 9, CV_8UC1, cv::Scalar(1)));
    ASSERT_EQ(f.status, 0);
    ASSERT_EQ(f.count(), 1);
    const cv::Rect box = cv::boundingRect(f.points);
    EXPECT_EQ(box, cv::Rect(0, 0, 9, 6));
}

TEST(KivRLC, OptionsShapeTheResult)
{
    const cv::Mat image = ring({40, 40}, {20, 20}, 15, 8);
    Found outerOnly = find(image, false);
    ASSERT_EQ(outerOnly.status, 0);
    EXPECT_EQ(outerOnly.count(), 1);
    EXPECT_EQ(outerOnly.child(0), -1);

    std::vector<cv::Point> all, sparse, corners;
    std::vector<int> starts, nesting;
    std::vector<double> areas;
    std::vector<cv::Rect> boxes;
    ASSERT_EQ(KivRLC::FindContours(image, 1, &all, &starts, &nesting, &areas, &boxes, nullptr, true, -1, -1, 1, true),
              0);
    ASSERT_EQ(areas.size(), 2u);
    // The outer contour's area includes its hole: about 707 for radius 15, give or take 71. Taking
    // off the hole of radius 8 would leave about 506 and fail.
    EXPECT_NEAR(areas[0], CV_PI * 15 * 15, 0.1 * CV_PI * 15 * 15);
    // A radius of 15 around 20 covers pixels 5 to 35, which is 31 a side.
    EXPECT_EQ(boxes[0], cv::Rect(5, 5, 31, 31));
    ASSERT_EQ(KivRLC::FindContours(image, 1, &sparse, &starts, &nesting, nullptr, nullptr, nullptr, true, -1, -1, 3,
                                   true),
              0);
    // A step of 3 should keep about a third of the points; the bounds of a quarter and a half
    // leave room for rounding on each contour.
    EXPECT_LT(sparse.size(), all.size() / 2);
    EXPECT_GT(sparse.size(), all.size() / 4);

    cv::Mat square = cv::Mat::zeros(20, 20, CV_8UC1);
    cv::rectangle(square, cv::Rect(5, 5, 8, 8), 255, -1);
    ASSERT_EQ(KivRLC::FindContours(square, 1, &corners, &starts, &nesting, nullptr, nullptr, nullptr, true, -1, -1,
                                   1, false),
              0);
    // With the last argument false only the corners come back, though 28 pixels lie along the
    // border of an 8 by 8 square.
    EXPECT_EQ(corners.size(), 4u);

    // Samples below the foreground level count as background.
    cv::Mat grey = cv::Mat::zeros(20, 20, CV_8UC1);
    cv::rectangle(grey, cv::Rect(2, 2, 4, 4), 50, -1);
    cv::rectangle(grey, cv::Rect(10, 10, 4, 4), 200, -1);
    ASSERT_EQ(KivRLC::FindContours(grey, 100, &all, &starts, &nesting, nullptr, &boxes, nullptr, true, -1, -1, 1,
                                   true),
              0);
    // The vector still held the ring's boxes, so a size of one also shows that outputs are
    // replaced, not appended to.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], cv::Rect(10, 10, 4, 4));
}

TEST(KivRLC, RefusalsLeaveOutputsAlone)
{
    const cv::Mat image = ring({40, 40}, {20, 20}, 15, 8);
    // Marker values that no refused call may change; the same vectors serve every case.
    std::vector<cv::Point> points{cv::Point(1, 1)};
    std::vector<int> starts{42};
    std::vector<int> nesting{7};
    struct Case {
        cv::Mat image;
        int maxContours;
        int maxPoints;
        int step;
        long expected;
    };
    // The ring has two contours and well over ten points, so a limit of 1 contour or 10 points is
    // too low, while -1 sets no limit.
    const Case cases[] = {
        {cv::Mat(), -1, -1, 1, KivRLC::kBadImage},
        {cv::Mat::zeros(4, 4, CV_16UC1), -1, -1, 1, KivRLC::kBadImage},
        {cv::Mat::zeros(4, 4, CV_8UC3), -1, -1, 1, KivRLC::kBadImage},
        {image, -1, -1, 0, KivRLC::kBadArgument},
        {image, 1, -1, 1, KivRLC::kTooMany},
        {image, -1, 10, 1, KivRLC::kTooMany},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KivRLC::FindContours(c.image, 1, &points, &starts, &nesting, nullptr, nullptr, nullptr, true,
                                       c.maxContours, c.maxPoints, c.step, true),
                  c.expected);
        EXPECT_EQ(points.size(), 1u);
        EXPECT_EQ(starts, std::vector<int>{42});
        EXPECT_EQ(nesting, std::vector<int>{7});
    }
    EXPECT_EQ(KivRLC::FindContours(image, 1, nullptr, &starts, &nesting, nullptr, nullptr, nullptr, true, -1, -1, 1,
                                   true),
              KivRLC::kNoOutput);
    // A limit equal to the number of contours found is still accepted.
    EXPECT_EQ(KivRLC::FindContours(image, 1, &points, &starts, &nesting, nullptr, nullptr, nullptr, true, 2, 10000, 1,
                                   true),
              0);
}
