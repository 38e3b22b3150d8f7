/*
 * Checks the conversion of an image to 8 bits per channel. Sixteen-bit samples are scaled down so
 * that the full range fits, while float samples are rounded and clamped without scaling. The
 * result goes to a matrix the caller names, which may be the source itself, and refused arguments
 * leave it untouched.
 */
#include "IKivROIPara.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

TEST(IKivROIPara, SixteenBitSourceBecomesEightBitInPlace)
{
    // The divisor is 65535 / 255 = 257, with rounding: 385 / 257 = 1.498 gives 1, 386 / 257 =
    // 1.502 gives 2, and 32896 / 257 is exactly 128.
    cv::Mat source = (cv::Mat_<unsigned short>(1, 6) << 0, 128, 385, 386, 32896, 65535);
    // This copies the header and shares the pixels, so the conversion has to write its result into
    // new memory.
    const cv::Mat before = source;
    ASSERT_TRUE(IKivROIPara().ImageDataCovert(source, &source, IKivROIPara::ToEightBit));
    ASSERT_EQ(source.type(), CV_8UC1);
    const unsigned char expected[] = {0, 0, 1, 2, 128, 255};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(source.at<unsigned char>(0, i), expected[i]) << i;
    // A header that shared the old pixels still sees them.
    EXPECT_EQ(before.type(), CV_16UC1);
    EXPECT_EQ(before.at<unsigned short>(0, 5), 65535);
}

TEST(IKivROIPara, OtherDepthsSaturateAndChannelsStay)
{
    IKivROIPara para;
    cv::Mat floats = (cv::Mat_<float>(1, 4) << -3.0f, 1.4f, 200.6f, 1000.0f);
    cv::Mat out;
    ASSERT_TRUE(para.ImageDataCovert(floats, &out, 0));
    EXPECT_EQ(out.type(), CV_8UC1);
    EXPECT_EQ(out.at<unsigned char>(0, 0), 0);
    EXPECT_EQ(out.at<unsigned char>(0, 1), 1);
    EXPECT_EQ(out.at<unsigned char>(0, 2), 201);
    EXPECT_EQ(out.at<unsigned char>(0, 3), 255);

    // The same divisor applies to each channel: 257 becomes 1, 514 becomes 2.
    cv::Mat colour(2, 2, CV_16UC3, cv::Scalar(257, 514, 65535));
    ASSERT_TRUE(para.ImageDataCovert(colour, &out, 0));
    EXPECT_EQ(out.type(), CV_8UC3);
    EXPECT_EQ(out.at<cv::Vec3b>(1, 1), cv::Vec3b(1, 2, 255));

    cv::Mat bytes(1, 1, CV_8UC1, cv::Scalar(42));
    ASSERT_TRUE(para.ImageDataCovert(bytes, &out, 0));
    EXPECT_EQ(out.at<unsigned char>(0, 0), 42);
}

TEST(IKivROIPara, RefusesBadArguments)
{
    IKivROIPara para;
    cv::Mat source(2, 2, CV_16UC1, cv::Scalar(1000));
    // The 9 is a mark that any write by a refused call would replace.
    cv::Mat out(1, 1, CV_8UC1, cv::Scalar(9));
    cv::Mat empty;
    EXPECT_FALSE(para.ImageDataCovert(source, nullptr, 0));
    EXPECT_FALSE(para.ImageDataCovert(source, &out, 1));
    EXPECT_FALSE(para.ImageDataCovert(source, &out, -1));
    EXPECT_FALSE(para.ImageDataCovert(empty, &out, 0));
    EXPECT_EQ(out.at<unsigned char>(0, 0), 9);
    EXPECT_EQ(source.type(), CV_16UC1);
}
