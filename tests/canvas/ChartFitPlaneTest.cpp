// Height profile of one image row for the fit-plane chart.
#include "FitPlaneSampler.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace {

constexpr double invalid = FitPlaneSampler::invalidMarker;

// A 16-bit range image whose sample at (row, column) is row * 1000 +
// column, with missing samples on the diagonal.
KivRangeImage rangeImage(int width, int height)
{
    KivRangeImage image;
    image.Mat() = cv::Mat(height, width, CV_16UC1);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            image.Mat().at<quint16>(r, c) = r == c ? 0 : static_cast<quint16>(r * 1000 + c);
    image.SetInfo(0.5, 10.0, 1.0, 0.0, 1.0, 0.0);
    return image;
}

double height(int row, int column)
{
    return (row * 1000 + column - 10.0) * 0.5;
}

// Column read by sample i of n along a row of the given width.
int sampleColumn(int i, int n, int width)
{
    return std::max(0, static_cast<int>(std::floor(i * (double(width) / (n - 1)) - 1.0)));
}

} // namespace

TEST(ChartFitPlaneTest, SamplesTheRowAcrossTheWholeWidth)
{
    const KivRangeImage wide = rangeImage(1000, 10);
    // The middle row y 5 reads row 4.
    QVector<double> values = FitPlaneSampler::sampleRow(wide, 5.0, 300);
    ASSERT_EQ(values.size(), 300);
    EXPECT_EQ(values.first(), height(4, 0));
    EXPECT_EQ(values.last(), height(4, 999));

    const KivRangeImage narrow = rangeImage(120, 10);
    values = FitPlaneSampler::sampleRow(narrow, 5.0, 300);
    ASSERT_EQ(values.size(), 120);
    EXPECT_EQ(values.first(), height(4, 0));
    EXPECT_EQ(values.last(), height(4, 119));
    for (int i = 0; i < 120; ++i) {
        const int c = sampleColumn(i, 120, 120);
        EXPECT_EQ(values[i], c == 4 ? invalid : height(4, c)) << i;
    }
}

// The row line dragged over the image and beyond it: missing samples and
// rows outside the image are invalid, never a height of 0.
TEST(ChartFitPlaneTest, DraggedRowMarksMissingAndOutsideSamplesInvalid)
{
    const KivRangeImage image = rangeImage(40, 30);
    const struct {
        double rowY;
        int row; // -1: outside the image
    } drags[] = {{0.0, 0}, {1.0, 0}, {8.5, 7}, {30.0, 29}, {31.0, -1}, {250.0, -1}};
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.rowY);
        const QVector<double> values = FitPlaneSampler::sampleRow(image, drag.rowY, 300);
        ASSERT_EQ(values.size(), 40);
        for (int i = 0; i < 40; ++i) {
            const int c = sampleColumn(i, 40, 40);
            const bool missing = drag.row < 0 || drag.row == c;
            EXPECT_EQ(values[i], missing ? invalid : height(drag.row, c)) << i;
        }
    }
}

TEST(ChartFitPlaneTest, SmallImagesAndSampleCounts)
{
    EXPECT_TRUE(FitPlaneSampler::sampleRow(KivRangeImage(), 0.0, 300).isEmpty());
    const KivRangeImage one = rangeImage(1, 1);
    const QVector<double> single = FitPlaneSampler::sampleRow(one, 0.0, 300);
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0], invalid);
    const QVector<double> few = FitPlaneSampler::sampleRow(rangeImage(100, 3), 1.0, 5);
    ASSERT_EQ(few.size(), 5);
    EXPECT_EQ(few[0], invalid);
    EXPECT_EQ(few[4], height(0, 99));
    EXPECT_TRUE(FitPlaneSampler::sampleRow(rangeImage(10, 3), 1.0, 0).isEmpty());
}
