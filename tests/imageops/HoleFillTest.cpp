/*
 * Checks hole filling against pictures whose answer can be drawn or computed independently. With
 * the third argument false, ImageFill is expected to return the shapes with their holes closed;
 * with true, the holes alone. Shapes are built with disc and ring, wrapped by imageOf, passed
 * through the operation and compared sample for sample. One test feeds the same kind of picture as
 * a run-encoded region, and the last replaces drawn shapes with noise and an outside flood fill.
 * Refused calls are checked both for their code and for an output that keeps its former content.
 */
#include "ImageOpsTestUtil.h"
#include "KivImageOperation.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

using namespace imgtest;
using KIVNS::KivImageOperation;

namespace {

cv::Mat disc(cv::Size size, cv::Point centre, int radius)
{
    cv::Mat m = cv::Mat::zeros(size, CV_8UC1);
    cv::circle(m, centre, radius, 255, -1);
    return m;
}

// Draws the outer disc first and then cuts the inner one out of it, so the hole's edge pixels are
// exactly those of disc with the inner radius.
cv::Mat ring(cv::Size size, cv::Point centre, int outer, int inner)
{
    cv::Mat m = disc(size, centre, outer);
    cv::circle(m, centre, inner, 0, -1);
    return m;
}

} // namespace

TEST(ImageFill, RingBecomesDiscOrItsHole)
{
    KivImageOperation op;
    const cv::Size size(80, 60);
    KivImage src = imageOf(ring(size, {40, 30}, 25, 12));
    KivROI whole;
    KivImage out;
    {
        LogCapture capture;
        ASSERT_EQ(op.ImageFill(src, whole, false, &out), 0);
        EXPECT_EQ(capture.records(), (std::vector<std::string>{"start ImageFill", "end ImageFill"}));
    }
    EXPECT_TRUE(sameMat(out.Mat(), disc(size, {40, 30}, 25)));
    ASSERT_EQ(op.ImageFill(src, whole, true, &out), 0);
    // The zero pixels of the source include the background around the ring; the AND with the outer
    // disc keeps just those enclosed by it.
    EXPECT_TRUE(sameMat(out.Mat(), (src.Mat() == 0) & disc(size, {40, 30}, 25)));
    EXPECT_TRUE(sameMat(src.Mat(), ring(size, {40, 30}, 25, 12)));
}

// Nests four levels around (45, 45): a ring from radius 40 to 25, a dot of radius 8, a hole of
// radius 4 in that dot, and a dot of radius 1 in that hole. Filling must give the plain outer
// disc, while the holes-only result must leave out both dots.
TEST(ImageFill, DotInsideTheHoleStaysOutOfTheHole)
{
    KivImageOperation op;
    const cv::Size size(90, 90);
    cv::Mat picture = ring(size, {45, 45}, 40, 25);
    cv::circle(picture, {45, 45}, 8, 255, -1);
    // A second shape inside the dot's own hole.
    cv::circle(picture, {45, 45}, 4, 0, -1);
    cv::circle(picture, {45, 45}, 1, 255, -1);
    KivImage src = imageOf(picture);
    KivROI whole;
    KivImage out;
    ASSERT_EQ(op.ImageFill(src, whole, false, &out), 0);
    EXPECT_TRUE(sameMat(out.Mat(), disc(size, {45, 45}, 40)));
    ASSERT_EQ(op.ImageFill(src, whole, true, &out), 0);
    const cv::Mat holes = (picture == 0) & disc(size, {45, 45}, 40);
    EXPECT_TRUE(sameMat(out.Mat(), holes));
    // Samples one pixel per level along the centre row: offset 0 is the innermost dot, 3 lies in
    // the dot's hole, 6 on the dot's body between radius 4 and 8, and 15 in the ring's hole
    // between 8 and 25.
    EXPECT_EQ(out.Mat().at<unsigned char>(45, 45), 0);
    EXPECT_EQ(out.Mat().at<unsigned char>(45, 45 + 3), 255);
    EXPECT_EQ(out.Mat().at<unsigned char>(45, 45 + 6), 0);
    EXPECT_EQ(out.Mat().at<unsigned char>(45, 45 + 15), 255);
}

TEST(ImageFill, RefusalsLeaveOutAlone)
{
    KivImageOperation op;
    KivROI whole;
    KivImage black = imageOf(cv::Mat::zeros(20, 20, CV_8UC1));
    KivImage deep = imageOf(cv::Mat::zeros(20, 20, CV_16UC1));
    KivImage colour = imageOf(cv::Mat::zeros(20, 20, CV_8UC3));
    KivImage empty;
    // Isolated dots on every other pixel: far more contours than allowed.
    cv::Mat dots = cv::Mat::zeros(210, 210, CV_8UC1);
    // Even rows and columns of a 210 by 210 picture give 105 * 105 = 11025 dots, with a black
    // pixel between neighbours so that none of them join.
    for (int r = 0; r < dots.rows; r += 2) {
        for (int c = 0; c < dots.cols; c += 2)
            dots.at<unsigned char>(r, c) = 255;
    }
    KivImage many = imageOf(dots);
    struct Case {
        KivImage* src;
        long expected;
    };
    for (const Case& c : {Case{&black, 20201003}, Case{&deep, 11000009}, Case{&colour, 11000005},
                          Case{&empty, 11000001}, Case{&many, 11000007}}) {
        // A 1 by 1 output holding 7 acts as a marker: a refused call that resized or wrote it
        // would show in the width or the value.
        KivImage out = imageOf(cv::Mat(1, 1, CV_8UC1, cv::Scalar(7)));
        EXPECT_EQ(op.ImageFill(*c.src, whole, false, &out), c.expected);
        EXPECT_EQ(out.Width(), 1);
        EXPECT_EQ(out.Mat().at<unsigned char>(0, 0), 7);
    }
    // Just under the limit is filled.
    cv::Mat fewer = dots(cv::Rect(0, 0, 200, 200)).clone();
    KivImage allowed = imageOf(fewer);
    KivImage out;
    EXPECT_EQ(op.ImageFill(allowed, whole, false, &out), 0);
}

TEST(ImageFill, RegionOfInterestLimitsTheFill)
{
    KivImageOperation op;
    const cv::Size size(100, 50);
    cv::Mat picture = ring(size, {25, 25}, 20, 10) | ring(size, {75, 25}, 20, 10);
    KivImage src = imageOf(picture);
    // The corners are inclusive: 0 to 49 covers the same 50 columns as cv::Rect(0, 0, 50, 50)
    // below. The left ring spans columns 5 to 45 and lies wholly inside, the right one starts at
    // 55 and lies wholly outside.
    KivROI left = rectRoi(0, 0, 49, 49);
    KivImage out;
    ASSERT_EQ(op.ImageFill(src, left, false, &out), 0);
    // Outside the region the source comes through unchanged, so the expected picture starts as a
    // copy with the right ring still open and gets only the left disc painted in.
    cv::Mat expected = picture.clone();
    disc(size, {25, 25}, 20).copyTo(expected, disc(size, {25, 25}, 20));
    EXPECT_TRUE(sameMat(out.Mat(), expected));

    ASSERT_EQ(op.ImageFill(src, left, true, &out), 0);
    cv::Mat holesLeft = picture.clone();
    // In holes-only mode the region is cleared before the hole is set, so the left ring itself
    // disappears while the right ring stays as it was.
    holesLeft(cv::Rect(0, 0, 50, 50)).setTo(0);
    cv::Mat hole = (picture == 0) & disc(size, {25, 25}, 20);
    holesLeft.setTo(255, hole);
    EXPECT_TRUE(sameMat(out.Mat(), holesLeft));
}

TEST(ImageFill, RegionOverload)
{
    KivImageOperation op;
    const cv::Size size(60, 40);
    const cv::Mat picture = ring(size, {30, 20}, 15, 7);
    KivRegion src(size.width, size.height);
    // Encodes each row as runs with inclusive ends: skip background, remember the first set
    // column, walk to the end of the set pixels, and append first to c - 1. A row crossing the
    // ring's hole gives two runs.
    for (int r = 0; r < size.height; ++r) {
        int c = 0;
        while (c < size.width) {
            while (c < size.width && picture.at<unsigned char>(r, c) == 0)
                ++c;
            const int first = c;
            while (c < size.width && picture.at<unsigned char>(r, c) != 0)
                ++c;
            // A row that ends in background leaves c equal to first, and no run may be appended
            // for it.
            if (c > first)
                src.AppendRun(r, first, c - 1);
        }
    }
    KivROI whole;
    KivRegion out;
    {
        LogCapture capture;
        ASSERT_EQ(op.ImageFill(src, whole, false, &out), 0);
        // The region form logs under its own name and runs the image form inside it, hence the
        // nested pair.
        EXPECT_EQ(capture.records(), (std::vector<std::string>{"start ImageFill2", "start ImageFill", "end ImageFill",
                                                               "end ImageFill2"}));
    }
    const cv::Mat expected = disc(size, {30, 20}, 15);
    EXPECT_EQ(out.Width(), size.width);
    long long pixels = 0;
    for (int i = 0; i < out.Length(); ++i) {
        const KivRegionRun& run = out[i];
        pixels += run.lastColumn - run.firstColumn + 1;
        // Each run must lie fully on the expected disc. Together with the equal pixel total below,
        // this pins down the whole shape for runs that do not overlap, without turning the region
        // back into a picture.
        EXPECT_EQ(cv::countNonZero(expected.row(run.row).colRange(run.firstColumn, run.lastColumn + 1)),
                  run.lastColumn - run.firstColumn + 1);
    }
    EXPECT_EQ(pixels, cv::countNonZero(expected));

    // A region of no size gives an empty picture; the caller's region stays.
    KivRegion none(0, 10);
    const int runs = out.Length();
    {
        LogCapture capture;
        EXPECT_EQ(op.ImageFill(none, whole, false, &out), 11000001);
        // The inner ImageFill leaves no end record when it refuses the empty picture, whereas the
        // outer call still writes its own.
        EXPECT_EQ(capture.records(), (std::vector<std::string>{"start ImageFill2", "start ImageFill", "end ImageFill2"}));
    }
    EXPECT_EQ(out.Length(), runs);
}

TEST(ImageFill, MatchesTheBackgroundUnreachableFromOutside)
{
    KivImageOperation op;
    KivROI whole;
    for (int round = 0; round < 30; ++round) {
        const cv::Mat noise = randomMat(40, 56, CV_8UC1, 100 + round);
        // A threshold of 90 sets about 64 percent of the pixels (165 of 256 values) and 150 about
        // 41 percent, so the rounds cover both dense pictures with many small holes and sparser
        // ones.
        const cv::Mat picture = noise > (round % 3 == 0 ? 90 : 150);
        // Background reached from outside the picture through 4-neighbours.
        cv::Mat padded;
        // The one-pixel zero border gives the flood a background seed at (0, 0) and links every
        // background pixel on the picture's edge, so a single fill reaches all of the outside.
        cv::copyMakeBorder(picture, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, 0);
        cv::floodFill(padded, cv::Point(0, 0), 128, nullptr, 0, 0, 4);
        const cv::Mat inner = padded(cv::Rect(1, 1, picture.cols, picture.rows));
        // After the flood, 128 marks outside background, 255 the shapes, and a remaining 0 marks
        // background that is enclosed. Because the flood does not step diagonally, shape pixels
        // touching only at corners already close a hole.
        const cv::Mat holes = inner == 0;
        const cv::Mat filled = inner != 128;

        KivImage src = imageOf(picture);
        KivImage out;
        ASSERT_EQ(op.ImageFill(src, whole, false, &out), 0);
        EXPECT_TRUE(sameMat(out.Mat(), filled)) << "round " << round;
        ASSERT_EQ(op.ImageFill(src, whole, true, &out), 0);
        EXPECT_TRUE(sameMat(out.Mat(), holes)) << "round " << round;
    }
}
