/*
 * Checks copying, adding a border, reading and writing single samples, filling regions and
 * changing the sample depth, all by direct calls to KivImageOperation. The returned code and the
 * output are compared with hand-worked values or with what OpenCV gives; zero means success, and
 * other codes tell which check refused the call. Refusals are mostly listed in tables of cases,
 * with the output set beforehand so that a stray write would show. Colour pixels are stored blue
 * first, so colours given as red, green, blue appear reversed in the expectations.
 */
#include "ImageOpsTestUtil.h"
#include "KivImageOperation.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace imgtest;
using KIVNS::KivImageOperation;

namespace {

KivColorRGBA rgba(int r, int g, int b, int a)
{
    KivColorRGBA c;
    c.r = r;
    c.g = g;
    c.b = b;
    c.a = a;
    return c;
}

} // namespace

TEST(Copy, CopiesIntoAnIndependentImage)
{
    KivImageOperation op;
    KivImage src = imageOf(randomMat(7, 9, CV_16UC3, 3));
    KivImage shared = src; // shares the source's pixels
    ASSERT_EQ(op.Copy(src, &shared), 0);
    EXPECT_TRUE(sameMat(shared.Mat(), src.Mat()));
    // Zeroing the source must not reach the copy: NORM_INF is the largest absolute sample, which
    // would drop to 0 if both still shared one buffer.
    src.Mat().setTo(0);
    EXPECT_GT(cv::norm(shared.Mat(), cv::NORM_INF), 0.0);

    // A destination of the right size and type is written in place.
    KivImage dst = filledImage(7, 9, CV_16UC3, 1);
    // The source is all zeros by now and dst is filled with 1, so equal pixels prove that the copy
    // ran, and the unchanged address that no new buffer was made.
    const uchar* before = dst.Mat().data;
    ASSERT_EQ(op.Copy(src, &dst), 0);
    EXPECT_EQ(dst.Mat().data, before);
    EXPECT_TRUE(sameMat(dst.Mat(), src.Mat()));

    KivImage empty;
    EXPECT_EQ(op.Copy(empty, &dst), 11000001);
    EXPECT_EQ(op.Copy(src, &src), 0);
}

TEST(AddBorder, ChecksInOrder)
{
    KivImageOperation op;
    KivImage grey = filledImage(4, 5, CV_8UC1, 9);
    KivImage colour16 = filledImage(4, 5, CV_16UC3, 9);
    KivImage floating = filledImage(4, 5, CV_32FC1, 9);
    KivImage empty;
    struct Case {
        KivImage* src;
        int left, top, right, bottom;
        KivColorRGBA colour;
        long expected;
    };
    // Colour limits follow the depth: 256 is refused at 8 bits, 65535 accepted at 16. An alpha of
    // -1 is refused although the image has three channels and cannot store it. Borders of 0 on all
    // sides are accepted, as the case with red 255 shows.
    const Case cases[] = {
        {&empty, 1, 1, 1, 1, rgba(0, 0, 0, 0), 11000001},
        {&floating, 1, 1, 1, 1, rgba(0, 0, 0, 0), 11000009},
        {&grey, -1, 0, 0, 0, rgba(0, 0, 0, 0), 11200001},
        {&grey, 0, -1, 0, 0, rgba(0, 0, 0, 0), 11200002},
        {&grey, 0, 0, -1, 0, rgba(0, 0, 0, 0), 11200003},
        {&grey, 0, 0, 0, -1, rgba(0, 0, 0, 0), 11200004},
        {&grey, 0, 0, 0, 0, rgba(256, 0, 0, 0), 11200005},
        {&grey, 0, 0, 0, 0, rgba(-1, 0, 0, 0), 11200005},
        {&grey, 0, 0, 0, 0, rgba(255, 999, -4, 70000), 0}, // one channel: only red counts
        {&colour16, 0, 0, 0, 0, rgba(65535, 65536, 0, 0), 11200005},
        {&colour16, 0, 0, 0, 0, rgba(0, 0, 0, -1), 11200005},
        {&colour16, 1, 2, 3, 4, rgba(65535, 1, 2, 65535), 0},
    };
    for (const Case& c : cases) {
        KivImage out = filledImage(1, 1, CV_8UC1, 77);
        EXPECT_EQ(op.AddBorder(*c.src, &out, c.left, c.top, c.right, c.bottom, c.colour), c.expected)
            << c.left << c.top << c.right << c.bottom;
        if (c.expected != 0) {
            EXPECT_EQ(out.Width(), 1);
        }
    }
}

TEST(AddBorder, GrowsOnTheNamedSidesWithTheColour)
{
    KivImageOperation op;
    KivImage src = filledImage(3, 4, CV_8UC3, 7);
    KivImage out;
    // The sides are passed as left, top, right, bottom: width 4 + 2 + 0 = 6, height 3 + 0 + 5 = 8.
    // The source then lies in columns 2 to 5 and rows 0 to 2.
    ASSERT_EQ(op.AddBorder(src, &out, 2, 0, 0, 5, rgba(10, 20, 30, 40)), 0);
    ASSERT_EQ(out.Width(), 6);
    ASSERT_EQ(out.Height(), 8);
    EXPECT_EQ(out.Mat().at<cv::Vec3b>(0, 0), cv::Vec3b(30, 20, 10));
    EXPECT_EQ(out.Mat().at<cv::Vec3b>(7, 5), cv::Vec3b(30, 20, 10));
    EXPECT_EQ(out.Mat().at<cv::Vec3b>(0, 2), cv::Vec3b(7, 7, 7));
    EXPECT_EQ(out.Mat().at<cv::Vec3b>(2, 5), cv::Vec3b(7, 7, 7));
    EXPECT_EQ(out.Mat().at<cv::Vec3b>(3, 5), cv::Vec3b(30, 20, 10));

    KivImage grey = filledImage(2, 2, CV_16UC1, 1);
    ASSERT_EQ(op.AddBorder(grey, &out, 1, 1, 1, 1, rgba(60000, 0, 0, 0)), 0);
    EXPECT_EQ(out.Mat().at<unsigned short>(0, 0), 60000);
    EXPECT_EQ(out.Mat().at<unsigned short>(1, 1), 1);
}

TEST(GetPixelValue, ChecksInOrder)
{
    KivImageOperation op;
    KivImage grey = filledImage(3, 4, CV_8UC1, 9);
    KivImage twoChannels = filledImage(3, 4, CV_8UC2, 9);
    KivImage signedImage = filledImage(3, 4, CV_8SC1, 9);
    KivImage empty;
    double v = -5.0;
    struct Case {
        KivImage* src;
        int row, column, sample;
        double* value;
        long expected;
    };
    // Rows and columns count from 0 but samples from 1, so row 3 of 3 and sample 0 are both just
    // out of range. The signed and two-channel images come with valid positions, so their codes
    // are due to the image format.
    const Case cases[] = {
        {&empty, 0, 0, 1, &v, 11000001},      {&grey, 3, 0, 1, &v, 11200001},
        {&grey, -1, 0, 1, &v, 11200001},      {&grey, 0, 4, 1, &v, 11200002},
        {&grey, 0, -1, 1, &v, 11200002},      {&grey, 0, 0, 0, &v, 11200003},
        {&grey, 0, 0, 2, &v, 11200003},       {&grey, 0, 0, 1, nullptr, 11200004},
        {&signedImage, 0, 0, 1, &v, 11000009}, {&twoChannels, 0, 0, 2, &v, 11000006},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(op.GetPixelValue(*c.src, c.row, c.column, c.sample, c.value), c.expected)
            << c.row << " " << c.column << " " << c.sample;
        EXPECT_EQ(v, -5.0);
    }
}

TEST(GetPixelValue, ReadsTheSampleInStorageOrder)
{
    KivImageOperation op;
    cv::Mat m(2, 3, CV_16UC4);
    // The index runs past row 0 into row 1, which works because a freshly allocated Mat has no
    // gaps between rows: 2 x 3 x 4 = 24 samples in one block.
    for (int i = 0; i < 24; ++i)
        m.ptr<unsigned short>(0)[i] = static_cast<unsigned short>(1000 + i);
    KivImage src = imageOf(m);
    double v = 0;
    // Column 1 skips 4 samples and sample 4 adds 3, giving index 7. In the next read row 1 skips
    // 12 and column 2 skips 8, giving index 20.
    ASSERT_EQ(op.GetPixelValue(src, 0, 1, 4, &v), 0);
    EXPECT_EQ(v, 1007.0); // the eighth word of row 0
    ASSERT_EQ(op.GetPixelValue(src, 1, 2, 1, &v), 0);
    EXPECT_EQ(v, 1020.0);
    KivImage bgr = filledImage(1, 1, CV_8UC3, 0);
    bgr.Mat().at<cv::Vec3b>(0, 0) = cv::Vec3b(1, 2, 3);
    // Sample 3 is the third one stored, which is red in a colour pixel; SetRegionValue counts its
    // channels the other way round.
    ASSERT_EQ(op.GetPixelValue(bgr, 0, 0, 3, &v), 0);
    EXPECT_EQ(v, 3.0);
}

TEST(SetPixelValue, ChecksInOrderAndLeavesOutAlone)
{
    KivImageOperation op;
    KivImage grey = filledImage(3, 4, CV_8UC1, 9);
    KivImage deep = filledImage(3, 4, CV_16UC1, 9);
    KivImage twoChannels = filledImage(3, 4, CV_8UC2, 9);
    KivImage floating = filledImage(3, 4, CV_32FC1, 9);
    KivImage empty;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        KivImage* src;
        int row, column, sample;
        double value;
        long expected;
    };
    // The limits apply before truncation: 255.5 would become 255, yet it is refused. NaN compares
    // false with both limits, so a check that looked just for too small or too large would let it
    // through.
    const Case cases[] = {
        {&empty, 0, 0, 1, 1, 11000001},       {&floating, 0, 0, 1, 1, 11000009},
        {&grey, 3, 0, 1, 1, 11200001},        {&grey, 0, 4, 1, 1, 11200002},
        {&grey, 0, 0, 0, 1, 11200003},        {&grey, 0, 0, 1, -0.5, 11200004},
        {&grey, 0, 0, 1, 255.5, 11200004},    {&grey, 0, 0, 1, nan, 11200004},
        {&deep, 0, 0, 1, 65535.5, 11200004},  {&twoChannels, 0, 0, 2, 1, 11000006},
    };
    for (const Case& c : cases) {
        KivImage out = filledImage(1, 1, CV_8UC1, 77);
        EXPECT_EQ(op.SetPixelValue(*c.src, &out, c.row, c.column, c.sample, c.value), c.expected) << c.value;
        EXPECT_EQ(out.Width(), 1);
    }
}

TEST(SetPixelValue, TruncatesIntoACopy)
{
    KivImageOperation op;
    KivImage src = filledImage(3, 4, CV_8UC3, 9);
    KivImage out;
    // Truncation gives 254, where rounding would give 255.
    ASSERT_EQ(op.SetPixelValue(src, &out, 2, 1, 3, 254.9), 0);
    EXPECT_EQ(out.Mat().at<cv::Vec3b>(2, 1), cv::Vec3b(9, 9, 254));
    EXPECT_EQ(src.Mat().at<cv::Vec3b>(2, 1), cv::Vec3b(9, 9, 9));
    // Seen as one channel the image has 36 samples, and exactly one may differ from the fill
    // value.
    EXPECT_EQ(cv::countNonZero(out.Mat().reshape(1) != 9), 1);

    KivImage deep = filledImage(2, 2, CV_16UC1, 0);
    ASSERT_EQ(op.SetPixelValue(deep, &deep, 1, 1, 1, 65535.0), 0);
    EXPECT_EQ(deep.Mat().at<unsigned short>(1, 1), 65535);
}

TEST(SetRegionValue, ChecksInOrder)
{
    KivImageOperation op;
    KivImage grey = filledImage(3, 4, CV_8UC1, 9);
    KivImage colour = filledImage(3, 4, CV_8UC3, 9);
    KivImage deep = filledImage(3, 4, CV_16UC1, 9);
    KivImage four = filledImage(3, 4, CV_8UC4, 9);
    KivImage two = filledImage(3, 4, CV_16UC2, 9);
    KivImage floating = filledImage(3, 4, CV_32FC1, 9);
    KivImage empty;
    KivRegionArray none;
    KivRegionArray some;
    KivRegion region(4, 3);
    // A run takes its row and its first and last column, both included, so 0 to 3 covers a whole
    // row of four.
    region.AppendRun(0, 0, 3);
    some.Append(region);
    struct Case {
        KivImage* src;
        KivRegionArray* regions;
        int channel, value;
        long expected;
    };
    // Channels count from 1 to the number the image has, so 2 is refused on grey and 4 on three
    // channels. Images of two or four channels are refused even where the channel asked for
    // exists.
    const Case cases[] = {
        {&empty, &some, 1, 1, 11000001},    {&floating, &some, 1, 1, 11000009}, {&grey, &none, 1, 1, 11200001},
        {&grey, &some, 0, 1, 11200002},     {&grey, &some, 2, 1, 11200002},     {&colour, &some, 4, 1, 11200002},
        {&grey, &some, 1, 256, 11200003},   {&grey, &some, 1, -1, 11200003},    {&deep, &some, 1, 65536, 11200003},
        {&four, &some, 4, 1, 11000006},     {&two, &some, 2, 1, 11000006},      {&deep, &some, 1, 65535, 0},
    };
    for (const Case& c : cases) {
        KivImage out = filledImage(1, 1, CV_8UC1, 77);
        EXPECT_EQ(op.SetRegionValue(*c.src, &out, *c.regions, c.channel, c.value), c.expected)
            << c.channel << " " << c.value;
        if (c.expected != 0) {
            EXPECT_EQ(out.Width(), 1);
        }
    }
}

TEST(SetRegionValue, PaintsTheReversedChannelAndClipsRuns)
{
    KivImageOperation op;
    KivImage src = filledImage(4, 5, CV_8UC3, 1);
    // The region belongs to a larger picture: its runs reach past the image.
    KivRegion region(20, 20);
    // In an image of 4 rows and 5 columns this run shrinks to columns 3 and 4, the next lies
    // wholly below the image and the last is kept. The rows are not in ascending order, so
    // stopping at the first row outside would lose the last run.
    region.AppendRun(1, 3, 12);
    region.AppendRun(10, 0, 4);
    region.AppendRun(2, 0, 1);
    KivRegionArray regions;
    regions.Append(region);
    KivImage out;
    ASSERT_EQ(op.SetRegionValue(src, &out, regions, 1, 200), 0);
    cv::Mat expected = src.Mat().clone();
    for (int c = 3; c < 5; ++c)
        expected.at<cv::Vec3b>(1, c)[2] = 200;
    for (int c = 0; c < 2; ++c)
        expected.at<cv::Vec3b>(2, c)[2] = 200;
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    EXPECT_EQ(cv::countNonZero(src.Mat().reshape(1) != 1), 0);

    // The output is built from the source again: red at (2, 0) is back to 1, not the 200 of the
    // previous call.
    ASSERT_EQ(op.SetRegionValue(src, &out, regions, 3, 50), 0);
    EXPECT_EQ(out.Mat().at<cv::Vec3b>(2, 0), cv::Vec3b(50, 1, 1));
}

TEST(SetRegionValue, ManyRegionsMatchAMaskedFill)
{
    KivImageOperation op;
    const int w = 640;
    const int h = 480;
    KivImage src = imageOf(randomMat(h, w, CV_16UC1, 11));
    KivRegionArray regions;
    cv::Mat mask = cv::Mat::zeros(h, w, CV_8UC1);
    cv::RNG rng(5);
    // Runs may overlap within and between regions, which changes nothing as they all write one
    // value; the mask holds their union.
    for (int k = 0; k < 3; ++k) {
        KivRegion region(w + 50, h + 50);
        for (int i = 0; i < 20000; ++i) {
            const int row = rng.uniform(0, h + 50);
            const int first = rng.uniform(0, w + 50);
            const int last = std::min(w + 49, first + rng.uniform(0, 12));
            region.AppendRun(row, first, last);
            // OpenCV ranges exclude their end, hence the + 1 after clipping: a run from 635 to 645
            // marks columns 635 to 639. Runs starting beyond the image are skipped first, as their
            // range could end before it begins.
            if (row < h && first < w)
                mask.row(row).colRange(first, std::min(last, w - 1) + 1).setTo(255);
        }
        regions.Append(region);
    }
    KivImage out;
    ASSERT_EQ(op.SetRegionValue(src, &out, regions, 1, 4321), 0);
    cv::Mat expected = src.Mat().clone();
    expected.setTo(4321, mask);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
}

TEST(ImageDepthConvert, SaturatesWithoutScaling)
{
    KivImageOperation op;
    cv::Mat m(2, 3, CV_16UC1);
    // 300 tells the methods apart: saturation gives 255, keeping the low byte would give 44, and
    // scaling the full range down would give 1.
    m.at<unsigned short>(0, 0) = 300;
    m.at<unsigned short>(0, 1) = 255;
    m.at<unsigned short>(0, 2) = 0;
    m.row(1).setTo(65535);
    KivImage src = imageOf(m);
    KivImage out;
    ASSERT_EQ(op.ImageDepthConvert(src, &out, KIV_IMAGE_8U), 0);
    ASSERT_EQ(out.Mat().type(), CV_8UC1);
    EXPECT_EQ(out.Mat().at<unsigned char>(0, 0), 255);
    EXPECT_EQ(out.Mat().at<unsigned char>(0, 1), 255);
    EXPECT_EQ(out.Mat().at<unsigned char>(0, 2), 0);

    KivImage colour = imageOf(randomMat(4, 4, CV_8UC3, 2));
    const cv::Mat before = colour.Mat().clone();
    // The samples double in size, so the image needs a new buffer although it is its own output.
    // Converting back restores the original unless the values were scaled.
    ASSERT_EQ(op.ImageDepthConvert(colour, &colour, KIV_IMAGE_16U), 0);
    ASSERT_EQ(colour.Mat().type(), CV_16UC3);
    cv::Mat back;
    colour.Mat().convertTo(back, CV_8U);
    EXPECT_TRUE(sameMat(back, before));

    KivImage signedOut;
    ASSERT_EQ(op.ImageDepthConvert(src, &signedOut, KIV_IMAGE_16S), 0);
    EXPECT_EQ(signedOut.Mat().at<short>(1, 0), 32767);

    KivImage untouched = filledImage(1, 1, CV_8UC1, 7);
    EXPECT_EQ(op.ImageDepthConvert(src, &untouched, static_cast<KivImageType>(7)), 11200001);
    EXPECT_EQ(op.ImageDepthConvert(src, &untouched, static_cast<KivImageType>(-1)), 11200001);
    KivImage empty;
    EXPECT_EQ(op.ImageDepthConvert(empty, &untouched, KIV_IMAGE_8U), 11000001);
    EXPECT_EQ(untouched.Mat().type(), CV_8UC1);
}

TEST(PixelAccess, EndRecordOnlyOnSuccess)
{
    KivImageOperation op;
    KivImage src = filledImage(2, 2, CV_8UC1, 1);
    KivImage out;
    double v = 0;
    LogCapture capture;
    EXPECT_EQ(op.GetPixelValue(src, 0, 0, 1, &v), 0);
    EXPECT_EQ(op.GetPixelValue(src, 5, 0, 1, &v), 11200001);
    EXPECT_EQ(op.Copy(src, &out), 0);
    // The second read asks for row 5 of a two-row image, so its start is logged and no end
    // follows.
    EXPECT_EQ(capture.records(), (std::vector<std::string>{"start GetPixelValue", "end GetPixelValue",
                                                           "start GetPixelValue", "start Copy", "end Copy"}));
    EXPECT_TRUE(capture.tagsAndModulesOk());
}
