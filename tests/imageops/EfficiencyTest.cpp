// Runs with the efficiency setting on: operations reuse one buffer per object.
#include "ImageOpsTestUtil.h"
#include "KivImageOperation.h"

#include <gtest/gtest.h>

using namespace imgtest;
using KIVNS::KivImageOperation;

namespace {

// Scalar::all gives v to each channel, so the two-channel images used further down are uniform as
// well.
cv::Mat filled(int type, double v)
{
    return cv::Mat(6, 40, type, cv::Scalar::all(v));
}

TEST(Efficiency, RepeatedCallsReuseOneBuffer)
{
    KivImageOperation ops;
    KivROI whole;
    KivImage src = imageOf(filled(CV_16U, 1000)), out;
    ASSERT_EQ(ops.DivideConst(src, whole, &out, 10, 1.0f, 0.0f), 0);
    // Only the address is kept. Holding a cv::Mat would make it a second holder of the buffer and
    // change the reuse being tested.
    const uchar* first = out.Mat().data;
    EXPECT_TRUE(sameMat(out.Mat(), filled(CV_16U, 100)));
    ASSERT_EQ(ops.DivideConst(src, whole, &out, 4, 1.0f, 0.0f), 0);
    EXPECT_EQ(out.Mat().data, first);
    EXPECT_TRUE(sameMat(out.Mat(), filled(CV_16U, 250)));
    KivPoint origin;
    // The reuse also crosses operations: Add produces the same size and type as DivideConst did,
    // so the result 1000 + 1000 lands in the same buffer.
    ASSERT_EQ(ops.Add(src, src, &out, origin, 0.0, 1.0f, 0.0f), 0);
    EXPECT_EQ(out.Mat().data, first);
    EXPECT_TRUE(sameMat(out.Mat(), filled(CV_16U, 2000)));
}

TEST(Efficiency, AnEarlierResultHeldElsewhereIsNotOverwritten)
{
    KivImageOperation ops;
    KivROI whole;
    KivImage src = imageOf(filled(CV_8U, 10)), out;
    ASSERT_EQ(ops.MultiplyConst(src, whole, &out, 2, 1.0f, 0.0f), 0);
    // While this result is still held, the next call must not write into its pixels: kept stays at
    // 10 * 2 = 20 and out becomes 10 * 3 = 30.
    const KivImage kept = out;
    ASSERT_EQ(ops.MultiplyConst(src, whole, &out, 3, 1.0f, 0.0f), 0);
    EXPECT_TRUE(sameMat(kept.Mat(), filled(CV_8U, 20)));
    EXPECT_TRUE(sameMat(out.Mat(), filled(CV_8U, 30)));
}

TEST(Efficiency, SourceAsOutputOrFedBackIsReadIntact)
{
    KivImageOperation ops;
    KivROI whole, rect = rectRoi(0, 0, 9, 2), region = kindRoi(11);
    KivImage img = imageOf(filled(CV_8U, 40));
    ASSERT_EQ(ops.DivideConst(img, whole, &img, 2, 1.0f, 0.0f), 0);
    EXPECT_TRUE(sameMat(img.Mat(), filled(CV_8U, 20)));
    // The output of one call is the source of the next.
    KivImage out;
    // From here each call reads what the one before wrote, so the expected values form a chain.
    // Samples inside rect go from 20 over 25 to 30, and those outside stay at 20. Doubling then
    // gives 60 and 40.
    ASSERT_EQ(ops.AddConst(img, rect, &out, 5, 1.0f, 0.0f), 0);
    ASSERT_EQ(ops.AddConst(out, rect, &out, 5, 1.0f, 0.0f), 0);
    EXPECT_EQ(out.Mat().at<uchar>(1, 1), 30);
    EXPECT_EQ(out.Mat().at<uchar>(5, 30), 20);
    ASSERT_EQ(ops.MultiplyConst(out, whole, &out, 2, 1.0f, 0.0f), 0);
    EXPECT_EQ(out.Mat().at<uchar>(1, 1), 60);
    // Pixel (4, 3) lies in the region and drops from 40 to 30, while (0, 0) lies outside and keeps
    // 60.
    ASSERT_EQ(ops.SubtractConst(out, region, &out, 10, 1.0f, 0.0f), 0);
    EXPECT_EQ(out.Mat().at<uchar>(4, 3), 30);
    EXPECT_EQ(out.Mat().at<uchar>(0, 0), 60);
    KivPoint origin;
    // img is 20 throughout, so (1, 1) becomes 80, (4, 3) becomes 50 and (5, 39) becomes 60. The
    // later maximum with 70 lifts the last two to 70.
    ASSERT_EQ(ops.Add(out, img, &out, origin, 0.0, 1.0f, 0.0f), 0);
    EXPECT_EQ(out.Mat().at<uchar>(1, 1), 80);
    KivImageArray array;
    array.Append(out);
    array.Append(img);
    ASSERT_EQ(ops.PixelMax(array, &out), 0);
    EXPECT_EQ(out.Mat().at<uchar>(1, 1), 80);
    ASSERT_EQ(ops.PixelMaxConst(out, whole, &out, 70), 0);
    EXPECT_EQ(out.Mat().at<uchar>(1, 1), 80);
    EXPECT_EQ(out.Mat().at<uchar>(5, 39), 70);
    ASSERT_EQ(ops.PixelMinConst(out, region, &out, 75), 0);
    EXPECT_EQ(out.Mat().at<uchar>(4, 3), 70);
    EXPECT_EQ(out.Mat().at<uchar>(1, 1), 80); // outside the region: not lowered
}

TEST(Efficiency, FailureAfterThePreparationLeavesTheZeroedBuffer)
{
    KivImageOperation ops;
    KivROI whole, kind7 = kindRoi(7);
    KivImage two = imageOf(filled(CV_8UC2, 9)), out;
    EXPECT_EQ(ops.DivideConst(two, whole, &out, 3, 1.0f, 0.0f), 11000006);
    ASSERT_EQ(out.Mat().type(), CV_8UC2);
    // countNonZero takes only one channel, so the two-channel output is viewed as a single-channel
    // one first.
    EXPECT_EQ(cv::countNonZero(out.Mat().reshape(1)), 0);
    KivImage src = imageOf(filled(CV_8U, 9)), other;
    // The region is refused only after the output was prepared, so other already has the source's
    // size and holds zeros. A caller has to go by the return code, not by whether the output is
    // empty.
    EXPECT_EQ(ops.PixelMaxConst(src, kind7, &other, 3), 11000002);
    ASSERT_EQ(other.Mat().size(), src.Mat().size());
    EXPECT_EQ(cv::countNonZero(other.Mat()), 0);
    EXPECT_TRUE(sameMat(src.Mat(), filled(CV_8U, 9)));
}

TEST(Efficiency, AverageAndCopiesOfTheObject)
{
    KivImageOperation ops;
    KivImageArray array;
    array.Append(imageOf(filled(CV_16U, 1)));
    array.Append(imageOf(filled(CV_16U, 2)));
    KivImage out;
    ASSERT_EQ(ops.PixelAverage(array, &out, 0), 0);
    // The average of 1 and 2 is 1.5, which comes out as 2.
    EXPECT_TRUE(sameMat(out.Mat(), filled(CV_16U, 2)));
    KivImageOperation copy(ops);
    KivROI whole;
    KivImage a, b, src = imageOf(filled(CV_8U, 4));
    ASSERT_EQ(ops.AddConst(src, whole, &a, 1, 1.0f, 0.0f), 0);
    ASSERT_EQ(copy.AddConst(src, whole, &b, 2, 1.0f, 0.0f), 0);
    // Both results are alive here. If the copied object wrote to the first one's buffer, a would
    // hold 6 instead of 5.
    EXPECT_NE(a.Mat().data, b.Mat().data);
    EXPECT_EQ(a.Mat().at<uchar>(0, 0), 5);
    EXPECT_EQ(b.Mat().at<uchar>(0, 0), 6);
}

} // namespace
