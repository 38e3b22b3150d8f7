/*
 * Checks the geometric image operations of KivImageOperation: transposing, affine and perspective
 * mapping, and the polar pair Warp and Unwarp. The tests build a source whose pixel values follow
 * from their position, run one operation and compare chosen output pixels with the source pixels
 * they should come from. Refusals are checked through the returned code, with 0 meaning success,
 * and several tests also check that a refused call leaves the output image as it was. Points and
 * centres are given as x, y, while pixels are read as row, column, so the numbers appear swapped
 * between the two.
 */
#include "ImageOpsTestUtil.h"
#include "KivImageOperation.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace imgtest;
using KIVNS::KivImageOperation;

namespace {

// Keeps the order of the list, which matters because Affine and Perspective pair the two point
// sets by position.
KivPointArray points(std::initializer_list<KivPoint> list)
{
    KivPointArray a;
    for (const KivPoint& p : list)
        a.Append(p);
    return a;
}

// Each pixel holds a value of its own (row * 7 + column * 3, wrapped).
cv::Mat ramp(int rows, int cols, int type)
{
    cv::Mat m(rows, cols, type);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            for (int k = 0; k < m.channels(); ++k) {
                // The result stays within 1 to 250, so no ramp pixel is 0 and a 0 in an output can
                // only mean that nothing was drawn there. The 50 per channel makes swapped
                // channels show up. Times 200, the 16-bit values reach at most 50000 and still
                // fit.
                const int v = (r * 7 + c * 3 + k * 50) % 250 + 1;
                if (m.depth() == CV_8U)
                    m.ptr<unsigned char>(r)[c * m.channels() + k] = static_cast<unsigned char>(v);
                else
                    m.ptr<unsigned short>(r)[c * m.channels() + k] = static_cast<unsigned short>(v * 200);
            }
        }
    }
    return m;
}

} // namespace

// All five operations share the same image checks: one code for an empty source, another for a
// floating-point one. The remaining arguments are valid in themselves, except that no centre can
// lie inside an empty image, so Warp and Unwarp must check the image before the centre.
TEST(Geometry, CommonChecks)
{
    KivImageOperation op;
    KivImage empty;
    KivImage floating = imageOf(cv::Mat::zeros(4, 4, CV_32FC1));
    KivPointArray three = points({{0, 0}, {1, 0}, {0, 1}});
    KivPointArray four = points({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    for (KivImage* src : {&empty, &floating}) {
        const long expected = src == &empty ? 11000001 : 11000009;
        KivImage out;
        EXPECT_EQ(op.Transpose(*src, &out), expected);
        EXPECT_EQ(op.Affine(*src, &out, three, three), expected);
        EXPECT_EQ(op.Perspective(*src, &out, four, four), expected);
        EXPECT_EQ(op.Warp(*src, &out, 0, 0), expected);
        EXPECT_EQ(op.Unwarp(*src, &out, 0, 0, 0, 360, 0, 10), expected);
        EXPECT_TRUE(out.Mat().empty());
    }
}

TEST(Transpose, SwapsRowsAndColumns)
{
    KivImageOperation op;
    KivImage src = imageOf(ramp(480, 640, CV_16UC3));
    KivImage out;
    ASSERT_EQ(op.Transpose(src, &out), 0);
    ASSERT_EQ(out.Width(), 480);
    ASSERT_EQ(out.Height(), 640);
    EXPECT_EQ(out.Mat().at<cv::Vec3w>(17, 400), src.Mat().at<cv::Vec3w>(400, 17));
    EXPECT_EQ(out.Mat().at<cv::Vec3w>(639, 0), src.Mat().at<cv::Vec3w>(0, 639));

    KivImage four = imageOf(cv::Mat::zeros(3, 3, CV_8UC4));
    // Four channels are refused, and out still has the width of 480 from the successful call
    // above.
    EXPECT_EQ(op.Transpose(four, &out), 11000006);
    EXPECT_EQ(out.Width(), 480);
}

TEST(Affine, CarriesTheFirstPointsOntoTheSecond)
{
    KivImageOperation op;
    KivImage src = imageOf(ramp(40, 50, CV_8UC1));
    KivPointArray from = points({{10, 10}, {30, 10}, {10, 25}});
    KivImage out;
    ASSERT_EQ(op.Affine(src, &out, from, from), 0);
    EXPECT_TRUE(sameMat(out.Mat(), src.Mat()));

    KivPointArray shifted = points({{15, 13}, {35, 13}, {15, 28}});
    ASSERT_EQ(op.Affine(src, &out, from, shifted), 0);
    // The points move by (5, 3), so x 10, y 10 lands on x 15, y 13. Output row 2, column 4 would
    // need source row -1, column -1, hence the 0 below.
    EXPECT_EQ(out.Mat().at<unsigned char>(13, 15), src.Mat().at<unsigned char>(10, 10));
    EXPECT_EQ(out.Mat().at<unsigned char>(39, 49), src.Mat().at<unsigned char>(36, 44));
    EXPECT_EQ(out.Mat().at<unsigned char>(2, 4), 0); // came from outside the source

    // A quarter turn about (20, 20): x' = 40 - y, y' = x.
    KivPointArray turned = points({{30, 10}, {30, 30}, {15, 10}});
    ASSERT_EQ(op.Affine(src, &out, from, turned), 0);
    // Source x 12, y 3 goes to x' = 40 - 3 = 37 and y' = 12.
    EXPECT_EQ(out.Mat().at<unsigned char>(12, 37), src.Mat().at<unsigned char>(3, 12));
}

// A set needs exactly three points that span a triangle. Collinear or coincident points are
// refused on either side with the same code as a wrong count, and the 1x1 image of value 5 shows
// that out is not touched.
TEST(Affine, RefusesWrongCountsAndFlatPointSets)
{
    KivImageOperation op;
    KivImage src = imageOf(ramp(20, 20, CV_8UC3));
    KivPointArray good = points({{0, 0}, {10, 0}, {0, 10}});
    KivPointArray four = points({{0, 0}, {10, 0}, {0, 10}, {10, 10}});
    KivPointArray line = points({{0, 0}, {5, 5}, {10, 10}});
    KivPointArray same = points({{3, 3}, {3, 3}, {7, 1}});
    KivImage out = imageOf(cv::Mat(1, 1, CV_8UC1, cv::Scalar(5)));
    EXPECT_EQ(op.Affine(src, &out, good, four), 11000010);
    EXPECT_EQ(op.Affine(src, &out, four, good), 11000010);
    EXPECT_EQ(op.Affine(src, &out, line, good), 11000010);
    EXPECT_EQ(op.Affine(src, &out, good, line), 11000010);
    EXPECT_EQ(op.Affine(src, &out, same, good), 11000010);
    EXPECT_EQ(out.Width(), 1);
    EXPECT_EQ(out.Mat().at<unsigned char>(0, 0), 5);
}

TEST(Perspective, MapsFourPointsAndRefusesFlatSets)
{
    KivImageOperation op;
    KivImage src = imageOf(ramp(40, 40, CV_16UC1));
    KivPointArray square = points({{5, 5}, {25, 5}, {25, 25}, {5, 25}});
    KivPointArray moved = points({{8, 6}, {28, 6}, {28, 26}, {8, 26}});
    KivImage out;
    ASSERT_EQ(op.Perspective(src, &out, square, moved), 0);
    EXPECT_EQ(out.Mat().at<unsigned short>(6, 8), src.Mat().at<unsigned short>(5, 5));
    // The square moves by (3, 1), so x 30, y 30 comes from x 27, y 29.
    EXPECT_EQ(out.Mat().at<unsigned short>(30, 30), src.Mat().at<unsigned short>(29, 27));

    // A trapezoid: the far corners of the square land on the narrower edge.
    KivPointArray trapezoid = points({{10, 5}, {20, 5}, {25, 25}, {5, 25}});
    ASSERT_EQ(op.Perspective(src, &out, square, trapezoid), 0);
    EXPECT_EQ(out.Mat().at<unsigned short>(5, 10), src.Mat().at<unsigned short>(5, 5));
    EXPECT_EQ(out.Mat().at<unsigned short>(25, 25), src.Mat().at<unsigned short>(25, 25));

    KivPointArray three = points({{5, 5}, {25, 5}, {25, 25}});
    // Three of the four points lie on y = 0, which is enough for a refusal although the fourth is
    // off the line.
    KivPointArray collinear = points({{0, 0}, {10, 0}, {20, 0}, {5, 9}});
    KivImage untouched = imageOf(cv::Mat(1, 1, CV_8UC1, cv::Scalar(5)));
    EXPECT_EQ(op.Perspective(src, &untouched, square, three), 11000010);
    EXPECT_EQ(op.Perspective(src, &untouched, collinear, square), 11000010);
    EXPECT_EQ(op.Perspective(src, &untouched, square, collinear), 11000010);
    EXPECT_EQ(untouched.Width(), 1);
}

TEST(Warp, ChecksTheCentre)
{
    KivImageOperation op;
    KivImage src = imageOf(ramp(30, 40, CV_8UC1));
    KivImage out;
    struct Case {
        float x, y;
        long expected;
    };
    // The image is 40 wide and 30 high, so the last valid centre is (39, 29). 39.5 is already too
    // far, and NaN must be refused as well.
    for (const Case& c : {Case{-0.5f, 3, 11200001}, Case{40, 3, 11200001}, Case{39.5f, 3, 11200001},
                          Case{std::nanf(""), 3, 11200001}, Case{3, -1, 11200002}, Case{3, 30, 11200002},
                          Case{39, 29, 0}, Case{0, 0, 0}}) {
        EXPECT_EQ(op.Warp(src, &out, c.x, c.y), c.expected) << c.x << ", " << c.y;
    }
}

// Output row r is the ray at r * 360 / h degrees, and column j is the pixel j steps from the
// centre along it. Row 0 looks right.
TEST(Warp, RowsAreRaysTurningClockwise)
{
    KivImageOperation op;
    const int w = 60;
    const int h = 40; // row 10 is a quarter turn
    KivImage src = imageOf(ramp(h, w, CV_8UC3));
    KivImage out;
    const int cx = 20;
    const int cy = 15;
    ASSERT_EQ(op.Warp(src, &out, cx, cy), 0);
    ASSERT_EQ(out.Width(), w);
    ASSERT_EQ(out.Height(), h);
    for (int j = 0; j < w; ++j) {
        // The ray leaves the source at j = 40, where 20 + 40 reaches the width; the rest of the
        // row is black.
        const cv::Vec3b expected = cx + j < w ? src.Mat().at<cv::Vec3b>(cy, cx + j) : cv::Vec3b(0, 0, 0);
        EXPECT_EQ(out.Mat().at<cv::Vec3b>(0, j), expected) << j;
    }
    // A quarter turn looks down the image.
    for (int j = 0; j < 20; ++j)
        EXPECT_EQ(out.Mat().at<cv::Vec3b>(10, j), src.Mat().at<cv::Vec3b>(cy + j, cx)) << j;
    // Half a turn looks left.
    for (int j = 0; j <= cx; ++j)
        EXPECT_EQ(out.Mat().at<cv::Vec3b>(20, j), src.Mat().at<cv::Vec3b>(cy, cx - j)) << j;
}

TEST(Unwarp, ChecksInOrder)
{
    KivImageOperation op;
    KivImage src = imageOf(ramp(30, 40, CV_8UC1));
    struct Case {
        float cx, cy, start, end;
        int inner, outer;
        long expected;
    };
    // Some cases break two rules to pin the order. 361 to 362 reports the start angle, so it is
    // checked before the end; 0 to 0 reports the end, so the end's own range comes before the
    // comparison with the start. Likewise, radii 0 and 0 report the outer radius, while 10 and 10
    // report the inner one.
    const Case cases[] = {
        {-1, 5, 0, 360, 0, 10, 11200001},  {5, 30, 0, 360, 0, 10, 11200002},  {5, 5, -1, 360, 0, 10, 11200003},
        {5, 5, 361, 362, 0, 10, 11200003}, {5, 5, 0, 0, 0, 10, 11200004},     {5, 5, 0, 360.5f, 0, 10, 11200004},
        {5, 5, 90, 90, 0, 10, 11200003},   {5, 5, 100, 90, 0, 10, 11200003},  {5, 5, 0, 360, -1, 10, 11200005},
        {5, 5, 0, 360, 0, 0, 11200006},    {5, 5, 0, 360, 10, 10, 11200005},  {5, 5, 0, 360, 0, 10, 0},
    };
    for (const Case& c : cases) {
        // A fresh marker image per case, so that an earlier call cannot hide a change made by a
        // refused one.
        KivImage out = imageOf(cv::Mat(1, 1, CV_8UC1, cv::Scalar(5)));
        EXPECT_EQ(op.Unwarp(src, &out, c.cx, c.cy, c.start, c.end, c.inner, c.outer), c.expected)
            << c.start << " " << c.end << " " << c.inner << " " << c.outer;
        if (c.expected != 0) {
            EXPECT_EQ(out.Width(), 1);
        }
    }
}

TEST(Unwarp, DrawsTheStripBackIntoTheRing)
{
    KivImageOperation op;
    const int w = 200;
    const int h = 180;
    // Columns of the strip hold their index, rows run over the angles.
    cv::Mat strip(h, w, CV_8UC1);
    for (int c = 0; c < w; ++c)
        strip.col(c).setTo(c);
    KivImage src = imageOf(strip);
    KivImage out;
    const float cx = 120;
    const float cy = 90;
    {
        // The block ends the capture's lifetime before the later calls. The expected records show
        // the polar step nested inside Unwarp.
        LogCapture capture;
        ASSERT_EQ(op.Unwarp(src, &out, cx, cy, 0, 360, 10, 110), 0);
        EXPECT_EQ(capture.records(), (std::vector<std::string>{"start Unwarp", "start cvNewPolarInvImage",
                                                               "end cvNewPolarInvImage", "end Unwarp"}));
    }
    ASSERT_EQ(out.Width(), w);
    ASSERT_EQ(out.Height(), h);
    // Radii 10 to 110 spread over 200 columns, two per pixel of radius: radius 60 reads column (60
    // - 10) * 2 = 100, and radius 35 reads 50.
    EXPECT_EQ(out.Mat().at<unsigned char>(90, 180), 100); // 60 to the right: column W / 2
    EXPECT_EQ(out.Mat().at<unsigned char>(30, 120), 100); // 60 up
    EXPECT_EQ(out.Mat().at<unsigned char>(90, 120 - 35), 50);
    EXPECT_EQ(out.Mat().at<unsigned char>(90, 125), 0); // inside the inner radius

    // Only the upper half: angles 0 to 180 counter-clockwise on screen.
    ASSERT_EQ(op.Unwarp(src, &out, cx, cy, 0, 180, 10, 110), 0);
    EXPECT_EQ(out.Mat().at<unsigned char>(30, 120), 100);
    // 60 below the centre is 270 degrees, outside the sector, so it stays 0.
    EXPECT_EQ(out.Mat().at<unsigned char>(150, 120), 0);
}

// The strip has 90 rows for 90 degrees, one row per degree, and each row is 10 brighter than the
// last. The tolerance of 10 therefore allows an error of one row. Pixel x 51, y 20 is 1 right and
// 30 up from the centre, about 88.1 degrees, so it lies some 1.9 rows from the top, near 1019.
TEST(Unwarp, RowsRunFromTheEndAngleToTheStartAngle)
{
    KivImageOperation op;
    const int w = 100;
    const int h = 90;
    cv::Mat strip(h, w, CV_16UC1);
    for (int r = 0; r < h; ++r)
        strip.row(r).setTo(1000 + r * 10);
    KivImage src = imageOf(strip);
    KivImage out;
    // Sector from 0 to 90 degrees: up-right of the centre on screen.
    ASSERT_EQ(op.Unwarp(src, &out, 50, 50, 0, 90, 0, 45), 0);
    // Just right of straight up lies next to the end angle: the first strip rows.
    EXPECT_NEAR(out.Mat().at<unsigned short>(20, 51), 1019, 10);
    // Along 45 degrees: the middle row.
    EXPECT_NEAR(out.Mat().at<unsigned short>(30, 70), 1000 + 45 * 10, 10);
    // Down-left of the centre, outside the sector.
    EXPECT_EQ(out.Mat().at<unsigned short>(70, 30), 0);
}
