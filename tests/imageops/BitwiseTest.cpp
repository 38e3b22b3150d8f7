/*
 * Checks AND, OR, XOR and NOT on whole images, placed and turned images, constants and regions,
 * mostly against the OpenCV functions for the same bit operation. Two-image calls go through
 * twoOf, which wraps the matrices and returns status and result together. Bit operations need no
 * rounding or limiting, so expected values are exact, and the interest lies in which pixels are
 * touched, which status is returned and whether inputs survive. Region tests build a mask and
 * expect the source outside it.
 */
#include "ImageOpsTestUtil.h"
#include "KivImageOperation.h"
#include "KivROIDataConvert.h"

#include <gtest/gtest.h>

#include <limits>

using namespace imgtest;
using KIVNS::KivImageOperation;

namespace {

using TwoFn = long (KivImageOperation::*)(KivImage&, KivImage&, KivImage*, KivPoint&, double);
using ConstFn = long (KivImageOperation::*)(KivImage&, KivROI&, KivImage*, int);

// Like its callers' matrices, the result is a plain cv::Mat; it is assigned even after a failure,
// so the status has to be tested first. The fn argument picks the operation, and the defaults
// place b at the origin without a turn.
long twoOf(TwoFn fn, const cv::Mat& a, const cv::Mat& b, cv::Mat& result, KivPoint pos = KivPoint(),
           double angle = 0.0)
{
    KivImage ia = imageOf(a), ib = imageOf(b), out;
    KivImageOperation ops;
    const long status = (ops.*fn)(ia, ib, &out, pos, angle);
    result = out.Mat();
    return status;
}

TEST(Bitwise, WholeImagesOfEveryDepthAndChannelCount)
{
    for (const int type : {CV_8U, CV_8UC3, CV_16U, CV_16UC3}) {
        const cv::Mat a = randomMat(13, 37, type, 1), b = randomMat(13, 37, type, 2);
        cv::Mat r, expected;
        ASSERT_EQ(twoOf(&KivImageOperation::BitAnd, a, b, r), 0);
        cv::bitwise_and(a, b, expected);
        EXPECT_TRUE(sameMat(r, expected));
        ASSERT_EQ(twoOf(&KivImageOperation::BitOr, a, b, r), 0);
        cv::bitwise_or(a, b, expected);
        EXPECT_TRUE(sameMat(r, expected));
        ASSERT_EQ(twoOf(&KivImageOperation::BitXor, a, b, r), 0);
        cv::bitwise_xor(a, b, expected);
        EXPECT_TRUE(sameMat(r, expected));
    }
}

TEST(Bitwise, ClippedPlacement)
{
    const cv::Mat a = randomMat(100, 100, CV_8U, 3), b = randomMat(50, 50, CV_8U, 4);
    cv::Mat r;
    ASSERT_EQ(twoOf(&KivImageOperation::BitAnd, a, b, r, KivPoint(80, 90)), 0);
    cv::Mat expected = a.clone();
    // A view into expected, so the AND is written straight into the 20 x 10 corner that b still
    // covers and the rest keeps a.
    cv::Mat part = expected(cv::Rect(80, 90, 20, 10));
    cv::bitwise_and(a(cv::Rect(80, 90, 20, 10)), b(cv::Rect(0, 0, 20, 10)), part);
    EXPECT_TRUE(sameMat(r, expected));
    cv::Mat whole, shifted;
    const cv::Mat c = randomMat(100, 100, CV_8U, 5);
    ASSERT_EQ(twoOf(&KivImageOperation::BitXor, a, c, whole), 0);
    // The fraction must not shift anything: (0.5, 0.5) has to give the same picture as the origin.
    ASSERT_EQ(twoOf(&KivImageOperation::BitXor, a, c, shifted, KivPoint(0.5, 0.5)), 0);
    EXPECT_TRUE(sameMat(whole, shifted));
}

TEST(Bitwise, QuarterTurnLandsOnTheExpectedPixels)
{
    cv::Mat b(20, 10, CV_8U);
    // Values 1 to 200 without a zero, so on a black a the count of nonzero samples equals the
    // count of covered pixels.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x)
            b.at<uchar>(y, x) = static_cast<uchar>(1 + x + 10 * y);
    const cv::Mat a(200, 200, CV_8U, cv::Scalar(0));
    cv::Mat r;
    ASSERT_EQ(twoOf(&KivImageOperation::BitOr, a, b, r, KivPoint(50, 50), 90.0), 0);
    // Top row of b: column 50, from row 49 upward; left column of b: row 49.
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(r.at<uchar>(49 - x, 50), b.at<uchar>(0, x));
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ(r.at<uchar>(49, 50 + y), b.at<uchar>(y, 0));
    EXPECT_EQ(cv::countNonZero(r), 200);
    EXPECT_EQ(cv::countNonZero(r(cv::Rect(50, 40, 20, 10))), 200);
    // AND fills with all ones, so the uncovered box keeps a.
    const cv::Mat ones(200, 200, CV_16U, cv::Scalar(4321));
    cv::Mat b16;
    b.convertTo(b16, CV_16U);
    // Covered samples must change, because AND with a value of at most 200 can never give 4321.
    // Filling the uncovered corners of the box with 0, as suits OR and XOR, would wipe a there.
    ASSERT_EQ(twoOf(&KivImageOperation::BitAnd, ones, b16, r, KivPoint(30, 30), 33.0), 0);
    EXPECT_EQ(r.at<ushort>(0, 0), 4321);
    EXPECT_GT(cv::countNonZero(r != ones), 100);
    // b is 10 x 20, so none of its points is more than about 22.4 pixels from the corner placed at
    // (30, 30). Columns and rows from 60 on are out of reach at any angle.
    EXPECT_EQ(cv::countNonZero(r(cv::Rect(60, 60, 140, 140)) != 4321), 0);
}

TEST(Bitwise, ChecksAndLocalPromotion)
{
    const cv::Mat g = cv::Mat(10, 10, CV_8U, cv::Scalar(6));
    cv::Mat r;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(twoOf(&KivImageOperation::BitAnd, g, g, r, KivPoint(10, 0)), 11200001);
    EXPECT_EQ(twoOf(&KivImageOperation::BitAnd, g, g, r, KivPoint(-0.5, 0)), 11200001);
    EXPECT_EQ(twoOf(&KivImageOperation::BitAnd, g, g, r, KivPoint(0, nan)), 11200001);
    EXPECT_EQ(twoOf(&KivImageOperation::BitAnd, g, g, r, KivPoint(), 360.5), 11200002);
    EXPECT_EQ(twoOf(&KivImageOperation::BitAnd, g, g, r, KivPoint(), -1.0), 11200002);
    EXPECT_EQ(twoOf(&KivImageOperation::BitAnd, g, g, r, KivPoint(), 360.0), 0);
    // The pixels of these matrices are never set; the calls are refused for their type or
    // emptiness, so the values do not matter.
    EXPECT_EQ(twoOf(&KivImageOperation::BitAnd, cv::Mat(3, 3, CV_16U), cv::Mat(), r), 11000016);
    EXPECT_EQ(twoOf(&KivImageOperation::BitAnd, cv::Mat(3, 3, CV_16UC2), cv::Mat(3, 3, CV_16UC2), r), 11000006);
    EXPECT_EQ(twoOf(&KivImageOperation::BitAnd, cv::Mat(3, 3, CV_32F), cv::Mat(3, 3, CV_32F), r), 11000009);

    KivImage a = imageOf(g), b = imageOf(cv::Mat(10, 10, CV_8UC3, cv::Scalar(3, 5, 9))), out;
    KivPoint origin;
    KivImageOperation ops;
    ASSERT_EQ(ops.BitAnd(a, b, &out, origin, 0.0), 0);
    EXPECT_EQ(out.Channels(), 3);
    // The grey 6 is widened to three channels and meets 3, 5 and 9: 6 & 3 is 2, 6 & 5 is 4 and 6 &
    // 9 is 0. The caller's a keeps its single channel.
    EXPECT_EQ(out.Mat().at<cv::Vec3b>(9, 9), cv::Vec3b(2, 4, 0));
    EXPECT_EQ(a.Channels(), 1);
}

TEST(Bitwise, AFailedRotationIsReportedAndLeavesOutAlone)
{
    KivImage a = imageOf(cv::Mat(10, 10, CV_8U, cv::Scalar(1))), b = imageOf(cv::Mat(40000, 2, CV_8U, cv::Scalar(2)));
    const cv::Mat before(3, 3, CV_8U, cv::Scalar(5));
    KivImage out = imageOf(before);
    KivPoint pos(1, 1);
    KivImageOperation ops;
    // The bitwise operations report a failed turn with a status of their own, while Add returns
    // 20201000 for images of the same sizes.
    EXPECT_EQ(ops.BitXor(a, b, &out, pos, 90.0), 20201107);
    EXPECT_EQ(out.Mat().data, before.data);
}

TEST(BitwiseConst, ConstantsAndBitNot)
{
    KivImageOperation ops;
    KivROI whole;
    KivImage out;
    const cv::Mat src = randomMat(9, 21, CV_8UC3, 6);
    KivImage in = imageOf(src);
    ASSERT_EQ(ops.BitAndConst(in, whole, &out, 0), 0);
    EXPECT_EQ(cv::countNonZero(out.Mat().reshape(1)), 0);
    ASSERT_EQ(ops.BitXorConst(in, whole, &out, 0x5A), 0);
    cv::Mat expected;
    cv::bitwise_xor(src, cv::Scalar::all(0x5A), expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    ASSERT_EQ(ops.BitOrConst(in, whole, &out, 0x81), 0);
    cv::bitwise_or(src, cv::Scalar::all(0x81), expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    EXPECT_EQ(ops.BitAndConst(in, whole, &out, 256), 11200001);
    EXPECT_EQ(ops.BitOrConst(in, whole, &out, -1), 11200001);
    KivImage g16 = imageOf(randomMat(4, 9, CV_16U, 7));
    // 65535 has all 16 bits set, so AND must return the source unchanged; it is also the largest
    // constant a 16-bit image accepts.
    ASSERT_EQ(ops.BitAndConst(g16, whole, &out, 65535), 0);
    EXPECT_TRUE(sameMat(out.Mat(), g16.Mat()));
    ASSERT_EQ(ops.BitNot(g16, whole, &out), 0);
    // Inverting 16 bits is the same as subtracting from 65535.
    EXPECT_EQ(out.Mat().at<ushort>(1, 1), 65535 - g16.Mat().at<ushort>(1, 1));
    for (const int kind : {5, 7, 9, 10}) {
        KivROI roi = kindRoi(kind);
        EXPECT_EQ(ops.BitNot(in, roi, &out), 11000002);
    }
    KivImage f32 = imageOf(cv::Mat(2, 2, CV_32F));
    EXPECT_EQ(ops.BitNot(f32, whole, &out), 11000009);
}

class BitwiseRegions : public ::testing::TestWithParam<int> {};

// Covers both a separate output and the source as its own output, for each region kind in the list
// below.
TEST_P(BitwiseRegions, OnlyTheRegionChangesAndNotTwiceRestores)
{
    KivROI roi = kindRoi(GetParam());
    const cv::Mat src = randomMat(17, 30, CV_16UC3, 8);
    cv::Mat mask;
    ASSERT_EQ(KIVNS::KivROIDataConvert().GenMaskImage(src, roi, &mask, 1, 0), 0);
    const ConstFn fns[] = {&KivImageOperation::BitAndConst, &KivImageOperation::BitOrConst,
                           &KivImageOperation::BitXorConst};
    for (int op = 0; op < 3; ++op) {
        KivImage in = imageOf(src.clone()), out;
        KivImageOperation ops;
        // 0x0FF0 has bits in both bytes of a 16-bit sample, so an operation that handled just the
        // low byte would be noticed.
        ASSERT_EQ((ops.*fns[op])(in, roi, &out, 0x0FF0), 0);
        cv::Mat full;
        if (op == 0)
            cv::bitwise_and(src, cv::Scalar::all(0x0FF0), full);
        else if (op == 1)
            cv::bitwise_or(src, cv::Scalar::all(0x0FF0), full);
        else
            cv::bitwise_xor(src, cv::Scalar::all(0x0FF0), full);
        EXPECT_TRUE(sameMat(out.Mat(), underMask(src, full, mask))) << "op " << op;
        // This call overwrites in, so it has to come after the one with the separate output, whose
        // result it must match.
        ASSERT_EQ((ops.*fns[op])(in, roi, &in, 0x0FF0), 0);
        EXPECT_TRUE(sameMat(in.Mat(), out.Mat())) << "op " << op;
    }
    KivImage in = imageOf(src.clone()), once, twice;
    KivImageOperation ops;
    ASSERT_EQ(ops.BitNot(in, roi, &once), 0);
    // Inside the region two inversions cancel out, and outside it the source is copied twice, so
    // the original must come back exactly. A region placed differently by the second call would
    // leave inverted pixels.
    ASSERT_EQ(ops.BitNot(once, roi, &twice), 0);
    EXPECT_TRUE(sameMat(twice.Mat(), src));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BitwiseRegions, ::testing::Values(0, 1, 2, 3, 4, 6, 8, 11));

} // namespace
