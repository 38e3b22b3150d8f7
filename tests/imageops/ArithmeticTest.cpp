/*
 * Checks adding, subtracting, multiplying and dividing, between two images and between an image
 * and a constant, against reference functions, OpenCV calls and hand-worked numbers. An operation
 * is mostly chosen by an index into a table of member pointers, and the same index tells the
 * reference function which rule to apply. Matrices are wrapped by imageOf, which shares their
 * pixels, so a test that writes into an input clones it first and a test that expects no write can
 * compare data pointers. Beyond values, the tests fix status codes, the order of checks, regions,
 * turned placement and outputs that are also inputs.
 */
#include "ImageOpsTestUtil.h"
#include "KivImageOperation.h"
#include "KivROIDataConvert.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

using namespace imgtest;
using KIVNS::KivImageOperation;

namespace {

using TwoImageFn = long (KivImageOperation::*)(KivImage&, KivImage&, KivImage*, KivPoint&, double, float, float);
using ConstFn = long (KivImageOperation::*)(KivImage&, KivROI&, KivImage*, int, float, float);

// The position in this table is the operation number: 0 adds, 1 subtracts, 2 multiplies, 3
// divides. referenceMat takes the same number, so a reordered table would be compared with the
// wrong rule.
const TwoImageFn kTwoImage[] = {&KivImageOperation::Add, &KivImageOperation::Subtract, &KivImageOperation::Multiply,
                                &KivImageOperation::Divide};
// Keeps the order of kTwoImage, because referenceConst numbers the operations the same way and
// several loops stop before 3 or skip a zero constant at 3 to leave out division.
const ConstFn kConst[] = {&KivImageOperation::AddConst, &KivImageOperation::SubtractConst,
                          &KivImageOperation::MultiplyConst, &KivImageOperation::DivideConst};

// depth, channels, width: widths around the 16- and 8-sample vector steps.
class TwoImageTable : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

// Runs every operation with four gain and offset pairs and compares whole matrices, so a vector
// step and the scalar tail that rounded differently would show up at some width.
TEST_P(TwoImageTable, EverySampleFollowsOneRule)
{
    const auto [depth, channels, width] = GetParam();
    const int type = CV_MAKETYPE(depth, channels);
    const cv::Mat a = randomMat(3, width, type, 11 + width);
    cv::Mat b = randomMat(3, width, type, 97 + width);
    // A 16-bit sample is at most 65535, so after this division b is at most 256.
    if (depth == CV_16U)
        b /= 256; // keeps quotients and products away from saturation
    // Gains and offsets are paired by index, not crossed: the second pair is 0.5 with 0.5, the
    // last is 0 with 7.5. That last pair removes the images from the result except where the
    // divisor is zero, which has a rule of its own.
    const float gains[] = {1.0f, 0.5f, 1.7f, 0.0f};
    const float offsets[] = {0.0f, 0.5f, -20.25f, 7.5f};
    for (int op = 0; op < 4; ++op) {
        for (int g = 0; g < 4; ++g) {
            // The clones keep a and b intact for the reference, since imageOf does not copy
            // pixels.
            KivImage ia = imageOf(a.clone()), ib = imageOf(b.clone()), out;
            KivPoint origin;
            KivImageOperation ops;
            ASSERT_EQ((ops.*kTwoImage[op])(ia, ib, &out, origin, 0.0, gains[g], offsets[g]), 0);
            const cv::Mat expected = depth == CV_8U ? referenceMat<uchar>(op, a, b, gains[g], offsets[g])
                                                    : referenceMat<ushort>(op, a, b, gains[g], offsets[g]);
            EXPECT_TRUE(sameMat(out.Mat(), expected)) << "op " << op << " gain " << gains[g];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, TwoImageTable,
                         ::testing::Combine(::testing::Values(CV_8U, CV_16U), ::testing::Values(1, 3),
                                            ::testing::Values(1, 7, 8, 9, 15, 16, 17, 33)));

class ConstTable : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(ConstTable, EverySampleFollowsOneRule)
{
    const auto [depth, channels, width] = GetParam();
    const cv::Mat src = randomMat(2, width, CV_MAKETYPE(depth, channels), 5 + width);
    // 257 exceeds the 8-bit range and 0 is no valid divisor. Both would be refused with a status,
    // so the loop skips those combinations; CheckCodesAndTheirOrder covers the refusals.
    const int constants[] = {0, 3, 257};
    for (int op = 0; op < 4; ++op) {
        for (int c : constants) {
            if (op == 3 && c == 0)
                continue;
            if (depth == CV_8U && c > 255)
                continue;
            KivImage in = imageOf(src), out;
            KivROI whole;
            KivImageOperation ops;
            ASSERT_EQ((ops.*kConst[op])(in, whole, &out, c, 0.75f, 2.5f), 0);
            const cv::Mat expected = depth == CV_8U ? referenceConst<uchar>(op, src, c, 0.75f, 2.5f)
                                                    : referenceConst<ushort>(op, src, c, 0.75f, 2.5f);
            EXPECT_TRUE(sameMat(out.Mat(), expected)) << "op " << op << " constant " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, ConstTable,
                         ::testing::Combine(::testing::Values(CV_8U, CV_16U), ::testing::Values(1, 3),
                                            ::testing::Values(1, 7, 8, 15, 16, 17, 31)));

// Runs whichever operation op selects, not just Add. The result is handed over even when the
// status reports a failure, so callers look at the status first. The position is taken by value
// because the operations want a reference they could write to, which a temporary such as
// KivPoint(80, 90) cannot bind to.
long addOf(const cv::Mat& a, const cv::Mat& b, cv::Mat& result, int op, float gain, float offset,
           KivPoint pos = KivPoint(), double angle = 0.0)
{
    KivImage ia = imageOf(a), ib = imageOf(b), out;
    KivImageOperation ops;
    const long status = (ops.*kTwoImage[op])(ia, ib, &out, pos, angle, gain, offset);
    result = out.Mat();
    return status;
}

// 100 + 51 + 0.5 is 151.5 and goes up to 152, while 100 + 50 + 0.5 is 150.5 and goes down to 150;
// rounding halves up would give 151 in the second case. Twenty columns make one 16-sample step and
// a tail of four, and both parts must agree.
TEST(Arithmetic, TiesRoundToEvenInEveryColumn)
{
    cv::Mat r;
    ASSERT_EQ(addOf(filled(1, 20, CV_8U, 100), filled(1, 20, CV_8U, 51), r, 0, 1.0f, 0.5f), 0);
    EXPECT_TRUE(sameMat(r, filled(1, 20, CV_8U, 152)));
    ASSERT_EQ(addOf(filled(1, 20, CV_8U, 100), filled(1, 20, CV_8U, 50), r, 0, 1.0f, 0.5f), 0);
    EXPECT_TRUE(sameMat(r, filled(1, 20, CV_8U, 150)));
}

TEST(Arithmetic, StraightValuesOfTheDefinition)
{
    cv::Mat r;
    ASSERT_EQ(addOf(filled(2, 3, CV_8U, 50), filled(2, 3, CV_8U, 100), r, 1, 1.0f, 0.0f), 0);
    EXPECT_EQ(r.at<uchar>(0, 0), 0);
    // 50 - 100 + 300 is 250. Had the difference been limited to 0 before the offset was added, the
    // result would be 255.
    ASSERT_EQ(addOf(filled(2, 3, CV_8U, 50), filled(2, 3, CV_8U, 100), r, 1, 1.0f, 300.0f), 0);
    EXPECT_EQ(r.at<uchar>(1, 2), 250);
    ASSERT_EQ(addOf(filled(2, 3, CV_8U, 7), filled(2, 3, CV_8U, 2), r, 3, 1.0f, 0.0f), 0);
    EXPECT_EQ(r.at<uchar>(0, 1), 4);
    // A zero divisor gives 0 outright: neither the gain of 3 nor the offset of 9 reaches the
    // result.
    ASSERT_EQ(addOf(filled(2, 3, CV_8U, 7), filled(2, 3, CV_8U, 0), r, 3, 3.0f, 9.0f), 0);
    EXPECT_EQ(r.at<uchar>(0, 1), 0);
    ASSERT_EQ(addOf(filled(2, 3, CV_16U, 300), filled(2, 3, CV_16U, 300), r, 2, 1.0f, 0.0f), 0);
    EXPECT_EQ(r.at<ushort>(1, 1), 65535);
    // 65535 squared is 4294836225, more than a signed 32-bit integer holds, so a product computed
    // in one would wrap to a negative number and end at 0 instead of the maximum.
    ASSERT_EQ(addOf(filled(2, 3, CV_16U, 65535), filled(2, 3, CV_16U, 65535), r, 2, 1.0f, 0.0f), 0);
    EXPECT_EQ(r.at<ushort>(0, 0), 65535);
}

TEST(Arithmetic, ClippedPlacementCombinesOnlyTheCoveredRectangle)
{
    const cv::Mat a = randomMat(100, 100, CV_8U, 1);
    const cv::Mat b = randomMat(50, 50, CV_8U, 2);
    cv::Mat r;
    // Placed at column 80 and row 90 of a 100 x 100 image, the 50 x 50 image keeps its top-left 20
    // columns and 10 rows; the rest falls outside and is dropped.
    ASSERT_EQ(addOf(a, b, r, 0, 1.0f, 0.0f, KivPoint(80, 90)), 0);
    cv::Mat expected = a.clone();
    // A view into expected, not a copy. cv::add finds the size and type already right and writes
    // through it, so the pixels around the rectangle stay those of a.
    cv::Mat part = expected(cv::Rect(80, 90, 20, 10));
    cv::add(a(cv::Rect(80, 90, 20, 10)), b(cv::Rect(0, 0, 20, 10)), part);
    EXPECT_TRUE(sameMat(r, expected));
}

TEST(Arithmetic, FractionalOriginTakesTheClippedPathWithTheSameResult)
{
    const cv::Mat a = randomMat(9, 21, CV_16UC3, 3);
    const cv::Mat b = randomMat(9, 21, CV_16UC3, 4);
    cv::Mat whole, clipped;
    ASSERT_EQ(addOf(a, b, whole, 1, 0.9f, 3.0f), 0);
    // A position of (0.5, 0.5) must act like (0, 0), so the two equally large images still meet
    // sample for sample. The result may not depend on which path computed it.
    ASSERT_EQ(addOf(a, b, clipped, 1, 0.9f, 3.0f, KivPoint(0.5, 0.5)), 0);
    EXPECT_TRUE(sameMat(whole, clipped));
}

// The position must satisfy 0 <= x < width and 0 <= y < height; a is 12 wide and 10 high, so 12
// and 10 are the first refused values. Angles from 0 to 360 are accepted with both ends included.
// NaN fails every comparison, so a check written as "refuse if below or above" would let it
// through.
TEST(Arithmetic, ArgumentChecks)
{
    const cv::Mat a = filled(10, 12, CV_8U, 1);
    cv::Mat r;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(addOf(a, a, r, 0, 1, 0, KivPoint(12, 0)), 11200001);
    EXPECT_EQ(addOf(a, a, r, 0, 1, 0, KivPoint(0, 10)), 11200001);
    EXPECT_EQ(addOf(a, a, r, 0, 1, 0, KivPoint(-0.5, 0)), 11200001);
    EXPECT_EQ(addOf(a, a, r, 0, 1, 0, KivPoint(nan, 0)), 11200001);
    EXPECT_EQ(addOf(a, a, r, 0, 1, 0, KivPoint(), -1.0), 11200002);
    EXPECT_EQ(addOf(a, a, r, 0, 1, 0, KivPoint(), 360.5), 11200002);
    EXPECT_EQ(addOf(a, a, r, 0, 1, 0, KivPoint(), nan), 11200002);
    EXPECT_EQ(addOf(a, a, r, 0, 1, 0, KivPoint(), 360.0), 0);
    // An empty second image beside a 16-bit first one gets a different code from two empty images
    // two lines below.
    EXPECT_EQ(addOf(filled(3, 3, CV_16U, 1), cv::Mat(), r, 0, 1, 0), 11000016);
    EXPECT_EQ(addOf(filled(3, 3, CV_32F, 1), a, r, 0, 1, 0), 11000009);
    EXPECT_EQ(addOf(cv::Mat(), cv::Mat(), r, 0, 1, 0), 11000001);
    EXPECT_EQ(addOf(filled(3, 3, CV_8UC2, 1), filled(3, 3, CV_8UC2, 1), r, 0, 1, 0), 11000006);
    EXPECT_EQ(addOf(filled(3, 3, CV_8UC4, 1), filled(3, 3, CV_8UC4, 1), r, 0, 1, 0), 11000006);
}

// Since imageOf shares pixels, an unchanged data pointer proves that out still holds the very
// buffer it came with. The last call has two faults, a null output and a position outside the
// image, and the null output is the one reported.
TEST(Arithmetic, FailedChecksLeaveOutUntouched)
{
    KivImage a = imageOf(filled(4, 4, CV_8U, 1)), b = imageOf(filled(4, 4, CV_8U, 2));
    const cv::Mat before = filled(2, 2, CV_16U, 9);
    KivImage out = imageOf(before);
    KivPoint outside(7, 0);
    KivImageOperation ops;
    EXPECT_EQ(ops.Add(a, b, &out, outside, 0.0, 1.0f, 0.0f), 11200001);
    EXPECT_EQ(out.Mat().data, before.data);
    EXPECT_EQ(ops.Add(a, b, nullptr, outside, 0.0, 1.0f, 0.0f), 20201000);
}

// A turned image beyond the warp's size limit makes the matrix library
// throw; the caller gets a status instead of the exception.
TEST(Arithmetic, ExceptionsBecomeAStatus)
{
    // A quarter turn makes the 40000 rows of b into 40000 columns, while OpenCV's warp works with
    // 16-bit signed coordinates that end at 32767. Shrinking this size below that limit would make
    // the call succeed and the test pointless.
    KivImage a = imageOf(filled(10, 10, CV_8U, 1)), b = imageOf(filled(40000, 2, CV_8U, 2));
    const cv::Mat before = filled(3, 3, CV_8U, 5);
    KivImage out = imageOf(before);
    KivPoint pos(1, 1);
    KivImageOperation ops;
    EXPECT_EQ(ops.Add(a, b, &out, pos, 90.0, 1.0f, 0.0f), 20201000);
    EXPECT_EQ(out.Mat().data, before.data);
}

// The grey sample 10 is spread over three channels before 20 is added, hence 30 in each. The
// widening has to happen on a local copy: a must still have one channel after the successful call
// and after the refused one, where it is the second argument.
TEST(Arithmetic, GreyImageMeetsColourWithoutChangingTheCallersImage)
{
    KivImage a = imageOf(filled(5, 6, CV_8U, 10)), b = imageOf(filled(5, 6, CV_8UC3, 20)), out;
    KivPoint origin, outside(99, 0);
    KivImageOperation ops;
    ASSERT_EQ(ops.Add(a, b, &out, origin, 0.0, 1.0f, 0.0f), 0);
    EXPECT_EQ(out.Channels(), 3);
    EXPECT_EQ(out.Mat().at<cv::Vec3b>(4, 5), cv::Vec3b(30, 30, 30));
    EXPECT_EQ(a.Channels(), 1);
    EXPECT_EQ(ops.Add(b, a, &out, outside, 0.0, 1.0f, 0.0f), 11200001);
    EXPECT_EQ(a.Channels(), 1);
}

TEST(Arithmetic, TurnedPathAppliesGainAndOffsetAsTheStraightOne)
{
    const cv::Mat a = filled(40, 40, CV_8U, 200);
    const cv::Mat b = filled(10, 10, CV_8U, 100);
    cv::Mat straight, turned;
    ASSERT_EQ(addOf(a, b, straight, 0, 0.5f, 0.0f, KivPoint(10, 10)), 0);
    EXPECT_EQ(straight.at<uchar>(12, 12), 150);
    // The position names where the corner (0, 0) of b goes, and a quarter turn moves the body of b
    // above that corner. Position (10, 20) turned therefore covers rows and columns 10 to 19, the
    // same box as (10, 10) straight. Inside it (200 + 100) * 0.5 is 150.
    ASSERT_EQ(addOf(a, b, turned, 0, 0.5f, 0.0f, KivPoint(10, 20), 90.0), 0);
    EXPECT_EQ(turned.at<uchar>(15, 15), 150);
    EXPECT_EQ(turned.at<uchar>(35, 35), 200); // outside the turned image: a
    for (const int depth : {CV_8U, CV_16U}) {
        const cv::Mat a16 = filled(40, 40, depth, 90);
        const cv::Mat b16 = filled(10, 10, depth, 3);
        // With 90 and 3, gain 1.5 and offset 4, the sum comes to 143.5, the product to 409 and the
        // quotient to 49 before rounding. 409 fits 16 bits but is limited to 255 in 8 bits, so
        // both depths are needed to see the limiting and the plain value.
        for (int op = 0; op < 4; ++op) {
            cv::Mat s, t;
            ASSERT_EQ(addOf(a16, b16, s, op, 1.5f, 4.0f, KivPoint(10, 10)), 0);
            ASSERT_EQ(addOf(a16, b16, t, op, 1.5f, 4.0f, KivPoint(10, 20), 90.0), 0);
            // Compares the inner 8 x 8 samples of the 10 x 10 box, leaving out a rim of one sample
            // where interpolation at the border of the turned image could play a part.
            EXPECT_TRUE(sameMat(s(cv::Rect(11, 11, 8, 8)), t(cv::Rect(11, 11, 8, 8)))) << "op " << op;
            EXPECT_TRUE(sameMat(t(cv::Rect(25, 25, 10, 10)), a16(cv::Rect(25, 25, 10, 10))));
        }
    }
}

TEST(Arithmetic, TurnedQuarterLandsWhereTheTopLeftCornerIsPlaced)
{
    // b is 10 wide and 20 high; turned by 90 degrees it is 20 wide and 10
    // high, with its pixel (0, 0) at row 49, column 50 of a.
    cv::Mat b(20, 10, CV_8U);
    // The values run from 1 to 200, each used once and none of them zero. On a black a, every
    // nonzero sample of the result is thus a covered one, and each value tells which pixel of b
    // landed there.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x)
            b.at<uchar>(y, x) = static_cast<uchar>(1 + x + 10 * y);
    const cv::Mat a = filled(200, 200, CV_8U, 0);
    cv::Mat r;
    ASSERT_EQ(addOf(a, b, r, 0, 1.0f, 0.0f, KivPoint(50, 50), 90.0), 0);
    EXPECT_EQ(r.at<uchar>(49, 50), b.at<uchar>(0, 0));
    // The right end of b's top row lies above its left end, so the turn is counterclockwise. A
    // clockwise turn would cover the same number of pixels and pass the counts below.
    EXPECT_EQ(r.at<uchar>(40, 50), b.at<uchar>(0, 9));
    EXPECT_EQ(r.at<uchar>(49, 69), b.at<uchar>(19, 0));
    EXPECT_EQ(cv::countNonZero(r), 200);
    // 200 nonzero samples in the whole image and 200 within the box together mean that the box is
    // completely filled and nothing was written outside it.
    EXPECT_EQ(cv::countNonZero(r(cv::Rect(50, 40, 20, 10))), 200);
}

TEST(Arithmetic, TurnedWithoutGainKeepsTheUncoveredCorners)
{
    const cv::Mat a = randomMat(60, 60, CV_8UC3, 8);
    const cv::Mat b = filled(20, 20, CV_8UC3, 5);
    cv::Mat r;
    ASSERT_EQ(addOf(a, b, r, 0, 1.0f, 0.0f, KivPoint(20, 20), 45.0), 0);
    // The top-left corner of the box around the turned square lies outside it.
    const cv::Mat d = r != a;
    // The comparison yields a mask with three channels, and countNonZero accepts a single channel,
    // so the mask is viewed as one wide channel first.
    EXPECT_GT(cv::countNonZero(d.reshape(1)), 0);
    EXPECT_EQ(r.at<cv::Vec3b>(0, 0), a.at<cv::Vec3b>(0, 0));
    EXPECT_EQ(r.at<cv::Vec3b>(59, 59), a.at<cv::Vec3b>(59, 59));
}

// Without gain and offset every pixel of the box takes a op the turned
// image, faint edge samples included: on a black a the sum is the turned
// image itself, which the OR of the same placement also gives.
TEST(Arithmetic, TurnedWithoutGainCombinesEveryEdgeSample)
{
    for (const int depth : {CV_8U, CV_16U}) {
        const cv::Mat a = filled(70, 70, depth, 0);
        // The top value of each depth makes interpolated edge samples span the whole range, from
        // faint to full. Neither adding to 0 nor OR with 0 can overflow or alter them, so both
        // operations must return the same turned picture.
        const cv::Mat b = filled(23, 31, depth, depth == CV_8U ? 255 : 65535);
        for (const double angle : {17.0, 30.0, 45.0, 123.0}) {
            cv::Mat sum;
            ASSERT_EQ(addOf(a, b, sum, 0, 1.0f, 0.0f, KivPoint(20, 30), angle), 0);
            KivImage ia = imageOf(a), ib = imageOf(b), ored;
            KivPoint pos(20, 30);
            KivImageOperation ops;
            ASSERT_EQ(ops.BitOr(ia, ib, &ored, pos, angle), 0);
            EXPECT_TRUE(sameMat(sum, ored.Mat())) << "depth " << depth << " angle " << angle;
        }
    }
}

// Writing the result over an input must not disturb samples that are still to be read. The images
// are cloned anew for each target because the call overwrites one of them.
TEST(Arithmetic, OutputMayBeEitherInput)
{
    const cv::Mat a = randomMat(7, 33, CV_8UC3, 21);
    const cv::Mat b = randomMat(7, 33, CV_8UC3, 22);
    const cv::Mat expected = referenceMat<uchar>(0, a, b, 0.8f, 1.0f);
    KivImageOperation ops;
    KivPoint origin;
    for (int target = 0; target < 2; ++target) {
        KivImage ia = imageOf(a.clone()), ib = imageOf(b.clone());
        KivImage* out = target == 0 ? &ia : &ib;
        ASSERT_EQ(ops.Add(ia, ib, out, origin, 0.0, 0.8f, 1.0f), 0);
        EXPECT_TRUE(sameMat(out->Mat(), expected));
    }
    // Placed and turned paths read b while out is b.
    KivImage big = imageOf(randomMat(30, 30, CV_8U, 5));
    const cv::Mat original = big.Mat().clone();
    KivImage copy = imageOf(original.clone()), separate;
    KivPoint pos(3, 4);
    ASSERT_EQ(ops.Add(copy, copy, &separate, pos, 30.0, 1.0f, 0.0f), 0);
    // One image serves as first input, second input and output. The call before it works on an
    // equal copy with a separate output, which supplies the expected picture and also shows that
    // the inputs stay unchanged when they are not the output.
    ASSERT_EQ(ops.Add(big, big, &big, pos, 30.0, 1.0f, 0.0f), 0);
    EXPECT_TRUE(sameMat(big.Mat(), separate.Mat()));
    EXPECT_TRUE(sameMat(copy.Mat(), original));
}

TEST(ConstArithmetic, ValuesOfTheDefinition)
{
    struct Case {
        int op, depth, sample, constant;
        float gain, offset;
        int expected;
    };
    // Plain constant division rounds halves up: 5 / 2 is 2.5 and expects 3, where rounding to even
    // would give 2. For 257 the steps sit at (sample + 128) / 257 in integers: 128 gives 256 / 257
    // = 0, 129 gives 1, 385 gives 513 / 257 = 1 and 386 gives 514 / 257 = 2. A gain of 0 leaves
    // the offset alone, so 7.5 becomes 8.
    const Case cases[] = {
        {0, CV_8U, 3, 0, 0.5f, 0.0f, 2},   {1, CV_8U, 4, 10, 1.0f, 0.0f, 0},      {0, CV_8U, 250, 10, 1.0f, 0.0f, 255},
        {2, CV_16U, 40000, 2, 1, 0, 65535}, {3, CV_8U, 5, 2, 1.0f, 0.0f, 3},       {3, CV_8U, 3, 2, 1.0f, 0.0f, 2},
        {3, CV_16U, 65535, 257, 1, 0, 255}, {3, CV_16U, 128, 257, 1, 0, 0},        {3, CV_16U, 129, 257, 1, 0, 1},
        {3, CV_16U, 385, 257, 1, 0, 1},     {3, CV_16U, 386, 257, 1, 0, 2},        {0, CV_8U, 100, 0, 0.0f, 7.5f, 8},
        {3, CV_8U, 100, 1, 0.0f, 7.5f, 8},  {0, CV_8U, 5, 0, 1.0f, -20.0f, 0},
    };
    for (const Case& c : cases) {
        // 16 samples fill one vector step exactly, and 20 add a scalar tail of four.
        for (const int width : {16, 20}) {
            KivImage in = imageOf(filled(1, width, c.depth, c.sample)), out;
            KivROI whole;
            KivImageOperation ops;
            ASSERT_EQ((ops.*kConst[c.op])(in, whole, &out, c.constant, c.gain, c.offset), 0);
            const cv::Mat expected = filled(1, width, c.depth, c.expected);
            EXPECT_TRUE(sameMat(out.Mat(), expected)) << "op " << c.op << " sample " << c.sample;
        }
    }
}

// 257 * 255 is 65535, so this division maps the 16-bit range onto 0 to 255. The matrix holds each
// 16-bit value once, value i at row i / 256 and column i % 256.
TEST(ConstArithmetic, DisplayDivisionMatchesIntegerRounding)
{
    cv::Mat all(256, 256, CV_16U);
    for (int i = 0; i < 65536; ++i)
        all.at<ushort>(i / 256, i % 256) = static_cast<ushort>(i);
    KivImage in = imageOf(all), out;
    KivROI whole;
    KivImageOperation ops;
    ASSERT_EQ(ops.DivideConst(in, whole, &out, 257, 1.0f, 0.0f), 0);
    // Counting mismatches yields a single failure with a number, instead of up to 65536 messages.
    int wrong = 0;
    for (int i = 0; i < 65536; ++i)
        wrong += out.Mat().at<ushort>(i / 256, i % 256) != (i + 128) / 257;
    EXPECT_EQ(wrong, 0);
}

// Every 8-bit sample value, alone and among others, for divisors, gains and
// offsets that round up, down, to zero and to the top.
TEST(ConstArithmetic, EveryEightBitSampleFollowsTheDivisionRule)
{
    // The matrix has 3 * 256 * 3 = 2304 samples. The loop fills them all through the pointer to
    // row 0, which works because a freshly allocated matrix has no gaps between rows. As 7 and 256
    // share no factor, any 256 samples in a row contain every 8-bit value once, in mixed order.
    cv::Mat all(3, 256, CV_8UC3);
    for (int i = 0; i < 256 * 3 * 3; ++i)
        all.ptr<uchar>(0)[i] = static_cast<uchar>((i * 7) % 256);
    struct Case {
        int constant;
        float gain, offset;
    };
    // {3, 0.7, -1.5} takes sample 0 to -1.5, which is limited to 0. {9, -1, 40} runs backwards,
    // from 40 at sample 0 to about 11.7 at 255. {255, 200, 0.5} stretches quotients between 0 and
    // 1 over 0.5 to 200.5, so a quotient rounded before the gain would be exposed.
    for (const Case& c : {Case{1, 1.0f, 0.0f}, Case{2, 1.0f, 0.0f}, Case{3, 0.7f, -1.5f}, Case{7, 3.3f, 2.25f},
                          Case{255, 200.0f, 0.5f}, Case{9, -1.0f, 40.0f}, Case{4, 0.0f, 7.5f}, Case{3, 1.0f, 0.0f},
                          Case{127, 1.0f, 0.0f}, Case{128, 1.0f, 0.0f}, Case{255, 1.0f, 0.0f}}) {
        KivImage in = imageOf(all), out;
        KivROI whole;
        KivImageOperation ops;
        ASSERT_EQ(ops.DivideConst(in, whole, &out, c.constant, c.gain, c.offset), 0);
        EXPECT_TRUE(sameMat(out.Mat(), referenceConst<uchar>(3, all, c.constant, c.gain, c.offset)))
            << "constant " << c.constant << " gain " << c.gain;
    }
}

// Every 16-bit sample value, for divisors small and large, even and odd.
TEST(ConstArithmetic, EverySixteenBitSampleFollowsTheDivisionRule)
{
    // Every 16-bit value occurs once, so a multiply-and-shift or similar shortcut for the division
    // has no sample left on which to differ unseen. For the divisor 65535, the gain of 60000
    // spreads quotients between 0 and 1 over most of the range.
    cv::Mat all(256, 256, CV_16U);
    for (int i = 0; i < 65536; ++i)
        all.at<ushort>(i / 256, i % 256) = static_cast<ushort>(i);
    struct Case {
        int constant;
        float gain, offset;
    };
    // Without gain and offset: divisors of one, powers of two and their
    // neighbours, and the largest, for the integer division of the vector code.
    for (const Case& c : {Case{3, 1.0f, 0.0f}, Case{6, 1.0f, 0.0f}, Case{7, 0.7f, -1.5f}, Case{1000, 3.3f, 2.25f},
                          Case{65535, 60000.0f, 0.5f}, Case{49151, 1.0f, 0.0f}, Case{1, 1.0f, 0.0f},
                          Case{2, 1.0f, 0.0f}, Case{255, 1.0f, 0.0f}, Case{256, 1.0f, 0.0f}, Case{32767, 1.0f, 0.0f},
                          Case{32768, 1.0f, 0.0f}, Case{32769, 1.0f, 0.0f}, Case{65535, 1.0f, 0.0f}}) {
        KivImage in = imageOf(all), out;
        KivROI whole;
        KivImageOperation ops;
        ASSERT_EQ(ops.DivideConst(in, whole, &out, c.constant, c.gain, c.offset), 0);
        EXPECT_TRUE(sameMat(out.Mat(), referenceConst<ushort>(3, all, c.constant, c.gain, c.offset)))
            << "constant " << c.constant << " gain " << c.gain;
    }
}

// Constants must lie within the sample range of the source, 0 to 255 or 0 to 65535, and a divisor
// must also not be 0.
TEST(ConstArithmetic, CheckCodesAndTheirOrder)
{
    KivImageOperation ops;
    KivROI whole, kind5 = kindRoi(5);
    KivImage out;
    KivImage g8 = imageOf(filled(3, 3, CV_8U, 1)), g16 = imageOf(filled(3, 3, CV_16U, 1));
    KivImage s8 = imageOf(filled(3, 3, CV_8S, 1)), empty;
    EXPECT_EQ(ops.AddConst(g8, whole, &out, 256, 1, 0), 11200001);
    EXPECT_EQ(ops.AddConst(g8, whole, &out, -1, 1, 0), 11200001);
    EXPECT_EQ(ops.AddConst(g16, whole, &out, 65535, 1, 0), 0);
    EXPECT_EQ(ops.DivideConst(g8, whole, &out, 0, 1, 0), 11200001);
    EXPECT_EQ(ops.DivideConst(g16, whole, &out, 65535, 1, 0), 0);
    EXPECT_EQ(ops.DivideConst(g8, whole, &out, 256, 1, 0), 11200001);
    // This image and region are both unacceptable, and the operations disagree on which fault
    // comes first: MultiplyConst reports the region, AddConst the sample type. Merging their
    // checks into one shared order would break one of the two lines.
    EXPECT_EQ(ops.MultiplyConst(s8, kind5, &out, 1, 1, 0), 11000002);
    EXPECT_EQ(ops.AddConst(s8, kind5, &out, 1, 1, 0), 11000009);
    EXPECT_EQ(ops.SubtractConst(empty, whole, &out, 1, 1, 0), 11000001);
    // These kinds are the refused ones; together with the list given to ConstRegions they cover 0
    // to 11. A new out is built for each kind, so the pointer comparison speaks for that call
    // alone.
    for (const int kind : {5, 7, 9, 10}) {
        KivROI roi = kindRoi(kind);
        const cv::Mat before = filled(1, 1, CV_8U, 42);
        out = imageOf(before);
        EXPECT_EQ(ops.AddConst(g8, roi, &out, 1, 1, 0), 11000002);
        EXPECT_EQ(out.Mat().data, before.data);
    }
    KivImage two = imageOf(filled(3, 3, CV_8UC2, 1)), four = imageOf(filled(3, 3, CV_16UC4, 1));
    EXPECT_EQ(ops.AddConst(two, whole, &out, 1, 1, 0), 11000006);
    EXPECT_EQ(ops.DivideConst(four, whole, &out, 1, 1, 0), 11000006);
}

// Every accepted region kind: processed inside, the source outside.
class ConstRegions : public ::testing::TestWithParam<int> {};

// Builds the expected picture from a mask with 1 inside the region and 0 outside, then mixes the
// reference result with the source under it.
TEST_P(ConstRegions, OnlyTheRegionChanges)
{
    const int kind = GetParam();
    const cv::Mat src = randomMat(17, 30, CV_8UC3, 77);
    KivROI roi = kindRoi(kind);
    cv::Mat mask;
    ASSERT_EQ(KIVNS::KivROIDataConvert().GenMaskImage(src, roi, &mask, 1, 0), 0);
    // With an empty mask the expected picture would equal the source, and an operation that did
    // nothing would pass.
    ASSERT_GT(cv::countNonZero(mask), 0);
    // Operation 2, multiplication, is worked out here for the in-place call at the end; the loop
    // computes its own expectation for each operation.
    const cv::Mat expected = underMask(src, referenceConst<uchar>(2, src, 3, 0.5f, 1.0f), mask);
    for (int op = 0; op < 4; ++op) {
        KivImage in = imageOf(src.clone()), out;
        KivImageOperation ops;
        const long status = (ops.*kConst[op])(in, roi, &out, 3, 0.5f, 1.0f);
        ASSERT_EQ(status, 0);
        EXPECT_TRUE(sameMat(out.Mat(), underMask(src, referenceConst<uchar>(op, src, 3, 0.5f, 1.0f), mask)));
        EXPECT_TRUE(sameMat(in.Mat(), src));
    }
    // The source given as its own output.
    KivImage self = imageOf(src.clone());
    KivImageOperation ops;
    ASSERT_EQ(ops.MultiplyConst(self, roi, &self, 3, 0.5f, 1.0f), 0);
    EXPECT_TRUE(sameMat(self.Mat(), expected));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConstRegions, ::testing::Values(0, 1, 2, 3, 4, 6, 8, 11));

// The status is the one for an empty image, yet out is filled with the source. This differs from a
// refused constant or region kind, which leaves out alone, so the copy has to be made before this
// status is returned.
TEST(ConstArithmetic, RegionMissingTheImageGivesEmptyPart)
{
    KivImage in = imageOf(filled(10, 10, CV_8U, 1)), out;
    KivROI far = rectRoi(50, 50, 60, 60);
    KivImageOperation ops;
    EXPECT_EQ(ops.AddConst(in, far, &out, 1, 1, 0), 11000001);
    EXPECT_EQ(ops.DivideConst(in, far, &out, 1, 1, 0), 11000001);
    EXPECT_TRUE(sameMat(out.Mat(), in.Mat())); // a deep copy of the source
}

// A megapixel of 16-bit samples, split over the workers.
TEST(LargeSixteenBit, ConstantFormsFollowTheRule)
{
    const cv::Mat src = randomMat(1024, 1024, CV_16U, 41);
    KivImage in = imageOf(src), out;
    KivROI whole;
    KivImageOperation ops;
    for (int op = 0; op < 4; ++op) {
        using Fn = long (KivImageOperation::*)(KivImage&, KivROI&, KivImage*, int, float, float);
        // Same order as kConst, as the index also selects the rule in referenceConst.
        const Fn fns[] = {&KivImageOperation::AddConst, &KivImageOperation::SubtractConst,
                          &KivImageOperation::MultiplyConst, &KivImageOperation::DivideConst};
        ASSERT_EQ((ops.*fns[op])(in, whole, &out, 3, 0.9f, 0.5f), 0);
        EXPECT_TRUE(sameMat(out.Mat(), referenceConst<ushort>(op, src, 3, 0.9f, 0.5f))) << "op " << op;
    }
    ASSERT_EQ(ops.PixelAverageConst(in, whole, &out, 1001), 0);
    cv::Mat sum, expected;
    // The sum is taken in float because a 16-bit sum would be limited too early: 65535 + 1001 is
    // 66536. Halving then rounds ties to even, so sample 0 gives 500.5 and expects 500.
    cv::add(src, cv::Scalar(1001), sum, cv::noArray(), CV_32F);
    sum.convertTo(expected, CV_16U, 0.5);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
}

// 16-bit constant forms whose results leave 0 .. 65535 on either side are
// limited sample by sample, over rows that take every vector step and a
// scalar tail.
TEST(ConstArithmetic, SixteenBitResultsOutsideTheRangeAreLimited)
{
    const cv::Mat src = randomMat(3, 75, CV_16U, 61);
    // For sample 30000 and the constant 1234, adding gives 31234. The pairs turn that into 93702,
    // -62463, -8766 and 65617, so the expected results are 65535, 0, 0 and 65535. Stopping the
    // loop below at 3 leaves division out.
    const std::pair<float, float> gainOffsets[] = {{3.0f, 0.0f}, {-2.0f, 5.0f}, {1.0f, -40000.0f}, {0.5f, 50000.0f}};
    KivImageOperation ops;
    for (int op = 0; op < 3; ++op) {
        for (const auto& [gain, offset] : gainOffsets) {
            KivImage in = imageOf(src), out;
            KivROI whole;
            ASSERT_EQ((ops.*kConst[op])(in, whole, &out, 1234, gain, offset), 0);
            EXPECT_TRUE(sameMat(out.Mat(), referenceConst<ushort>(op, src, 1234, gain, offset)))
                << "op " << op << " gain " << gain << " offset " << offset;
        }
    }
}

// An output that is one of the inputs gets what a separate output gets, on
// the whole image and with the second image placed inside the first (a
// colour first image makes the grey second one take three channels), for
// the arithmetic and the bitwise pairs.
TEST(TwoImageOperations, OutputThatIsAnInputGetsTheSameResult)
{
    using Call = std::function<long(KivImageOperation&, KivImage&, KivImage&, KivImage*)>;
    // Each entry makes its own KivPoint, since the operations take it by non-const reference. The
    // placed entries use (5, 3), so the last five columns and three rows of the second image are
    // cut off and the first image shows through at the left and top.
    const std::pair<const char*, Call> calls[] = {
        {"Add", [](KivImageOperation& ops, KivImage& a, KivImage& b, KivImage* out) {
             KivPoint origin;
             return ops.Add(a, b, out, origin, 0.0, 1.0f, 0.0f);
         }},
        {"Subtract placed", [](KivImageOperation& ops, KivImage& a, KivImage& b, KivImage* out) {
             KivPoint at(5, 3);
             return ops.Subtract(a, b, out, at, 0.0, 0.5f, 40.0f);
         }},
        {"BitAnd", [](KivImageOperation& ops, KivImage& a, KivImage& b, KivImage* out) {
             KivPoint origin;
             return ops.BitAnd(a, b, out, origin, 0.0);
         }},
        {"BitXor placed", [](KivImageOperation& ops, KivImage& a, KivImage& b, KivImage* out) {
             KivPoint at(5, 3);
             return ops.BitXor(a, b, out, at, 0.0);
         }},
    };
    const std::pair<int, int> typePairs[] = {{CV_8U, CV_8U}, {CV_16U, CV_16U}, {CV_8UC3, CV_8U}};
    KivImageOperation ops;
    for (const auto& [name, call] : calls) {
        for (const auto& [typeA, typeB] : typePairs) {
            SCOPED_TRACE(std::string(name) + " type " + std::to_string(typeA));
            const cv::Mat a = randomMat(21, 37, typeA, 41);
            const cv::Mat b = randomMat(21, 37, typeB, 42);
            // The result with a separate output is the yardstick for the two in-place calls. Fresh
            // clones are made for each of them, because a shared buffer would carry one call's
            // output into the next.
            KivImage ka = imageOf(a.clone()), kb = imageOf(b.clone()), separate;
            ASSERT_EQ(call(ops, ka, kb, &separate), 0);

            KivImage intoA = imageOf(a.clone()), other = imageOf(b.clone());
            ASSERT_EQ(call(ops, intoA, other, &intoA), 0);
            EXPECT_TRUE(sameMat(intoA.Mat(), separate.Mat()));
            // The input that is not the output must come through unchanged.
            EXPECT_TRUE(sameMat(other.Mat(), b));

            if (typeA != typeB)
                continue; // the result has a's three channels: it cannot be b
            KivImage first = imageOf(a.clone()), intoB = imageOf(b.clone());
            ASSERT_EQ(call(ops, first, intoB, &intoB), 0);
            EXPECT_TRUE(sameMat(intoB.Mat(), separate.Mat()));
            EXPECT_TRUE(sameMat(first.Mat(), a));
        }
    }
}

} // namespace
