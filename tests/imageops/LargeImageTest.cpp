// Images large enough to be split over the workers, for every family.
#include "ImageOpsTestUtil.h"
#include "KivImageOperation.h"
#include "KivROIDataConvert.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace imgtest;
using KIVNS::KivImageOperation;

namespace {

// Parameterised by OpenCV type, so each case below runs for 8 and 16 bits with one and three
// channels. The two random pictures are created afresh for every test, with fixed seeds that make
// a failure repeatable.
class LargeImages : public ::testing::TestWithParam<int> {
protected:
    int type() const { return GetParam(); }
    bool eight() const { return CV_MAT_DEPTH(GetParam()) == CV_8U; }
    // Both dimensions are odd, so an even number of equal bands or blocks cannot cover the picture
    // without a remainder.
    cv::Mat a = randomMat(301, 263, GetParam(), 31);
    cv::Mat b = randomMat(301, 263, GetParam(), 32);
};

TEST_P(LargeImages, Arithmetic)
{
    KivImage ia = imageOf(a), ib = imageOf(b), out;
    KivPoint origin;
    KivROI whole;
    KivImageOperation ops;
    // The difference must stay signed until gain and offset are applied: 40 - 100 = -60, times 0.7
    // is -42, plus 100 gives 58. Clamping the difference to 0 first would give 100 instead.
    ASSERT_EQ(ops.Subtract(ia, ib, &out, origin, 0.0, 0.7f, 100.0f), 0);
    EXPECT_TRUE(sameMat(out.Mat(), eight() ? referenceMat<uchar>(1, a, b, 0.7f, 100.0f)
                                           : referenceMat<ushort>(1, a, b, 0.7f, 100.0f)));
    // For a sample of 100 the steps are 100 / 7 = 14.29, times 1.3 = 18.57, plus 0.25 = 18.82,
    // which rounds to 19.
    ASSERT_EQ(ops.DivideConst(ia, whole, &out, 7, 1.3f, 0.25f), 0);
    EXPECT_TRUE(sameMat(out.Mat(), eight() ? referenceConst<uchar>(3, a, 7, 1.3f, 0.25f)
                                           : referenceConst<ushort>(3, a, 7, 1.3f, 0.25f)));
}

TEST_P(LargeImages, BitwiseStatisticsAndDifference)
{
    KivImage ia = imageOf(a), ib = imageOf(b), out;
    KivPoint origin;
    KivROI whole;
    KivImageOperation ops;
    cv::Mat expected;
    ASSERT_EQ(ops.BitXor(ia, ib, &out, origin, 0.0), 0);
    cv::bitwise_xor(a, b, expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    ASSERT_EQ(ops.BitNot(ia, whole, &out), 0);
    cv::bitwise_not(a, expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    KivImageArray both;
    both.Append(ia);
    both.Append(ib);
    ASSERT_EQ(ops.PixelMin(both, &out), 0);
    cv::min(a, b, expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    ASSERT_EQ(ops.PixelAverage(both, &out, 0), 0);
    cv::Mat sum;
    // The sum is formed in float because an 8-bit sum would saturate: 200 and 100 must average to
    // 150, not to half of 255. convertTo then rounds to nearest.
    cv::add(a, b, sum, cv::noArray(), CV_32F);
    sum.convertTo(expected, a.type(), 0.5);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    ASSERT_EQ(ops.Difference(ia, ib, &out), 0);
    cv::absdiff(a, b, expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    ASSERT_EQ(ops.PixelMaxConst(ia, whole, &out, 77), 0);
    cv::max(a, cv::Scalar::all(77), expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    ASSERT_EQ(ops.Sqrt(ia, whole, &out), 0);
    cv::Mat f;
    // The root is taken in float and rounded on the way back, so 7 gives 2.65 and ends as 3
    // instead of being cut to 2.
    a.convertTo(f, CV_32F);
    cv::sqrt(f, f);
    f.convertTo(expected, a.type());
    EXPECT_TRUE(sameMat(out.Mat(), expected));
}

TEST_P(LargeImages, Comparison)
{
    // Comparison is tested on single-channel pictures: reshape lays the channels side by side,
    // turning a colour row of 263 pixels into 789 samples.
    const cv::Mat ga = a.reshape(1, a.rows).clone();
    const cv::Mat gb = b.reshape(1, b.rows).clone();
    KivImage ia = imageOf(ga), ib = imageOf(gb), out;
    KivROI whole;
    KivImageOperation ops;
    ASSERT_EQ(ops.Compare(ia, ib, &out, 10), 0);
    cv::Mat expected = ga.clone();
    // With this mode, samples where the first picture is not greater than the second become 255,
    // in 16-bit pictures too, and the others keep their value. For example, 5 against 9 gives 255,
    // and 9 against 5 stays 9.
    expected.setTo(255, ga <= gb);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    ASSERT_EQ(ops.CompareConst(ia, whole, &out, 200, 5), 0);
    expected = ga.clone();
    // Here samples equal to 200 are kept and everything else becomes 0.
    expected.setTo(0, ga != 200);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
}

// The program that runs with a row-split setting names its cases apart.
#ifdef KIV_ROW_SPLIT_SETTING
INSTANTIATE_TEST_SUITE_P(RowSplitSetting, LargeImages, ::testing::Values(CV_8U, CV_8UC3, CV_16U, CV_16UC3));
#else
// googletest matches cases and instantiations when it registers the tests, so the TEST_P further
// down also runs for these four types.
INSTANTIATE_TEST_SUITE_P(Types, LargeImages, ::testing::Values(CV_8U, CV_8UC3, CV_16U, CV_16UC3));
#endif

} // namespace

// The integer forms run over bands of rows on worker threads and, with a
// constant, over strips of a repeated constant row: rows wider than a strip
// and images above the serial threshold give the whole-image results.
TEST_P(LargeImages, IntegerFormsOverBandsAndStrips)
{
    const int type = GetParam();
    // These local pictures hide the smaller fixture members of the same names.
    const cv::Mat a = randomMat(400, 1500, type, 11);
    const cv::Mat b = randomMat(400, 1500, type, 12);
    // 30001 is 0x7531, so both bytes of a 16-bit sample take part; a path that dropped the high
    // byte would be noticed.
    const int c = CV_MAT_DEPTH(type) == CV_8U ? 77 : 30001;
    const cv::Scalar k = cv::Scalar::all(c);
    KivImage ka = imageOf(a), kb = imageOf(b), out;
    KivROI whole;
    KivPoint origin;
    KivImageOperation ops;
    cv::Mat expected;

    using ConstOp = long (KivImageOperation::*)(KivImage&, KivROI&, KivImage*, int);
    // Pairs each operation with the OpenCV call that defines its result. The lambdas write into
    // `expected` by reference, so reference() has to run before each comparison.
    const std::pair<ConstOp, std::function<void()>> constCases[] = {
        {&KivImageOperation::BitXorConst, [&] { cv::bitwise_xor(a, k, expected); }},
        {&KivImageOperation::BitAndConst, [&] { cv::bitwise_and(a, k, expected); }},
        {&KivImageOperation::PixelMinConst, [&] { cv::min(a, k, expected); }},
        {&KivImageOperation::PixelMaxConst, [&] { cv::max(a, k, expected); }},
        {&KivImageOperation::DifferenceConst, [&] { cv::absdiff(a, k, expected); }},
    };
    for (const auto& [op, reference] : constCases) {
        ASSERT_EQ((ops.*op)(ka, whole, &out, c), 0);
        reference();
        EXPECT_TRUE(sameMat(out.Mat(), expected));
    }
    // With gain 1 and offset 0 the arithmetic must reduce to OpenCV's saturating forms: for 8
    // bits, 200 + 77 stops at 255, and 50 - 77 in the subtraction below stops at 0.
    ASSERT_EQ(ops.AddConst(ka, whole, &out, c, 1.0f, 0.0f), 0);
    cv::add(a, k, expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    ASSERT_EQ(ops.SubtractConst(ka, whole, &out, c, 1.0f, 0.0f), 0);
    cv::subtract(a, k, expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));

    ASSERT_EQ(ops.Add(ka, kb, &out, origin, 0.0, 1.0f, 0.0f), 0);
    cv::add(a, b, expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    ASSERT_EQ(ops.BitOr(ka, kb, &out, origin, 0.0), 0);
    cv::bitwise_or(a, b, expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    ASSERT_EQ(ops.Difference(ka, kb, &out), 0);
    cv::absdiff(a, b, expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
}
