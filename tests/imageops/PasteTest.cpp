/*
 * Tests three forms of Paste: one picture placed on another at a position and angle, a grid of
 * equal tiles with an offset per tile, and a mosaic with a common overlap. Each form has a table
 * of refused inputs and layouts whose pixels are compared region by region with the inputs. Random
 * tiles make a shifted or swapped tile visible, and areas that no tile covers must be zero. For
 * turned placement, turnedReference recomputes the whole picture and an exact match is required.
 */
#include "ImageOpsTestUtil.h"
#include "KivImageOperation.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

using namespace imgtest;
using KIVNS::KivImageOperation;

namespace {

KivImageArray arrayOf(std::initializer_list<KivImage> images)
{
    KivImageArray a;
    for (const KivImage& image : images)
        a.Append(image);
    return a;
}

// Repeats one point n times. The count is free of the number of images, which lets a test pass a
// mismatched pair.
KivPointArray offsetsOf(int n, KivPoint p = KivPoint())
{
    KivPointArray a;
    for (int i = 0; i < n; ++i)
        a.Append(p);
    return a;
}

} // namespace

TEST(PastePlacement, ChecksInOrder)
{
    KivImageOperation op;
    KivImage a = filledImage(100, 100, CV_8UC1, 1);
    KivImage b = filledImage(10, 10, CV_8UC1, 2);
    KivImage b16 = filledImage(10, 10, CV_16UC1, 2);
    KivImage bColour = filledImage(10, 10, CV_8UC3, 2);
    KivImage aFloat = filledImage(10, 10, CV_32FC1, 2);
    KivImage empty;
    struct Case {
        KivImage* a;
        KivImage* b;
        double x, y, angle;
        long expected;
    };
    // A position may lie on the far edge of the 100 by 100 canvas, and fractions are dropped
    // before the check: 100.9 passes as 100, while 101 is refused. Angles are accepted from 0 up
    // to and including 360, so -1 and 360.5 fail.
    const Case cases[] = {
        {&empty, &b, 0, 0, 0, 11000001},   {&a, &empty, 0, 0, 0, 11000001},   {&aFloat, &aFloat, 0, 0, 0, 11000009},
        {&a, &b16, 0, 0, 0, 11000016},     {&a, &bColour, 0, 0, 0, 11000018}, {&a, &b, 101, 50, 0, 11200001},
        {&a, &b, 50, 101.2, 0, 11200001},  {&a, &b, 100, 50, 0, 0},           {&a, &b, 100.9, 100.9, 0, 0},
        {&a, &b, 5, 5, -1, 11200002},      {&a, &b, 5, 5, 360.5, 11200002},   {&a, &b, 5, 5, 360, 0},
        {&a, &b, -5, 500, 0, 11200001},
    };
    for (const Case& c : cases) {
        KivImage out = filledImage(1, 1, CV_8UC1, 7);
        KivPoint pos(c.x, c.y);
        EXPECT_EQ(op.Paste(*c.a, *c.b, &out, pos, c.angle), c.expected) << c.x << ", " << c.y << " @ " << c.angle;
        // Only refused calls must leave the marker picture alone; an accepted paste replaces it.
        if (c.expected != 0) {
            EXPECT_EQ(out.Width(), 1);
        }
    }
}

TEST(PastePlacement, GrowsWhereTheImageSticksOut)
{
    KivImageOperation op;
    KivImage a = imageOf(randomMat(100, 100, CV_8UC1, 1));
    KivImage b = imageOf(randomMat(10, 10, CV_8UC1, 2));
    KivImage out;
    // Ten columns placed at 95 end at 105, so the canvas gains five columns on the right. Below
    // the pasted picture these new columns stay zero.
    KivPoint right(95, 0);
    {
        LogCapture capture;
        ASSERT_EQ(op.Paste(a, b, &out, right, 0), 0);
        EXPECT_EQ(capture.records(), (std::vector<std::string>{"start Paste", "start PasteOper"}));
    }
    ASSERT_EQ(out.Width(), 105);
    ASSERT_EQ(out.Height(), 100);
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(95, 0, 10, 10)), b.Mat()));
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(0, 0, 95, 100)), a.Mat()(cv::Rect(0, 0, 95, 100))));
    EXPECT_EQ(cv::countNonZero(out.Mat()(cv::Rect(100, 10, 5, 90))), 0);

    // Negative positions lose their fraction towards zero: -10.7 and -5.2 add 10 columns on the
    // left and 5 rows on top. The pasted picture then starts at (0, 0) and the canvas picture
    // moves to (10, 5).
    KivPoint above(-10.7, -5.2);
    {
        LogCapture capture;
        ASSERT_EQ(op.Paste(a, b, &out, above, 0), 0);
        // Growing to the left or top goes through AddBorder, which the paste to the right above
        // did not log.
        EXPECT_EQ(capture.records(), (std::vector<std::string>{"start Paste", "start AddBorder", "end AddBorder",
                                                               "start PasteOper"}));
    }
    ASSERT_EQ(out.Width(), 110);
    ASSERT_EQ(out.Height(), 105);
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(0, 0, 10, 10)), b.Mat()));
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(10, 5, 100, 100)), a.Mat()));
    EXPECT_EQ(cv::countNonZero(out.Mat()(cv::Rect(0, 10, 10, 95))), 0);

    // Sticking out on the left and below at once.
    KivImage tall = imageOf(randomMat(30, 10, CV_8UC1, 3));
    // Four columns are added on the left, giving 104, and 90 + 30 rows make the height 120.
    // Nothing is added on top, so the row stays 90 while the column moves from -4 to 0.
    KivPoint leftBelow(-4, 90);
    ASSERT_EQ(op.Paste(a, tall, &out, leftBelow, 0), 0);
    ASSERT_EQ(out.Width(), 104);
    ASSERT_EQ(out.Height(), 120);
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(0, 90, 10, 30)), tall.Mat()));
}

TEST(PastePlacement, FullTurnEqualsNoTurnAndQuarterTurnIsCounterClockwise)
{
    KivImageOperation op;
    KivImage a = imageOf(randomMat(60, 80, CV_16UC3, 4));
    KivImage b = imageOf(randomMat(12, 20, CV_16UC3, 5));
    KivPoint pos(30, 20);
    KivImage straight;
    KivImage full;
    ASSERT_EQ(op.Paste(a, b, &straight, pos, 0), 0);
    {
        LogCapture capture;
        ASSERT_EQ(op.Paste(a, b, &full, pos, 360), 0);
        // A full turn logs an end record for PasteOper, which the unturned paste in the test above
        // does not, yet the pixels must be identical.
        EXPECT_EQ(capture.records(), (std::vector<std::string>{"start Paste", "start PasteOper", "end PasteOper"}));
    }
    EXPECT_TRUE(sameMat(straight.Mat(), full.Mat()));

    // b is 10 wide and 20 high with marked corners; turned a quarter turn
    // counter-clockwise its top edge runs up from its old top-left corner.
    KivImage canvas = filledImage(200, 200, CV_8UC1, 0);
    cv::Mat marked(20, 10, CV_8UC1, cv::Scalar(50));
    // Marks the top right corner. After the quarter turn that corner is the upper left one of the
    // painted area, which a clockwise turn would not give.
    marked.at<unsigned char>(0, 9) = 150;
    KivImage turnedB = imageOf(marked);
    KivPoint at(50, 50);
    KivImage turned;
    ASSERT_EQ(op.Paste(canvas, turnedB, &turned, at, 90), 0);
    ASSERT_EQ(turned.Width(), 200);
    // The canvas is zero and the pasted picture is not, so the nonzero box is the painted area.
    // Turned, the 10 by 20 picture takes about 20 columns from 50 and 10 rows ending at 50; the
    // lower bounds of 19 and 9 allow one row or column to be lost at an edge.
    const cv::Rect painted = cv::boundingRect(turned.Mat() != 0);
    EXPECT_GE(painted.x, 50);
    EXPECT_LE(painted.br().x, 70);
    EXPECT_GE(painted.y, 40);
    EXPECT_LE(painted.br().y, 50);
    EXPECT_GE(painted.width, 19);
    EXPECT_GE(painted.height, 9);
    EXPECT_EQ(turned.Mat().at<unsigned char>(painted.y, painted.x), 150);
}

namespace {

// The turned placement written out step by step from its definition, for
// a position inside `a`.
cv::Mat turnedReference(const cv::Mat& a, const cv::Mat& b, int px, int py, double angle)
{
    const int bw = b.cols;
    const int bh = b.rows;
    // RotatedRect turns clockwise on screen for growing angles because y points down, so the
    // counter-clockwise angle is taken from 360.
    const double theta = 360.0 - angle;
    cv::Point2f p[4];
    // The centre uses integer halves, for instance (15, 11) for a picture of 31 by 23. The later
    // shift cancels the centre, so only the corner positions relative to one another matter.
    cv::RotatedRect(cv::Point2f(float(bw / 2), float(bh / 2)), cv::Size2f(float(bw), float(bh)), float(theta))
        .points(p);
    // points() yields bottom left, top left, top right, bottom right, so p[1] is the turned top
    // left corner. Shifting all four corners pins that one to the requested position.
    const cv::Point2f shift = cv::Point2f(float(px), float(py)) - p[1];
    for (cv::Point2f& q : p)
        q += shift;
    float minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
    for (const cv::Point2f& q : p) {
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
    }
    cv::Mat out;
    // The canvas grows only on sides the corner box crosses, and by whole pixels with the fraction
    // dropped. With 90 columns and a box ending at 95.6, five columns are added.
    cv::copyMakeBorder(a, out, minY < 0 ? int(-minY) : 0, maxY > a.rows ? int(maxY - a.rows) : 0,
                       minX < 0 ? int(-minX) : 0, maxX > a.cols ? int(maxX - a.cols) : 0, cv::BORDER_CONSTANT, 0);
    float boxW = maxX - minX, boxH = maxY - minY;
    // If the box began left of or above the canvas, the added border has moved its start to 0;
    // otherwise no border was added on that side and the coordinate still holds.
    const float x0 = std::max(minX, 0.0f), y0 = std::max(minY, 0.0f);
    // Since the border dropped its fraction, the box can overrun the canvas by less than a pixel.
    // In the example, a box from 60.2 to 95.6 on 95 columns shrinks from 35.4 to 34.4.
    if (boxW + x0 > out.cols)
        boxW -= 1;
    if (boxH + y0 > out.rows)
        boxH -= 1;
    const cv::Rect target = cv::Rect(int(x0), int(y0), int(boxW), int(boxH)) & cv::Rect(0, 0, out.cols, out.rows);
    const double r = theta * 3.1415926535 / 180.0, s = std::sin(r), c = std::cos(r);
    // These offsets make the middle of the box map to the middle of b: at j = boxW / 2 and i =
    // boxH / 2 the rotation terms cancel, leaving bw / 2 and bh / 2. They use the box after
    // shrinking, so the order matters.
    const float ox = float(bw / 2.0 - (c * boxW / 2.0 + s * boxH / 2.0));
    const float oy = float(s * boxW / 2.0 - c * boxH / 2.0 + bh / 2.0);
    for (int i = 0; i < target.height; ++i) {
        for (int j = 0; j < target.width; ++j) {
            // Goes backwards from each target pixel to its source position in b, so the turned
            // area gets no gaps as it could if source pixels were pushed forward.
            float sx = float(c * j + s * i + ox), sy = float(c * i - s * j + oy);
            // Rounding can put a position that belongs on the first row or column slightly below
            // zero. Without the snap, the next test would drop those edge pixels.
            if (sx > -0.0001f && sx < 0)
                sx = 0;
            if (sy > -0.0001f && sy < 0)
                sy = 0;
            // Corners of the box that b does not cover keep what the canvas already holds.
            if (!(sx >= 0 && sx < bw && sy >= 0 && sy < bh))
                continue;
            const int xa = int(sx), ya = int(sy);
            const float fx = sx - xa, fy = sy - ya;
            // On the last column or row there is no further neighbour, so the edge sample is used
            // twice and no read goes past b.
            const int xb = xa + 1 == bw ? xa : xa + 1, yb = ya + 1 == bh ? ya : ya + 1;
            const float v = b.at<unsigned char>(ya, xa) * (1 - fx) * (1 - fy) + b.at<unsigned char>(yb, xa) * (1 - fx) * fy
                + b.at<unsigned char>(ya, xb) * fx * (1 - fy) + b.at<unsigned char>(yb, xb) * fx * fy;
            // The blended value is cut, not rounded: samples 10 and 20 with fx = 0.25 and fy = 0
            // give 12.5 and store 12.
            out.at<unsigned char>(target.y + i, target.x + j) = static_cast<unsigned char>(v);
        }
    }
    return out;
}

} // namespace

TEST(PastePlacement, TurnedPixelsFollowTheirDefinition)
{
    KivImageOperation op;
    KivImage a = imageOf(randomMat(70, 90, CV_8UC1, 50));
    KivImage b = imageOf(randomMat(23, 31, CV_8UC1, 51));
    struct Case {
        int x, y;
        double angle;
    };
    // The positions cover the interior, the origin and spots near the far edges of the 90 by 70
    // canvas, so some cases need the canvas to grow. A quarter turn and a half degree test nearly
    // axis-parallel sampling.
    for (const Case& c : {Case{30, 20, 30.0}, Case{0, 0, 137.5}, Case{85, 65, 200.0}, Case{10, 60, 300.25},
                          Case{45, 35, 90.0}, Case{45, 35, 0.5}}) {
        KivPoint pos(c.x, c.y);
        KivImage out;
        ASSERT_EQ(op.Paste(a, b, &out, pos, c.angle), 0);
        EXPECT_TRUE(sameMat(out.Mat(), turnedReference(a.Mat(), b.Mat(), c.x, c.y, c.angle)))
            << c.x << ", " << c.y << " @ " << c.angle;
    }
}

TEST(PastePlacement, TurnedImageGrowsTheCanvasOnEverySide)
{
    KivImageOperation op;
    KivImage a = filledImage(20, 20, CV_8UC1, 10);
    KivImage b = filledImage(30, 30, CV_8UC1, 200);
    KivPoint pos(5, 5);
    KivImage out;
    // Turned about its top left corner, the square reaches from y of about -16 to 26 and from x of
    // 5 to about 47. The 20 by 20 canvas therefore has to grow upwards, downwards and to the
    // right.
    ASSERT_EQ(op.Paste(a, b, &out, pos, 45), 0);
    // The turned square spans about 42 pixels each way around its corner at (5, 5).
    EXPECT_GT(out.Height(), 40);
    EXPECT_GT(out.Width(), 30);
    // At least nine tenths of the 900 pasted pixels must survive with their exact value; the
    // remainder leaves room for the slanted edges.
    EXPECT_GT(cv::countNonZero(out.Mat() == 200), 30 * 30 * 9 / 10);
    EXPECT_GT(cv::countNonZero(out.Mat() == 10), 0);
}

TEST(PasteOffsetGrid, ChecksInOrder)
{
    KivImageOperation op;
    KivImage t = filledImage(4, 5, CV_8UC1, 1);
    KivImage wide = filledImage(4, 6, CV_8UC1, 1);
    KivImage tall = filledImage(5, 5, CV_8UC1, 1);
    KivImage colour = filledImage(4, 5, CV_8UC3, 1);
    KivImage deep = filledImage(4, 5, CV_16UC1, 1);
    KivImage four = filledImage(4, 5, CV_8UC4, 1);
    KivImage floating = filledImage(4, 5, CV_32FC1, 1);
    KivImage empty;
    KivVarArray options;
    struct Case {
        KivImageArray images;
        int rows, cols, offsets;
        long expected;
    };
    // The image count must equal rows times columns, and matching the product is not enough: an
    // empty array for 0 by 0 and six images for -2 by -3 are refused as well. Three offsets for
    // two images have a code of their own.
    const Case cases[] = {
        {arrayOf({t, t, t, t, t}), 2, 3, 5, 11000012},
        {arrayOf({}), 0, 0, 0, 11000012},
        {arrayOf({t, t, t, t, t, t}), -2, -3, 6, 11000012},
        {arrayOf({t, t}), 1, 2, 3, 11000010},
        {arrayOf({empty, t}), 1, 2, 2, 11000001},
        {arrayOf({four, four}), 1, 2, 2, 11000006},
        {arrayOf({floating, floating}), 1, 2, 2, 11000009},
        {arrayOf({t, wide}), 1, 2, 2, 11000030},
        {arrayOf({t, tall}), 1, 2, 2, 11000031},
        {arrayOf({t, colour}), 1, 2, 2, 11000018},
        {arrayOf({t, deep}), 1, 2, 2, 11000016},
    };
    for (const Case& c : cases) {
        KivImage out = filledImage(1, 1, CV_8UC1, 7);
        KivImageArray images = c.images;
        KivPointArray offsets = offsetsOf(c.offsets);
        EXPECT_EQ(op.Paste(images, &out, c.rows, c.cols, offsets, options), c.expected) << c.rows << "x" << c.cols;
        EXPECT_EQ(out.Width(), 1);
    }
}

TEST(PasteOffsetGrid, ShiftsAndClipsEachTile)
{
    KivImageOperation op;
    KivImageArray images;
    std::vector<cv::Mat> tiles;
    for (int k = 0; k < 6; ++k) {
        tiles.push_back(randomMat(4, 5, CV_8UC3, 20 + k));
        images.Append(imageOf(tiles.back()));
    }
    KivPointArray offsets = offsetsOf(6);
    // The half is dropped, giving a shift of -2: canvas column 0 shows tile column 2, and the
    // tile's first row lands on canvas row 1.
    offsets[0] = KivPoint(-2.5, 1);   // clipped on the left
    offsets[4] = KivPoint(1, 2);      // moved, and clipped below
    offsets[5] = KivPoint(100, 100);  // entirely outside
    KivVarArray options;
    KivImage out;
    {
        LogCapture capture;
        ASSERT_EQ(op.Paste(images, &out, 2, 3, offsets, options), 0);
        EXPECT_EQ(capture.records(), (std::vector<std::string>{"start Paste2", "end Paste2"}));
    }
    ASSERT_EQ(out.Width(), 15);
    ASSERT_EQ(out.Height(), 8);
    // Its last row lies under the tile below, which comes later.
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(0, 1, 2, 3)), tiles[0](cv::Rect(2, 0, 2, 3))));
    // Moving tile 0 down by one row uncovers the top of its cell, which must be zero. reshape(1)
    // is needed because countNonZero accepts only one channel.
    EXPECT_EQ(cv::countNonZero(out.Mat()(cv::Rect(2, 0, 3, 1)).reshape(1)), 0);
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(5, 0, 5, 4)), tiles[1]));
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(0, 4, 5, 4)), tiles[3]));
    // The cell of tile 4 starts at (5, 4), so its offset puts it at (6, 6). The canvas is 8 rows
    // high, which leaves only the tile's first two rows.
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(6, 6, 5, 2)), tiles[4](cv::Rect(0, 0, 5, 2))));
    // Tile 5 has left the canvas, and tile 4 reaches only to column 10 of its cell, so columns 11
    // to 14 remain zero.
    EXPECT_EQ(cv::countNonZero(out.Mat()(cv::Rect(11, 4, 4, 4)).reshape(1)), 0);

    // When every tile misses the canvas, the call reports a code and keeps the output instead of
    // returning a black picture.
    for (int k = 0; k < 6; ++k)
        offsets[k] = KivPoint(-50, 0);
    KivImage untouched = filledImage(1, 1, CV_8UC1, 7);
    EXPECT_EQ(op.Paste(images, &untouched, 2, 3, offsets, options), 20201002);
    EXPECT_EQ(untouched.Width(), 1);
}

TEST(PasteMosaic, ChecksInOrder)
{
    KivImageOperation op;
    KivImage t = filledImage(4, 5, CV_8UC1, 1);
    KivImage wide = filledImage(4, 6, CV_8UC1, 1);
    KivImage colour = filledImage(4, 5, CV_8UC3, 1);
    KivImage deep = filledImage(4, 5, CV_16UC1, 1);
    KivImage empty;
    struct Case {
        KivImageArray images;
        int rows, cols, ox, oy;
        long expected;
    };
    // An overlap may not exceed the tile: 6 is too much for a width of 5, and 5 for a height of 4.
    // Tiles of different widths are refused in a row once there is an overlap, and in a 2 by 2
    // grid even without one.
    const Case cases[] = {
        {arrayOf({t, t, t}), 2, 2, 0, 0, 11000012},
        {arrayOf({t, t, t}), -1, -3, 0, 0, 11000012},
        {arrayOf({empty, t}), 1, 2, 0, 0, 11000001},
        {arrayOf({t, t}), 1, 2, 6, 0, 11200004},
        {arrayOf({t, t}), 1, 2, 0, 5, 11200005},
        {arrayOf({t, wide}), 1, 2, 1, 0, 11000030},
        {arrayOf({t, empty}), 1, 2, 0, 0, 11000001},
        {arrayOf({t, colour}), 2, 1, 0, 0, 11000018},
        {arrayOf({t, deep}), 1, 2, 0, 0, 11000016},
        {arrayOf({t, deep, t, t}), 2, 2, 0, 0, 11000016},
        {arrayOf({t, wide, t, t}), 2, 2, 0, 0, 11000030},
    };
    for (const Case& c : cases) {
        KivImage out = filledImage(1, 1, CV_8UC1, 7);
        KivImageArray images = c.images;
        EXPECT_EQ(op.Paste(images, &out, c.rows, c.cols, c.ox, c.oy), c.expected) << c.rows << "x" << c.cols;
        EXPECT_EQ(out.Width(), 1);
    }
}

TEST(PasteMosaic, RowColumnAndGridLayouts)
{
    KivImageOperation op;
    // The sizes differ on purpose: in a single row or column without overlap, unequal tiles are
    // allowed.
    const cv::Mat m1 = randomMat(5, 10, CV_8UC1, 31);
    const cv::Mat m2 = randomMat(8, 20, CV_8UC1, 32);
    const cv::Mat m3 = randomMat(6, 30, CV_8UC1, 33);
    KivImageArray images = arrayOf({imageOf(m1), imageOf(m2), imageOf(m3)});
    KivImage out;
    {
        LogCapture capture;
        ASSERT_EQ(op.Paste(images, &out, 1, 3, 0, 0), 0);
        // The single-row layout writes no end record, whereas the 2 by 2 grid further down writes
        // both.
        EXPECT_EQ(capture.records(), std::vector<std::string>{"start Paste3"});
    }
    // In a row the widths add up, 10 + 20 + 30 = 60, and the tallest tile sets the height. Shorter
    // tiles sit at the top with zeros below.
    ASSERT_EQ(out.Height(), 8);
    ASSERT_EQ(out.Width(), 60);
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(0, 0, 10, 5)), m1));
    EXPECT_EQ(cv::countNonZero(out.Mat()(cv::Rect(0, 5, 10, 3))), 0);
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(10, 0, 20, 8)), m2));
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(30, 0, 30, 6)), m3));

    ASSERT_EQ(op.Paste(images, &out, 3, 1, 0, 0), 0);
    // In a column the heights add up, 5 + 8 + 6 = 19, and the widest tile sets the width. The
    // tiles start at rows 0, 5 and 13.
    ASSERT_EQ(out.Height(), 19);
    ASSERT_EQ(out.Width(), 30);
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(0, 5, 20, 8)), m2));
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(0, 13, 30, 6)), m3));

    KivImageArray grid;
    std::vector<cv::Mat> tiles;
    for (int k = 0; k < 4; ++k) {
        tiles.push_back(randomMat(100, 100, CV_16UC3, 40 + k));
        grid.Append(imageOf(tiles.back()));
    }
    {
        LogCapture capture;
        ASSERT_EQ(op.Paste(grid, &out, 2, 2, 0, 0), 0);
        EXPECT_EQ(capture.records(), (std::vector<std::string>{"start Paste3", "end Paste3"}));
    }
    ASSERT_EQ(out.Height(), 200);
    ASSERT_EQ(out.Width(), 200);
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(100, 100, 100, 100)), tiles[3]));

    // An overlap of 10 narrows the canvas to 200 - 10 = 190. The right tile starts at column 90
    // and wins in the shared strip, so only 90 columns of the left tile remain visible.
    ASSERT_EQ(op.Paste(grid, &out, 2, 2, 10, 0), 0);
    ASSERT_EQ(out.Height(), 200);
    ASSERT_EQ(out.Width(), 190);
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(90, 0, 100, 100)), tiles[1]));
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(0, 0, 90, 100)), tiles[0](cv::Rect(0, 0, 90, 100))));
    EXPECT_EQ(op.Paste(grid, &out, 2, 2, 101, 0), 11200004);

    // A negative overlap leaves a gap of zeros.
    ASSERT_EQ(op.Paste(grid, &out, 2, 2, 0, -4), 0);
    // The gap of 4 is added to the two tile heights, 200 + 4, and the lower tiles start at row
    // 104.
    ASSERT_EQ(out.Height(), 204);
    EXPECT_EQ(cv::countNonZero(out.Mat()(cv::Rect(0, 100, 200, 4)).reshape(1)), 0);
    EXPECT_TRUE(sameMat(out.Mat()(cv::Rect(0, 104, 100, 100)), tiles[2]));
}
