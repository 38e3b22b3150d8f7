/*
 * Checks the per-pixel maximum, minimum and mean over an array of images, the same three and the
 * absolute difference against a constant inside a region, the difference of two images, and the
 * creation of constant images. Inputs are constant or seeded random matrices, and outputs are
 * compared with OpenCV's results, a float sum or hand-worked numbers. Means round halves to the
 * even neighbour. How the output is treated matters as much as its values: tests pass an input as
 * the output, hold its pixels from elsewhere, or have the call refused, and then look at what was
 * written.
 */
#include "ArithmeticKernels.h"
#include "ImageOpsTestUtil.h"
#include "KivImageOperation.h"
#include "KivROIDataConvert.h"

#include <gtest/gtest.h>

using namespace imgtest;
using KIVNS::KivImageOperation;

namespace {

KivImageArray arrayOf(std::initializer_list<cv::Mat> mats)
{
    KivImageArray array;
    for (const cv::Mat& m : mats)
        array.Append(imageOf(m));
    return array;
}

// The size is the same for every call, so arrays made of these differ only in type. Scalar::all
// puts the value in each channel; a plain number would set just the first.
cv::Mat px(int type, double v)
{
    return cv::Mat(3, 5, type, cv::Scalar::all(v));
}

TEST(PixelMaxMin, ExtremaOverTheArray)
{
    KivImageOperation ops;
    KivImage out;
    KivImageArray one = arrayOf({px(CV_8U, 7)});
    ASSERT_EQ(ops.PixelMax(one, &out), 0);
    EXPECT_TRUE(sameMat(out.Mat(), px(CV_8U, 7)));
    const cv::Mat a = randomMat(31, 17, CV_16UC3, 1), b = randomMat(31, 17, CV_16UC3, 2),
                  c = randomMat(31, 17, CV_16UC3, 3);
    KivImageArray three = arrayOf({a, b, c});
    cv::Mat expected;
    ASSERT_EQ(ops.PixelMax(three, &out), 0);
    cv::max(a, b, expected);
    cv::max(expected, c, expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    ASSERT_EQ(ops.PixelMin(three, &out), 0);
    cv::min(a, b, expected);
    cv::min(expected, c, expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
}

// An image of the array given as the output: every form reads the
// samples it held before the call, at every position in the array.
TEST(ArrayForms, AnImageOfTheArrayAsOutputIsReadBeforeItIsReplaced)
{
    const cv::Mat a = randomMat(9, 70, CV_16U, 4), b = randomMat(9, 70, CV_16U, 5), c = randomMat(9, 70, CV_16U, 6);
    cv::Mat largest, smallest, mean;
    cv::max(a, b, largest);
    cv::max(largest, c, largest);
    cv::min(a, b, smallest);
    cv::min(smallest, c, smallest);
    // Three 16-bit samples sum to at most 196605, which a float holds exactly, so rounding enters
    // only with the division.
    cv::Mat sum = cv::Mat::zeros(a.size(), CV_32F);
    for (const cv::Mat& m : {a, b, c})
        cv::add(sum, m, sum, cv::noArray(), CV_32F);
    sum.convertTo(sum, CV_32F, 1.0 / 3);
    sum.convertTo(mean, CV_16U);
    KivImageOperation ops;
    for (int at = 0; at < 3; ++at) {
        SCOPED_TRACE(at);
        KivImageArray three = arrayOf({a, b, c});
        // A method that filled the output from the first image and then took in the others would
        // overwrite the samples at position 1 or 2 before reading them.
        ASSERT_EQ(ops.PixelMax(three, &three[at]), 0);
        EXPECT_TRUE(sameMat(three[at].Mat(), largest));
        three = arrayOf({a, b, c});
        ASSERT_EQ(ops.PixelMin(three, &three[at]), 0);
        EXPECT_TRUE(sameMat(three[at].Mat(), smallest));
        three = arrayOf({a, b, c});
        ASSERT_EQ(ops.PixelAverage(three, &three[at], 0), 0);
        EXPECT_TRUE(sameMat(three[at].Mat(), mean));
    }
}

TEST(PixelMaxMin, RefusedArraysLeaveOutUntouched)
{
    KivImageOperation ops;
    const cv::Mat before = px(CV_8U, 1);
    KivImage out = imageOf(before);
    // Each refused array breaks one rule, such as four columns against five or four rows against
    // three. An array holding one empty image is not an empty array and gets a code of its own.
    KivImageArray empty, narrow = arrayOf({px(CV_8U, 1), cv::Mat(3, 4, CV_8U)});
    KivImageArray deep = arrayOf({px(CV_8U, 1), px(CV_16U, 1)}), tall = arrayOf({px(CV_8U, 1), cv::Mat(4, 5, CV_8U)});
    KivImageArray colour = arrayOf({px(CV_8U, 1), px(CV_8UC3, 1)}), zero = arrayOf({cv::Mat()});
    KivImageArray two = arrayOf({px(CV_8UC2, 1)}), f32 = arrayOf({px(CV_32F, 1)});
    EXPECT_EQ(ops.PixelMax(empty, &out), 11000007);
    EXPECT_EQ(ops.PixelMax(zero, &out), 11000001);
    EXPECT_EQ(ops.PixelMax(narrow, &out), 11000030);
    EXPECT_EQ(ops.PixelMin(narrow, &out), 11000030);
    EXPECT_EQ(ops.PixelMin(deep, &out), 11000016);
    EXPECT_EQ(ops.PixelMin(tall, &out), 11000031);
    EXPECT_EQ(ops.PixelMax(colour, &out), 11000018);
    EXPECT_EQ(ops.PixelMax(two, &out), 11000006);
    EXPECT_EQ(ops.PixelMax(f32, &out), 11000009);
    // out was made on the pixels of before, so the same address means that it was not given a new
    // buffer.
    EXPECT_EQ(out.Mat().data, before.data);
}

TEST(PixelAverage, MeansRoundHalvesToEven)
{
    struct Case {
        int type, exclude;
        std::vector<double> values;
        double expected;
    };
    // exclude drops extremes before the mean: 1 the lowest, 2 the highest, 3 both. {0, 10, 20,
    // 250} with 3 leaves 30 / 2 = 15; {9, 1, 4} with 1 leaves 13 / 2 = 6.5, rounded to 6; {9, 1,
    // 4, 100} with 2 leaves 14 / 3, rounded to 5.
    const Case cases[] = {
        {CV_8U, 0, {1, 2}, 2},         {CV_8U, 0, {2, 3}, 2},         {CV_8U, 3, {0, 10, 20, 250}, 15},
        {CV_16U, 0, {65535, 65534}, 65534}, {CV_8UC3, 1, {9, 1, 4}, 6}, {CV_16U, 2, {9, 1, 4, 100}, 5},
        {CV_8U, 0, {7}, 7},
    };
    for (const Case& c : cases) {
        KivImageArray array;
        for (double v : c.values)
            array.Append(imageOf(px(c.type, v)));
        KivImageOperation ops;
        KivImage out;
        ASSERT_EQ(ops.PixelAverage(array, &out, c.exclude), 0);
        EXPECT_TRUE(sameMat(out.Mat(), px(c.type, c.expected))) << "exclude " << c.exclude;
    }
}

TEST(PixelAverage, ManyImagesAgainstAFloatSum)
{
    for (const int type : {CV_8UC3, CV_16U}) {
        for (const int exclude : {0, 1, 2, 3}) {
            KivImageArray array;
            cv::Mat sum = cv::Mat::zeros(3, 37, CV_MAKETYPE(CV_32F, CV_MAT_CN(type)));
            cv::Mat lowest, highest;
            for (int k = 0; k < 7; ++k) {
                const cv::Mat m = randomMat(3, 37, type, 100 + k);
                array.Append(imageOf(m));
                cv::add(sum, m, sum, cv::noArray(), sum.type());
                // The extremes are kept per sample, not per image, so neighbouring pixels may
                // leave out values from different images.
                lowest = k == 0 ? m.clone() : cv::min(lowest, m);
                highest = k == 0 ? m.clone() : cv::max(highest, m);
            }
            int count = 7;
            if (exclude == 2 || exclude == 3) {
                // Subtracting the extreme once removes a single occurrence even where several
                // images share it, which is why the count falls by one.
                cv::subtract(sum, highest, sum, cv::noArray(), sum.type());
                --count;
            }
            if (exclude == 1 || exclude == 3) {
                cv::subtract(sum, lowest, sum, cv::noArray(), sum.type());
                --count;
            }
            cv::Mat expected;
            sum.convertTo(sum, sum.type(), 1.0 / count);
            sum.convertTo(expected, type);
            KivImageOperation ops;
            KivImage out;
            ASSERT_EQ(ops.PixelAverage(array, &out, exclude), 0);
            EXPECT_TRUE(sameMat(out.Mat(), expected)) << "type " << type << " exclude " << exclude;
        }
    }
}

// Every vector road (AVX2, 128-bit, and the scalar end of each row) gives
// the float sum's mean, halves to even: two images one apart make a half in
// every sample, many random ones the general case.
TEST(PixelAverage, EveryVectorRoadRoundsAsTheFloatSum)
{
    // The returned value is kept to be passed back at the end; otherwise the switch would stay at
    // the loop's last choice, false.
    const bool before = tbbup::useAvx2(true);
    for (const bool wide : {true, false}) {
        tbbup::useAvx2(wide);
        for (const int type : {CV_8U, CV_16U, CV_8UC3, CV_16UC3}) {
            for (const int images : {2, 5}) {
                KivImageArray array;
                // 45 columns are no multiple of 16 or 32, so a row leaves samples over after its
                // full vectors.
                cv::Mat sum = cv::Mat::zeros(4, 45, CV_MAKETYPE(CV_32F, CV_MAT_CN(type)));
                const cv::Mat base = randomMat(4, 45, type, 7);
                for (int k = 0; k < images; ++k) {
                    // A base sample of 7 gives 7 and 8, mean 7.5, rounded to 8; a base of 8 gives
                    // 8.5, also rounded to 8. A sample at the top of its range saturates, so both
                    // images hold it and the mean is that value.
                    const cv::Mat m = images == 2 ? cv::Mat(base + cv::Scalar::all(k)) : randomMat(4, 45, type, 50 + k);
                    array.Append(imageOf(m));
                    cv::add(sum, m, sum, cv::noArray(), sum.type());
                }
                cv::Mat expected;
                sum.convertTo(sum, sum.type(), 1.0 / images);
                sum.convertTo(expected, type);
                KivImageOperation ops;
                KivImage out;
                ASSERT_EQ(ops.PixelAverage(array, &out, 0), 0);
                EXPECT_TRUE(sameMat(out.Mat(), expected)) << "type " << type << " images " << images << " wide " << wide;
            }
        }
    }
    tbbup::useAvx2(before);
}

// An output that already fits is written in place; one that holds an input,
// or whose pixels are held elsewhere, is replaced and leaves them untouched.
TEST(PixelAverage, OutputReusedOnlyWhenNothingElseHoldsIt)
{
    const cv::Mat a = randomMat(5, 40, CV_8U, 1), b = randomMat(5, 40, CV_8U, 2);
    cv::Mat expected;
    cv::addWeighted(a, 0.5, b, 0.5, 0.0, expected);
    KivImageArray array;
    array.Append(imageOf(a.clone()));
    array.Append(imageOf(b.clone()));
    KivImageOperation ops;
    KivImage out;
    ASSERT_EQ(ops.PixelAverage(array, &out, 0), 0);
    const uchar* first = out.Mat().data;
    // Nothing but out holds its buffer here, and size and type fit, so this call must write to the
    // same address.
    ASSERT_EQ(ops.PixelAverage(array, &out, 0), 0);
    EXPECT_EQ(out.Mat().data, first);
    EXPECT_TRUE(sameMat(out.Mat(), expected));

    // Copying a Mat header shares its pixels, so out's buffer now has a second holder; the clone
    // keeps the contents for the comparison at the end.
    const cv::Mat held = out.Mat();
    const cv::Mat heldBefore = held.clone();
    // input shares its pixels with the first image of the array, so writing in place would change
    // the array.
    KivImage input = array[0];
    ASSERT_EQ(ops.PixelAverage(array, &input, 0), 0);
    EXPECT_TRUE(sameMat(array[0].Mat(), a));
    EXPECT_TRUE(sameMat(input.Mat(), expected));
    ASSERT_EQ(ops.PixelAverage(array, &out, 0), 0);
    EXPECT_NE(out.Mat().data, held.data);
    EXPECT_TRUE(sameMat(held, heldBefore));
}

TEST(PixelAverage, CheckCodes)
{
    KivImageOperation ops;
    KivImage out;
    KivImageArray empty, two = arrayOf({px(CV_8U, 1), px(CV_8U, 2)}), zero = arrayOf({cv::Mat()});
    KivImageArray narrow = arrayOf({px(CV_8U, 1), cv::Mat(3, 4, CV_8U)});
    KivImageArray colour = arrayOf({px(CV_8U, 1), px(CV_8UC3, 1)}), deep = arrayOf({px(CV_8U, 1), px(CV_16U, 1)});
    KivImageArray one = arrayOf({px(CV_8U, 1)});
    EXPECT_EQ(ops.PixelAverage(empty, &out, 0), 11000007);
    EXPECT_EQ(ops.PixelAverage(zero, &out, 0), 11000001);
    // Dropping both extremes of two images, or the lowest of one, leaves nothing to average and
    // returns the same code as an empty array.
    EXPECT_EQ(ops.PixelAverage(two, &out, 3), 11000007);
    EXPECT_EQ(ops.PixelAverage(one, &out, 1), 11000007);
    EXPECT_EQ(ops.PixelAverage(two, &out, 4), 11200002);
    EXPECT_EQ(ops.PixelAverage(two, &out, -1), 11200002);
    // Mismatched width, channels and depth return codes of their own here, not the 11000030,
    // 11000018 and 11000016 of PixelMax and PixelMin.
    EXPECT_EQ(ops.PixelAverage(narrow, &out, 0), 20201004);
    EXPECT_EQ(ops.PixelAverage(colour, &out, 0), 20201005);
    EXPECT_EQ(ops.PixelAverage(deep, &out, 0), 20201006);
    EXPECT_TRUE(out.Mat().empty());
}

TEST(PixelConst, ValuesOfTheFourForms)
{
    KivImageOperation ops;
    // A default region covers the whole image, so all four samples are compared with the constant.
    KivROI whole;
    KivImage out;
    cv::Mat src(1, 4, CV_8U);
    src.at<uchar>(0, 0) = 0;
    src.at<uchar>(0, 1) = 99;
    src.at<uchar>(0, 2) = 100;
    src.at<uchar>(0, 3) = 255;
    KivImage in = imageOf(src);
    auto values = [&](const cv::Mat& m) {
        return std::vector<int>{m.at<uchar>(0, 0), m.at<uchar>(0, 1), m.at<uchar>(0, 2), m.at<uchar>(0, 3)};
    };
    ASSERT_EQ(ops.PixelMaxConst(in, whole, &out, 100), 0);
    EXPECT_EQ(values(out.Mat()), (std::vector<int>{100, 100, 100, 255}));
    ASSERT_EQ(ops.PixelMinConst(in, whole, &out, 100), 0);
    EXPECT_EQ(values(out.Mat()), (std::vector<int>{0, 99, 100, 100}));
    // (0 + 255) / 2 = 127.5 and (100 + 255) / 2 = 177.5 go up to 128 and 178, their even
    // neighbours. The mean of 2 and 3 further down is 2.5 and goes down to 2, which rules out
    // rounding every half up.
    ASSERT_EQ(ops.PixelAverageConst(in, whole, &out, 255), 0);
    EXPECT_EQ(values(out.Mat()), (std::vector<int>{128, 177, 178, 255}));
    ASSERT_EQ(ops.DifferenceConst(in, whole, &out, 0), 0);
    EXPECT_EQ(values(out.Mat()), values(src));
    ASSERT_EQ(ops.DifferenceConst(in, whole, &out, 100), 0);
    EXPECT_EQ(values(out.Mat()), (std::vector<int>{100, 1, 0, 155}));
    KivImage two = imageOf(cv::Mat(1, 2, CV_8U, cv::Scalar(2))), three = imageOf(cv::Mat(1, 2, CV_8U, cv::Scalar(3)));
    KivImage g16 = imageOf(cv::Mat(1, 2, CV_16UC3, cv::Scalar::all(3)));
    ASSERT_EQ(ops.PixelAverageConst(two, whole, &out, 3), 0);
    EXPECT_EQ(out.Mat().at<uchar>(0, 1), 2);
    ASSERT_EQ(ops.PixelAverageConst(three, whole, &out, 4), 0);
    EXPECT_EQ(out.Mat().at<uchar>(0, 1), 4);
    EXPECT_EQ(ops.PixelMaxConst(in, whole, &out, 256), 11200001);
    EXPECT_EQ(ops.PixelMinConst(in, whole, &out, -1), 11200001);
    // The constant's limit follows the depth: 256 was refused for the 8-bit image, while 65535
    // fits 16 bits.
    EXPECT_EQ(ops.PixelMaxConst(g16, whole, &out, 65535), 0);
    EXPECT_EQ(out.Mat().at<cv::Vec3w>(0, 1), cv::Vec3w(65535, 65535, 65535));
    KivROI kind7 = kindRoi(7);
    EXPECT_EQ(ops.DifferenceConst(in, kind7, &out, 1), 11000002);
}

class PixelConstRegions : public ::testing::TestWithParam<int> {};

TEST_P(PixelConstRegions, OnlyTheRegionChangesAlsoInPlace)
{
    KivROI roi = kindRoi(GetParam());
    const cv::Mat src = randomMat(17, 30, CV_8UC3, 12);
    cv::Mat mask;
    // The expected shape comes from the region converter, so the operation must change the pixels
    // that GenMaskImage marks and keep the source elsewhere.
    ASSERT_EQ(KIVNS::KivROIDataConvert().GenMaskImage(src, roi, &mask, 1, 0), 0);
    cv::Mat raised;
    cv::max(src, cv::Scalar::all(100), raised);
    KivImageOperation ops;
    KivImage in = imageOf(src.clone()), out;
    ASSERT_EQ(ops.PixelMaxConst(in, roi, &out, 100), 0);
    EXPECT_TRUE(sameMat(out.Mat(), underMask(src, raised, mask)));
    // The source as its own output is not filled with the constant first.
    ASSERT_EQ(ops.PixelMaxConst(in, roi, &in, 100), 0);
    EXPECT_TRUE(sameMat(in.Mat(), out.Mat()));
    // in holds raised samples by now, so the minimum starts from a fresh copy of the source.
    KivImage again = imageOf(src.clone());
    ASSERT_EQ(ops.PixelMinConst(again, roi, &again, 100), 0);
    cv::Mat lowered;
    cv::min(src, cv::Scalar::all(100), lowered);
    EXPECT_TRUE(sameMat(again.Mat(), underMask(src, lowered, mask)));
    // An output of another type is replaced, not fed to the comparison.
    KivImage other = imageOf(cv::Mat(17, 30, CV_16U, cv::Scalar(1)));
    ASSERT_EQ(ops.PixelMinConst(in, roi, &other, 100), 0);
    EXPECT_EQ(other.Mat().type(), CV_8UC3);
}

// Kind 7 is left out because DifferenceConst refuses it in the test above.
INSTANTIATE_TEST_SUITE_P(Kinds, PixelConstRegions, ::testing::Values(0, 1, 2, 3, 4, 6, 8, 11));

TEST(Difference, AbsoluteDifferenceAndChecks)
{
    KivImageOperation ops;
    KivImage out;
    KivImage a = imageOf(px(CV_8U, 3)), b = imageOf(px(CV_8U, 250));
    // 3 - 250 would wrap to 9 in eight bits; the absolute difference is 247.
    ASSERT_EQ(ops.Difference(a, b, &out), 0);
    EXPECT_TRUE(sameMat(out.Mat(), px(CV_8U, 247)));
    ASSERT_EQ(ops.Difference(a, b, &a), 0);
    EXPECT_TRUE(sameMat(a.Mat(), px(CV_8U, 247)));
    // Both images hold 5000 pixels, so comparing totals would not find the mismatch. Width and
    // height both differ, and the code for the width is the one returned.
    KivImage wide = imageOf(cv::Mat(50, 100, CV_8U)), high = imageOf(cv::Mat(100, 50, CV_8U)), empty;
    KivImage deep = imageOf(px(CV_16U, 1)), colour = imageOf(px(CV_8UC3, 1)), two = imageOf(px(CV_8UC2, 1));
    EXPECT_EQ(ops.Difference(wide, high, &out), 11000030);
    EXPECT_EQ(ops.Difference(b, empty, &out), 11000001);
    EXPECT_EQ(ops.Difference(b, deep, &out), 11000016);
    EXPECT_EQ(ops.Difference(b, colour, &out), 11000018);
    EXPECT_EQ(ops.Difference(two, two, &out), 11000006);
    KivImage big1 = imageOf(randomMat(300, 301, CV_16UC3, 1)), big2 = imageOf(randomMat(300, 301, CV_16UC3, 2));
    ASSERT_EQ(ops.Difference(big1, big2, &out), 0);
    cv::Mat expected;
    cv::absdiff(big1.Mat(), big2.Mat(), expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
}

TEST(CreateConst, ColoursSizesAndRanges)
{
    KivImageOperation ops;
    KivImage out;
    KivColorRGBA c{10, 20, 30, 40};
    ASSERT_EQ(ops.CreateConst(&out, 2, 3, KIV_IMAGE_8U, 3, c), 0);
    EXPECT_EQ(out.Height(), 2);
    EXPECT_EQ(out.Width(), 3);
    EXPECT_EQ(out.Mat().at<cv::Vec3b>(1, 2), cv::Vec3b(30, 20, 10));
    ASSERT_EQ(ops.CreateConst(&out, 2, 3, KIV_IMAGE_8U, 1, c), 0);
    EXPECT_EQ(out.Mat().at<uchar>(1, 2), 10);
    // Alpha keeps the last place while the other three parts are stored in reverse.
    ASSERT_EQ(ops.CreateConst(&out, 1, 1, KIV_IMAGE_16U, 4, KivColorRGBA{1, 2, 3, 65535}), 0);
    EXPECT_EQ(out.Mat().at<cv::Vec4w>(0, 0), cv::Vec4w(3, 2, 1, 65535));
    // Alpha is checked for three channels although it is not stored there; with one channel, as in
    // the next call, only red counts.
    EXPECT_EQ(ops.CreateConst(&out, 2, 3, KIV_IMAGE_8U, 3, KivColorRGBA{1, 1, 1, 256}), 11200005);
    EXPECT_EQ(ops.CreateConst(&out, 2, 3, KIV_IMAGE_8U, 1, KivColorRGBA{1, 1, 1, 256}), 0);
    // Signed 8-bit samples run from -128 to 127, so -128 is accepted and its neighbour -129 is
    // refused, as is 128.
    EXPECT_EQ(ops.CreateConst(&out, 1, 1, KIV_IMAGE_8S, 1, KivColorRGBA{-128, 0, 0, 0}), 0);
    EXPECT_EQ(ops.CreateConst(&out, 1, 1, KIV_IMAGE_8S, 1, KivColorRGBA{-129, 0, 0, 0}), 11200005);
    EXPECT_EQ(ops.CreateConst(&out, 1, 1, KIV_IMAGE_8S, 1, KivColorRGBA{128, 0, 0, 0}), 11200005);
    // The lowest int is refused even for 32-bit signed samples, so the accepted range starts above
    // it.
    EXPECT_EQ(ops.CreateConst(&out, 1, 1, KIV_IMAGE_32S, 3, KivColorRGBA{0, 0, 0, INT_MIN}), 11200005);
    EXPECT_EQ(ops.CreateConst(&out, 0, 1, KIV_IMAGE_8U, 1, c), 11200001);
    EXPECT_EQ(ops.CreateConst(&out, 1, 0, KIV_IMAGE_8U, 1, c), 11200002);
    EXPECT_EQ(ops.CreateConst(&out, 1, 1, KIV_IMAGE_32F, 1, c), 11200003);
    EXPECT_EQ(ops.CreateConst(&out, 1, 1, static_cast<KivImageType>(7), 1, c), 11200003);
    EXPECT_EQ(ops.CreateConst(&out, 1, 1, static_cast<KivImageType>(-1), 1, c), 11200003);
    EXPECT_EQ(ops.CreateConst(&out, 1, 1, KIV_IMAGE_8U, 2, c), 11200004);
}

} // namespace
