/*
 * Turns a run-length region into a one-channel picture and back, and checks that each direction
 * keeps the shape. Most tests start from sampleRegion, and runsOf flattens a region into plain
 * row, first column, last column triples so that two regions can be compared with one assertion.
 * The round trip comes first, followed by caller-chosen values and size, empty sizes, deeper and
 * larger pictures, and refused arguments.
 */
#include "KivRegionConvert.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace KIVNS;

namespace {

// Six columns by four rows, with both ends of a run included: (0, 1, 3) covers columns 1, 2 and 3.
// Row 1 has no run and row 2 has two, so a gap within a row and a blank row are both covered.
KivRegion sampleRegion()
{
    KivRegion region(6, 4);
    region.AppendRun(0, 1, 3);
    region.AppendRun(2, 0, 0);
    region.AppendRun(2, 4, 5);
    region.AppendRun(3, 0, 5);
    return region;
}

std::vector<std::array<int, 3>> runsOf(const KivRegion& region)
{
    std::vector<std::array<int, 3>> runs;
    for (int i = 0; i < region.Length(); ++i)
        runs.push_back({region[i].row, region[i].firstColumn, region[i].lastColumn});
    return runs;
}

} // namespace

TEST(KivRegionConvert, RegionBecomesPictureAndBack)
{
    KivRegion region = sampleRegion();
    KivImage image;
    ASSERT_EQ(KivRegionToBinImage(&image, region), 0);
    ASSERT_EQ(image.Width(), 6);
    ASSERT_EQ(image.Height(), 4);
    ASSERT_EQ(image.Mat().type(), CV_8UC1);
    const unsigned char expected[4][6] = {
        {0, 255, 255, 255, 0, 0}, {0, 0, 0, 0, 0, 0}, {255, 0, 0, 0, 255, 255}, {255, 255, 255, 255, 255, 255}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(image.Mat().at<unsigned char>(r, c), expected[r][c]) << r << "," << c;
    }
    KivRegion back;
    ASSERT_EQ(KivBinImageToRegion(image, &back), 0);
    EXPECT_EQ(back.Width(), 6);
    EXPECT_EQ(back.Height(), 4);
    EXPECT_EQ(runsOf(back), runsOf(region));
}

TEST(KivRegionConvert, ValuesAndSizeAreTheCallers)
{
    KivRegion region = sampleRegion();
    KivImage image;
    // Foreground 7, background 3, in a picture 4 wide and 3 high. Row 0 keeps columns 1 to 3 and
    // row 2 keeps column 0, while its run 4 to 5 falls outside, which gives the four pixels
    // counted below.
    ASSERT_EQ(KivRegionToImage(&image, region, 7, 3, 4, 3), 0);
    ASSERT_EQ(image.Width(), 4);
    ASSERT_EQ(image.Height(), 3);
    // Runs past the picture are clipped; row 3 lies outside.
    EXPECT_EQ(image.Mat().at<unsigned char>(0, 3), 7);
    EXPECT_EQ(image.Mat().at<unsigned char>(0, 0), 3);
    EXPECT_EQ(image.Mat().at<unsigned char>(2, 0), 7);
    EXPECT_EQ(cv::countNonZero(image.Mat() == 7), 4);
}

TEST(KivRegionConvert, EmptySizesGiveEmptyResults)
{
    KivRegion empty(0, 5);
    // Starts with a real size so that the conversion has to empty a picture already in use.
    KivImage image(3, 3, KIV_IMAGE_8U, 1);
    ASSERT_EQ(KivRegionToBinImage(&image, empty), 0);
    EXPECT_TRUE(image.Mat().empty());

    KivRegion region = sampleRegion();
    ASSERT_EQ(KivImageToRegion(image, &region), 0);
    EXPECT_EQ(region.Width(), 0);
    EXPECT_EQ(region.Length(), 0);
}

TEST(KivRegionConvert, SixteenBitAndLargePictures)
{
    KivImage deep(5, 2, KIV_IMAGE_16U, 1);
    // 300 does not fit in eight bits, and any value other than zero belongs to the region.
    deep.Mat().at<unsigned short>(1, 4) = 300;
    KivRegion region;
    ASSERT_EQ(KivImageToRegion(deep, &region), 0);
    EXPECT_EQ(runsOf(region), (std::vector<std::array<int, 3>>{{1, 4, 4}}));

    // Large enough to be scanned in bands: the runs still come in row order.
    KivImage large(1000, 700, KIV_IMAGE_8U, 1);
    cv::Mat& m = large.Mat();
    for (int r = 0; r < m.rows; r += 3)
        m.row(r).colRange(r % 500, r % 500 + 10).setTo(1);
    ASSERT_EQ(KivImageToRegion(large, &region), 0);
    // Rows 0, 3, up to 699 are marked, 234 in all. Without this check the loop below would pass on
    // a list cut short.
    ASSERT_EQ(region.Length(), (700 + 2) / 3);
    for (int i = 0; i < region.Length(); ++i) {
        EXPECT_EQ(region[i].row, 3 * i);
        EXPECT_EQ(region[i].firstColumn, (3 * i) % 500);
    }
}

TEST(KivRegionConvert, RefusalsLeaveOutputsAlone)
{
    KivRegion region = sampleRegion();
    // Two by two differs from the requested 6 by 4, so a refused call that resized the output
    // would show.
    KivImage image(2, 2, KIV_IMAGE_8U, 1);
    EXPECT_EQ(KivRegionToImage(nullptr, region, 255, 0, 6, 4), kRegionConvertNullOutput);
    EXPECT_EQ(KivRegionToImage(&image, region, 256, 0, 6, 4), kRegionConvertBadValue);
    EXPECT_EQ(KivRegionToImage(&image, region, 255, -1, 6, 4), kRegionConvertBadValue);
    EXPECT_EQ(KivRegionToImage(&image, region, 255, 0, -6, 4), kRegionConvertBadValue);
    EXPECT_EQ(image.Width(), 2);

    KivImage colour(2, 2, KIV_IMAGE_8U, 3);
    KivImage floating(2, 2, KIV_IMAGE_32F, 1);
    EXPECT_EQ(KivImageToRegion(colour, &region), kRegionConvertBadImage);
    EXPECT_EQ(KivImageToRegion(floating, &region), kRegionConvertBadImage);
    EXPECT_EQ(KivImageToRegion(image, nullptr), kRegionConvertNullOutput);
    EXPECT_EQ(region.Length(), 4);
}
