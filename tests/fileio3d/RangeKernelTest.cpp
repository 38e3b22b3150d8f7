/*
 * Checks three kernels that turn raw samples of depths CV_8U to CV_64F into heights, (sample -
 * offset) * scale, and put a mark where a sample is missing. The lowest value of the source depth
 * means missing, and each kernel writes its own mark: transTypeAlgCSV gives -FLT_MAX,
 * transTypeAlgMRI -DBL_MAX and transTypeAlg_TIF infinity. The tests go from single samples with
 * known answers, through a large image and a view into it, to a comparison of whole rows with the
 * plain scalar formula.
 */
#include "RangeKernels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace kiv3dio;

TEST(RangeKernels, HeightsAndMarkersPerDepth)
{
    const float inf = std::numeric_limits<float>::infinity();
    // With offset 2 and scale 0.5 a sample of 10 gives (10 - 2) * 0.5 = 4. Zero is the marker for
    // unsigned depths only: as CV_8S it is an ordinary sample and gives -1. The last case is one
    // above the CV_32S marker and must still be scaled.
    const struct {
        cv::Mat src;
        float csv;
        float tif;
    } cases[] = {
        {cv::Mat(1, 1, CV_8U, cv::Scalar(10)), 4.0f, 4.0f},
        {cv::Mat(1, 1, CV_8U, cv::Scalar(0)), -FLT_MAX, inf},
        {cv::Mat(1, 1, CV_8S, cv::Scalar(0)), -1.0f, -1.0f},
        {cv::Mat(1, 1, CV_8S, cv::Scalar(-128)), -FLT_MAX, inf},
        {cv::Mat(1, 1, CV_16U, cv::Scalar(0)), -FLT_MAX, inf},
        {cv::Mat(1, 1, CV_16S, cv::Scalar(-32768)), -FLT_MAX, inf},
        {cv::Mat(1, 1, CV_32S, cv::Scalar(INT32_MIN)), -FLT_MAX, inf},
        {cv::Mat(1, 1, CV_32F, cv::Scalar(-FLT_MAX)), -FLT_MAX, inf},
        {cv::Mat(1, 1, CV_64F, cv::Scalar(-DBL_MAX)), -FLT_MAX, inf},
        {cv::Mat(1, 1, CV_32S, cv::Scalar(INT32_MIN + 1)), static_cast<float>((INT32_MIN + 1.0 - 2) * 0.5),
         static_cast<float>((INT32_MIN + 1.0 - 2) * 0.5)},
    };
    for (const auto& c : cases) {
        cv::Mat csv, tif;
        ASSERT_TRUE(transTypeAlgCSV(c.src, csv, 2.0, 0.5));
        ASSERT_TRUE(transTypeAlg_TIF(c.src, tif, 2.0, 0.5));
        ASSERT_EQ(csv.type(), CV_32F);
        EXPECT_EQ(csv.at<float>(0, 0), c.csv) << c.src.depth();
        EXPECT_EQ(tif.at<float>(0, 0), c.tif) << c.src.depth();
    }
    // NaN is scaled like any other value.
    cv::Mat nan(1, 1, CV_32F, cv::Scalar(std::nan("")));
    cv::Mat out;
    ASSERT_TRUE(transTypeAlgCSV(nan, out, 0, 1));
    EXPECT_TRUE(std::isnan(out.at<float>(0, 0)));
    // A double keeps its height near a large offset: only the height is
    // rounded to float.
    cv::Mat fine(1, 1, CV_64F, cv::Scalar(16777217.0));
    // 16777217 is 2^24 + 1, which a float cannot hold. Rounding the sample before the subtraction
    // would make it 16777216 and the height 0 instead of 1.
    ASSERT_TRUE(transTypeAlgCSV(fine, out, 16777216.0, 1));
    EXPECT_EQ(out.at<float>(0, 0), 1.0f);
    ASSERT_TRUE(transTypeAlg_TIF(fine, out, 16777216.0, 1));
    EXPECT_EQ(out.at<float>(0, 0), 1.0f);
    // Several channels are refused.
    EXPECT_FALSE(transTypeAlgCSV(cv::Mat(2, 2, CV_8UC3), out, 0, 1));
}

TEST(RangeKernels, LargeImagesMatchRowByRow)
{
    cv::Mat src(300, 257, CV_16U);
    // The range includes 0, so random samples can also be markers, which is why the expected value
    // below tests for 0 first.
    cv::randu(src, 0, 4000);
    cv::Mat csv;
    ASSERT_TRUE(transTypeAlgCSV(src, csv, 100.0, 0.001));
    for (int r = 0; r < src.rows; r += 7)
        for (int c = 0; c < src.cols; ++c) {
            const uint16_t v = src.at<uint16_t>(r, c);
            const float expect = v == 0 ? -FLT_MAX : static_cast<float>((v - 100.0) * 0.001);
            ASSERT_EQ(csv.at<float>(r, c), expect);
        }
    // A view into a larger matrix is read by its rows.
    cv::Mat view = src(cv::Rect(5, 5, 100, 200));
    // The view is 100 columns wide, but its rows still lie 257 samples apart. Reading it as one
    // continuous block would go wrong from the second row on, and the last sample, (199, 99),
    // would show it.
    ASSERT_TRUE(transTypeAlgCSV(view, csv, 0, 1));
    EXPECT_EQ(csv.at<float>(199, 99), view.at<uint16_t>(199, 99) == 0 ? -FLT_MAX : view.at<uint16_t>(199, 99));
}

// Rows long enough for the vector loops, every depth, markers in every
// position of a vector: each kernel gives each sample's own height or mark.
TEST(RangeKernels, EveryDepthMatchesSampleBySample)
{
    // Indexed by the OpenCV depth number, from CV_8U = 0 to CV_64F = 6.
    const double lowest[] = {0, -128, 0, -32768, INT32_MIN, -FLT_MAX, -DBL_MAX};
    // The scale is just off 1/64, so products need rounding and a kernel that computes in another
    // order or precision gives different bits.
    const double offset = 3.25, scale = 0.015625 + 1e-9;
    for (int depth = CV_8U; depth <= CV_64F; ++depth) {
        cv::Mat values(3, 37, CV_64F);
        cv::randu(values, -120.0, 120.0);
        // One marker goes into each column, with the row cycling through 0, 1 and 2. The 37
        // columns are no multiple of 2, 4, 8, 16 or 32, so a remainder after full vectors is
        // covered too.
        for (int i = 0; i < 37; ++i)
            values.at<double>(i % 3, i) = lowest[depth];
        // Column 3 has its marker in row 0, so the NaN in row 2 overwrites none.
        if (depth >= CV_32F)
            values.at<double>(2, 3) = std::numeric_limits<double>::quiet_NaN();
        cv::Mat src;
        values.convertTo(src, depth);
        cv::Mat asDouble;
        // A double holds each value of these depths exactly, so one comparison with the lowest
        // value finds the markers for all of them.
        src.convertTo(asDouble, CV_64F);
        cv::Mat csv, mri, tif;
        ASSERT_TRUE(transTypeAlgCSV(src, csv, offset, scale));
        ASSERT_TRUE(transTypeAlgMRI(src, mri, offset, scale));
        ASSERT_TRUE(transTypeAlg_TIF(src, tif, offset, scale));
        ASSERT_EQ(mri.type(), CV_64F);
        for (int r = 0; r < src.rows; ++r) {
            for (int c = 0; c < src.cols; ++c) {
                const double v = asDouble.at<double>(r, c);
                const bool missing = v == lowest[depth];
                const double h = (v - offset) * scale;
                const float wantCsv = missing ? -FLT_MAX : static_cast<float>(h);
                const double wantMri = missing ? -DBL_MAX : h;
                const float wantTif = missing ? std::numeric_limits<float>::infinity() : static_cast<float>(h);
                const float gotCsv = csv.at<float>(r, c), gotTif = tif.at<float>(r, c);
                const double gotMri = mri.at<double>(r, c);
                // Bits are compared because a NaN never equals itself, so EXPECT_EQ on the values
                // would fail at the NaN sample.
                EXPECT_EQ(std::memcmp(&gotCsv, &wantCsv, 4), 0) << depth << " " << r << " " << c;
                EXPECT_EQ(std::memcmp(&gotMri, &wantMri, 8), 0) << depth << " " << r << " " << c;
                EXPECT_EQ(std::memcmp(&gotTif, &wantTif, 4), 0) << depth << " " << r << " " << c;
            }
        }
    }
}
