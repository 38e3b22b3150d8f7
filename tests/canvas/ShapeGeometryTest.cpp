/*
 * Pins down the values that the free geometry functions must give for angles, circles, rectangles,
 * polygon paths, range image heights and run-length regions. The tests call the functions directly
 * on small inputs, need no scene and share no state. The y axis grows downward, so angles from
 * lineAngle and pointOnCircle open anticlockwise on the screen, while rotatePoint turns clockwise.
 * Many cases are degenerate or refused input, where the result must be a fixed value and not NaN
 * or a leftover output.
 */
#include "GeometryHelpers.h"
#include "ImageWndShape.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

namespace {

// Segment counts that tell a path of straight edges from one with arcs.
struct PathProbe {
    int lines = 0;
    int curves = 0;
};

// Walks the raw elements. Qt stores one cubic as a CurveToElement followed by two
// CurveToDataElement entries, so counting the first kind alone gives one per curve. The opening
// MoveTo is left out too, so four points joined by straight edges give 3 lines.
PathProbe probe(const QPainterPath& path)
{
    PathProbe p;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (e.type == QPainterPath::LineToElement)
            ++p.lines;
        else if (e.type == QPainterPath::CurveToElement)
            ++p.curves;
    }
    return p;
}

} // namespace

// The result lies in [0, 360): 725.25 loses two turns and gives 5.25, -30.5 gains one and gives
// 329.5. The case -1e-20 is there because adding 360 to it rounds to exactly 360, which is outside
// the range, so 0 is expected. NaN and both infinities also give 0.
TEST(ShapeGeometryTest, NormalizeAngleKeepsFractionsAndIsDefinedEverywhere)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double in, out;
    } cases[] = {{725.25, 5.25}, {-30.5, 329.5}, {360, 0},   {-360, 0},  {-0.5, 359.5}, {720, 0},
                 {0, 0},         {359.75, 359.75}, {3.6e11 + 90, 90}, {-1e-20, 0}, {nan, 0}, {inf, 0},
                 {-inf, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const double r = normalizeAngle(c.in);
        EXPECT_DOUBLE_EQ(r, c.out);
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 360.0);
        // Negative zero compares equal to 0, so the checks above would let it through.
        // std::fmod(-360, 360) is one way to get it.
        EXPECT_FALSE(std::signbit(r));
    }
}

TEST(ShapeGeometryTest, LineAngleTable)
{
    const struct {
        QPointF p, o;
        float angle;
    } cases[] = {
        {{10, 5.5}, {0, 5}, 0},    // below one unit of rise counts as level
        {{-10, 5.5}, {0, 5}, 180}, {{0, 0}, {0, 10}, 90}, {{0, 20}, {0, 10}, 270},
        {{-10, 10}, {0, 10}, 180}, {{10, 0}, {0, 10}, 45}, {{-10, 0}, {0, 10}, 135},
        {{-10, 20}, {0, 10}, 225}, {{10, 20}, {0, 10}, 315}, {{3, 3}, {3, 3}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x() << "," << c.p.y());
        EXPECT_NEAR(lineAngle(c.p, c.o), c.angle, 1e-3);
    }
}

TEST(ShapeGeometryTest, LineAngleNeverGivesNaNNearTheVertical)
{
    // The true direction is about 270.0056 degrees, since the offset is 0.05 across and 512.3
    // down, so the tolerance of 0.01 accepts it as well as a plain 270.
    EXPECT_NEAR(lineAngle({100.05, 612.3}, {100, 100}), 270.0f, 0.01f);
    // The fixed seed repeats the same point pairs on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(-5000, 5000), tiny(-0.05, 0.05);
    for (int i = 0; i < 20000; ++i) {
        const QPointF o(pos(rng), pos(rng));
        const QPointF p(o.x() + tiny(rng), pos(rng));
        const float a = lineAngle(p, o);
        // ASSERT stops at the first bad pair; EXPECT could print thousands of failures from this
        // loop.
        ASSERT_FALSE(std::isnan(a)) << p.x() << "," << p.y() << " from " << o.x() << "," << o.y();
        ASSERT_GE(a, 0.0f);
        // Here 360 itself is allowed, unlike in normalizeAngle, because a value just below 360 can
        // round up to it when held in a float.
        ASSERT_LE(a, 360.0f);
    }
}

TEST(ShapeGeometryTest, PointOnCircleAndDistance)
{
    // At 90 degrees the point sits above the centre, so y is 0 - 10 = -10.
    const QPointF top = pointOnCircle(0, 0, 10, 90);
    EXPECT_NEAR(top.x(), 0, 1e-4);
    EXPECT_NEAR(top.y(), -10, 1e-4);
    // 540 - 360 = 180 points to the left, so x is 5 - 2 = 3 and y stays 5.
    const QPointF left = pointOnCircle(5, 5, 2, 540); // normalised to 180
    EXPECT_NEAR(left.x(), 3, 1e-5);
    EXPECT_NEAR(left.y(), 5, 1e-5);
    EXPECT_FLOAT_EQ(pointDistance({0, 0}, {3, 4}), 5.0f);
    // lineAngle inverts pointOnCircle
    for (float a : {15.0f, 100.0f, 200.0f, 300.0f})
        EXPECT_NEAR(lineAngle(pointOnCircle(50, 50, 40, a), {50, 50}), a, 0.01);
}

TEST(ShapeGeometryTest, CircleThroughThreePoints)
{
    double r = 0;
    QPointF c = circleFromThreePoints({10, 0}, {0, 10}, {-10, 0}, &r);
    EXPECT_NEAR(c.x(), 0, 1e-12);
    EXPECT_NEAR(c.y(), 0, 1e-12);
    EXPECT_NEAR(r, 10, 1e-12);
    // The centre is (2, 3): the three points lie 5 to the right, 5 below and 5 to the left of it.
    // This checks a centre away from the origin.
    c = circleFromThreePoints({7, 3}, {2, 8}, {-3, 3}, &r);
    EXPECT_NEAR(c.x(), 2, 1e-9);
    EXPECT_NEAR(c.y(), 3, 1e-9);
    EXPECT_NEAR(r, 5, 1e-9);

    // Collinear, coincident and nearly collinear points: radius -1 at (0, 0).
    const QPointF degenerate[][3] = {{{0, 0}, {1, 1}, {2, 2}},
                                     {{5, 5}, {5, 5}, {5, 5}},
                                     {{0, 0}, {1e-3, 0}, {0, 9.9e-3}}, // determinant 9.9e-6
                                     {{1, 2}, {1, 2}, {30, 40}}};
    for (const auto& pts : degenerate) {
        // Clearing the radius first proves that this call wrote the -1 and that it is not left
        // from the previous row.
        r = 0;
        c = circleFromThreePoints(pts[0], pts[1], pts[2], &r);
        EXPECT_EQ(r, -1.0);
        EXPECT_EQ(c, QPointF(0, 0));
    }
    c = circleFromThreePoints({0, 0}, {std::nan(""), 0}, {0, 1}, &r);
    EXPECT_EQ(r, -1.0);
}

// Positive angles turn the opposite way to those of pointOnCircle: an offset of (10, 0) turned by
// 90 becomes (0, 10), which is downward.
TEST(ShapeGeometryTest, RotatePointTurnsClockwiseOnScreen)
{
    const QPointF p(13.123456789, -7.5);
    // A real turn by 1e-6 degrees would shift this point by about 2.4e-6 units. The exact
    // comparison below therefore shows that so small an angle returns the input unchanged.
    const QPointF same = rotatePoint(p, {100, 100}, 1e-6);
    EXPECT_EQ(same.x(), p.x());
    EXPECT_EQ(same.y(), p.y());
    const struct {
        double angle;
        QPointF out;
    } cases[] = {{90, {0, 10}}, {-90, {0, -10}}, {180, {-10, 0}}, {360, {10, 0}}};
    for (const auto& c : cases) {
        // The point is 10 to the right of the centre (1, 1). Subtracting 1 from each coordinate
        // below gives the offset that the table lists.
        const QPointF r = rotatePoint({11, 1}, {1, 1}, c.angle);
        EXPECT_NEAR(r.x() - 1, c.out.x(), 1e-4) << c.angle; // pi is a float constant
        EXPECT_NEAR(r.y() - 1, c.out.y(), 1e-4) << c.angle;
    }
}

TEST(ShapeGeometryTest, NormalizeRectSwapsReversedEdges)
{
    QRectF r;
    // Left 10, top 20, right 2 and bottom 5 give a width of -8 and a height of -15. Both pairs of
    // edges must be swapped, in place.
    r.setCoords(10, 20, 2, 5);
    normalizeRect(r);
    EXPECT_EQ(r, QRectF(QPointF(2, 5), QPointF(10, 20)));
    QRectF ok(1, 2, 3, 4);
    normalizeRect(ok);
    EXPECT_EQ(ok, QRectF(1, 2, 3, 4));
}

TEST(ShapeGeometryTest, AnyPolygonPathSegments)
{
    QPainterPath path;
    // A 0 flag asks for a straight edge. Four points give 3 lines because the path is not closed
    // back to the first point.
    anyPolygonPath({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {0, 0, 0}, &path);
    EXPECT_EQ(probe(path).lines, 3);
    EXPECT_EQ(probe(path).curves, 0);

    // One arc from the first to the third point through the second (the
    // upper half of the circle of radius 10 about (10, 10)).
    anyPolygonPath({{0, 10}, {10, 0}, {20, 10}}, {1}, &path);
    EXPECT_GT(probe(path).curves, 0);
    EXPECT_NEAR(path.currentPosition().x(), 20, 1e-6);
    EXPECT_NEAR(path.currentPosition().y(), 10, 1e-6);
    EXPECT_TRUE(path.boundingRect().contains(QPointF(10, 0.5)));
    EXPECT_LT(path.boundingRect().bottom(), 10.5);
    // The lower half when the middle point lies below.
    anyPolygonPath({{0, 10}, {10, 20}, {20, 10}}, {1}, &path);
    EXPECT_GT(path.boundingRect().bottom(), 19.5);
    // The previous call drew an arc reaching up to y = 0, so this also shows that each drawn path
    // replaces the old contents and is not appended to them.
    EXPECT_GT(path.boundingRect().top(), 9.5);

    // An empty flag list leaves the caller's path untouched, whereas an empty point list with a
    // flag, tested at the end, clears it.
    const QPainterPath kept = path;
    anyPolygonPath({{1, 1}, {2, 2}}, {}, &path);
    EXPECT_EQ(path, kept);

    // Flags that ask for more points than there are, or for an arc through
    // collinear points, never read past the points.
    anyPolygonPath({{0, 0}, {5, 5}}, {1, 1, 1}, &path);
    EXPECT_EQ(path.currentPosition(), QPointF(5, 5));
    // No circle passes through these points, and circleFromThreePoints reports radius -1 for such
    // input. The path must still arrive at the third point.
    anyPolygonPath({{0, 0}, {5, 5}, {10, 10}}, {1}, &path);
    EXPECT_EQ(path.currentPosition(), QPointF(10, 10));
    anyPolygonPath({}, {1}, &path);
    EXPECT_TRUE(path.isEmpty());
}

TEST(ShapeGeometryTest, PolygonToPointArrayReplacesTheContents)
{
    KivPointArray out;
    out.Append(KivPoint(9, 9));
    polygonFToPointArray(&out, {{1, 2}, {3, 4}});
    // Length 2 and not 3 shows that the earlier entry is gone. It is an ASSERT because out[1] is
    // read next.
    ASSERT_EQ(out.Length(), 2);
    EXPECT_EQ(out[1].x, 3);
    EXPECT_EQ(out[1].y, 4);
}

TEST(ShapeGeometryTest, RangeImageSamples)
{
    // The marks are the lowest values of a 16-bit signed integer, a float and a double. An
    // unlisted argument such as 42 gives -1.
    EXPECT_EQ(rangeImageInvalidValue(3), -32768.0);
    EXPECT_EQ(rangeImageInvalidValue(5), -static_cast<double>(FLT_MAX));
    EXPECT_EQ(rangeImageInvalidValue(6), -DBL_MAX);
    EXPECT_EQ(rangeImageInvalidValue(42), -1.0);

    KivRangeImage range;
    EXPECT_FALSE(isRangeImageValid(range));
    range.Mat() = cv::Mat(4, 5, CV_16SC1, cv::Scalar(100));
    range.Mat().at<short>(1, 2) = -32768;
    // The checks below fix the meaning of the arguments: height = (sample - 10) * 0.5, x = (column
    // - 1) * 2 and y = (row - 2) * 3. A sample of 100 thus gives 45.
    range.SetInfo(0.5, 10, 2.0, 1.0, 3.0, 2.0);
    ASSERT_TRUE(isRangeImageValid(range));

    double v = -1;
    EXPECT_TRUE(rangeImageValueAt(range, 0, 0, &v));
    EXPECT_EQ(v, (100 - 10) * 0.5);
    EXPECT_FALSE(rangeImageValueAt(range, 1, 2, &v));
    // A missing sample returns its raw mark, not the scaled (-32768 - 10) * 0.5 = -16389.
    EXPECT_EQ(v, -32768.0);
    // Outside the image there is no height.
    for (auto rc : {std::pair<int, int>{-1, 0}, {0, -1}, {4, 0}, {0, 5}}) {
        v = -1;
        EXPECT_FALSE(rangeImageValueAt(range, rc.first, rc.second, &v));
        EXPECT_EQ(v, 0);
    }

    KivRangeImage floats;
    floats.Mat() = cv::Mat(2, 2, CV_32FC1, cv::Scalar(1.25f));
    floats.SetInfo(0.5, 10, 1, 0, 1, 0);
    EXPECT_TRUE(rangeImageValueAt(floats, 1, 1, &v));
    // Float samples are already heights. Scaling with the 0.5 and 10 set above would have given
    // -4.375.
    EXPECT_EQ(v, 1.25);

    KivVector3d p;
    // The point is (column, row), and x and y come from the unrounded position: 2.7 * 2 = 5.4 and
    // 0.2 * 3 = 0.6.
    EXPECT_TRUE(rangeImagePointTo3D(range, KivPoint(3.7, 2.2), &p));
    EXPECT_FLOAT_EQ(p.x, float((3.7 - 1.0) * 2.0));
    EXPECT_FLOAT_EQ(p.y, float((2.2 - 2.0) * 3.0));
    EXPECT_FLOAT_EQ(p.z, 45.0f);
    // Just left of the image is outside, not column 0.
    EXPECT_FALSE(rangeImagePointTo3D(range, KivPoint(-0.5, 0), &p));
    // The sample is found by rounding down, so this hits the missing one at row 1, column 2.
    // Rounding to nearest would land in row 2, which has a height.
    EXPECT_FALSE(rangeImagePointTo3D(range, KivPoint(2.5, 1.5), &p));
    // 1e300 does not fit an int, and converting it would be undefined, so the range has to be
    // tested before the conversion.
    EXPECT_FALSE(rangeImagePointTo3D(range, KivPoint(1e300, 0), &p));
}

// With type 1, x and y grow with the height: x = (2 - 1) * 2 * 0.25 = 0.5 and y = (1 - 0.5) * 2 *
// 4 = 4, where 2 is the sample.
TEST(ShapeGeometryTest, RangeImageParameterModel)
{
    KivRangeImage range;
    range.Mat() = cv::Mat(3, 3, CV_32FC1, cv::Scalar(2.0f));
    range.SetType(1);
    KivVarArray params;
    for (double d : {1.0, 0.5, 0.25, 4.0, 1.0, 0.0})
        params.Append(KivVar(d));
    range.SetInfo(params);
    KivVector3d p;
    ASSERT_TRUE(rangeImagePointTo3D(range, KivPoint(2, 1), &p));
    EXPECT_FLOAT_EQ(p.x, float((2 - 1.0) * 2.0 * 0.25));
    EXPECT_FLOAT_EQ(p.y, float((1 - 0.5) * 2.0 * 4.0));
    EXPECT_FLOAT_EQ(p.z, 2.0f);
}

TEST(ShapeGeometryTest, RegionAndBinaryImageRoundTrip)
{
    KivRegion region(6, 4);
    // A run is row, first column, last column, with the last one included: 0 to 5 fills the whole
    // width of 6.
    region.AppendRun(1, 1, 3);
    region.AppendRun(3, 0, 5);
    KivImage image;
    regionToBinImage(region, &image);
    ASSERT_EQ(image.Width(), 6);
    EXPECT_EQ(image.Mat().at<unsigned char>(1, 2), 255);
    EXPECT_EQ(image.Mat().at<unsigned char>(0, 0), 0);
    KivRegion back;
    binImageToRegion(image, &back);
    ASSERT_EQ(back.Length(), 2);
    EXPECT_EQ(back[1].lastColumn, 5);
}

// The mapping cannot be inverted: 9 and 13 both give 9, and 0 stands for every input without an
// interactive kind, including -1 and 99.
TEST(ShapeGeometryTest, RecordKindToInteractiveKind)
{
    const int table[][2] = {{0, 1},   {1, 3},   {2, 6},   {3, 10},  {4, 4},   {5, 2},   {6, 5},   {7, 11},
                            {8, 7},   {9, 9},   {10, 0},  {11, 0},  {12, 12}, {13, 9},  {14, 24}, {15, 25},
                            {16, 8},  {17, 22}, {18, 0},  {19, 0},  {20, 0},  {21, 26}, {22, 27}, {23, 28},
                            {99, 0},  {-1, 0}};
    for (const auto& row : table)
        EXPECT_EQ(shapeTypeToODKind(row[0]), row[1]) << row[0];
}
