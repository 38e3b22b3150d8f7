// Images large enough to be split over the workers, for every family.
#include "ImageOpsTestUtil.h"
#include "KivImageOperation.h"
#include "KivROIDataConvert.h"

#include <gtest/gtest.h>

using namespace imgtest;
using KIVNS::KivImageOperation;

namespace {

class LargeImages : public ::testing::TestWithParam<int> {
protected:
    int type() const { return GetParam(); }
    bool eight() const { return CV_MAT_DEPTH(GetParam()) == CV_8U; }
    cv::Mat a = randomMat(301, 263, GetParam(), 31);
    cv::Mat b = randomMat(301, 263, GetParam(), 32);
};

TEST_P(LargeImages, Arithmetic)
{
    KivImage ia = imageOf(a), ib = imageOf(b), out;
    KivPoint origin;
    KivROI whole;
    KivImageOperation ops;
    ASSERT_EQ(ops.Subtract(ia, ib, &out, origin, 0.0, 0.7f, 100.0f), 0);
    EXPECT_TRUE(sameMat(out.Mat(), eight() ? referenceMat<uchar>(1, a, b, 0.7f, 100.0f)
                                           : referenceMat<ushort>(1, a, b, 0.7f, 100.0f)));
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
    a.convertTo(f, CV_32F);
    cv::sqrt(f, f);
    f.convertTo(expected, a.type());
    EXPECT_TRUE(sameMat(out.Mat(), expected));
}

TEST_P(LargeImages, Comparison)
{
    const cv::Mat ga = a.reshape(1, a.rows).clone();
    const cv::Mat gb = b.reshape(1, b.rows).clone();
    KivImage ia = imageOf(ga), ib = imageOf(gb), out;
    KivROI whole;
    KivImageOperation ops;
    ASSERT_EQ(ops.Compare(ia, ib, &out, 10), 0);
    cv::Mat expected = ga.clone();
    expected.setTo(255, ga <= gb);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    ASSERT_EQ(ops.CompareConst(ia, whole, &out, 200, 5), 0);
    expected = ga.clone();
    expected.setTo(0, ga != 200);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
}

// The program that runs with a row-split setting names its cases apart.
#ifdef KIV_ROW_SPLIT_SETTING
INSTANTIATE_TEST_SUITE_P(RowSplitSetting, LargeImages, ::testing::Values(CV_8U, CV_8UC3, CV_16U, CV_16UC3));
#else
INSTANTIATE_TEST_SUITE_P(Types, LargeImages, ::testing::Values(CV_8U, CV_8UC3, CV_16U, CV_16UC3));
#endif

} // namespace
