/*
 * Tests the ways an image is made from foreign memory, and the split of one image into several by
 * rows. ImageConvert lays an image over the caller's buffer without copying, whereas
 * ImageConvertBITMAP copies the pixels and deletes the bitmap, also when it refuses the other
 * arguments. ImageRowSeparate deals the rows out in turn to an array of images. Tables of bad
 * arguments pin the return codes, and an output filled beforehand shows that a refused call leaves
 * it alone.
 */
#include "ImageOpsTestUtil.h"
#include "KivBitmap.h"
#include "KivImageOperation.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

using namespace imgtest;
using KIVNS::KivImageOperation;

TEST(ImageConvert, ChecksInOrder)
{
    KivImageOperation op;
    std::vector<unsigned char> buffer(4096);
    struct Case {
        void* buffer;
        int rows, cols, type, channels, step;
        long expected;
    };
    // Type 7 with 2 channels is wrong in two ways and returns the channel code 11200005, so
    // channels are checked before the type, which gives 11200004 with one channel. For type 2 and
    // three columns a step of 5 is refused and 6 accepted, because the row needs 3 * 2 bytes; a
    // step of 0 means rows without padding.
    const Case cases[] = {
        {nullptr, 2, 3, 0, 1, 0, 11200001},      {buffer.data(), 0, 3, 0, 1, 0, 11200002},
        {buffer.data(), 2, 0, 0, 1, 0, 11200003}, {buffer.data(), 2, 3, 7, 2, 0, 11200005},
        {buffer.data(), 2, 3, 0, 5, 0, 11200005}, {buffer.data(), 2, 3, 7, 1, 0, 11200004},
        {buffer.data(), 2, 3, -1, 1, 0, 11200004}, {buffer.data(), 2, 3, 0, 1, -1, 11200006},
        {buffer.data(), 2, 3, 2, 1, 5, 11200006}, {buffer.data(), 2, 3, 6, 4, 0, 0},
        {buffer.data(), 2, 3, 2, 1, 6, 0},
    };
    for (const Case& c : cases) {
        // The accepted cases give an image 3 wide, so a width of 1 after a refusal shows that this
        // output was not replaced.
        KivImage out = imageOf(cv::Mat(1, 1, CV_8UC1, cv::Scalar(7)));
        EXPECT_EQ(op.ImageConvert(c.buffer, &out, c.rows, c.cols, static_cast<KivImageType>(c.type), c.channels,
                                  c.step),
                  c.expected)
            << c.type << " " << c.channels << " " << c.step;
        if (c.expected != 0) {
            EXPECT_EQ(out.Width(), 1);
        }
    }
}

TEST(ImageConvert, LaysTheImageOverTheBuffer)
{
    KivImageOperation op;
    std::vector<std::uint16_t> buffer(6);
    std::iota(buffer.begin(), buffer.end(), 100);
    KivImage out;
    ASSERT_EQ(op.ImageConvert(buffer.data(), &out, 2, 3, KIV_IMAGE_16U, 1, 0), 0);
    ASSERT_EQ(out.Mat().type(), CV_16UC1);
    // The buffer holds 100 to 105 and a row has 3 samples, so row 1 starts at the fourth one, 103.
    EXPECT_EQ(out.Mat().at<std::uint16_t>(1, 0), 103);
    // Writing to the buffer after the call shows up in the image because the two share memory. The
    // buffer therefore has to outlive the image; here it is declared first and destroyed last.
    buffer[5] = 9;
    EXPECT_EQ(out.Mat().at<std::uint16_t>(1, 2), 9);
    EXPECT_EQ(static_cast<const void*>(out.ImageData()), static_cast<const void*>(buffer.data()));
}

TEST(ImageConvert, PaddedRowsFollowTheStep)
{
    KivImageOperation op;
    // Rows of 6 bytes, 10 bytes apart.
    std::vector<std::uint8_t> bytes(20, 0xEE);
    // Bytes 6 to 9 keep the filler 0xEE. If the step were ignored, row 1 would be read from byte 6
    // and begin with 0xEEEE instead of 4.
    const std::uint16_t row0[3] = {1, 2, 3};
    const std::uint16_t row1[3] = {4, 5, 6};
    std::memcpy(bytes.data(), row0, 6);
    std::memcpy(bytes.data() + 10, row1, 6);
    KivImage out;
    ASSERT_EQ(op.ImageConvert(bytes.data(), &out, 2, 3, KIV_IMAGE_16U, 1, 10), 0);
    EXPECT_EQ(out.Mat().at<std::uint16_t>(0, 2), 3);
    EXPECT_EQ(out.Mat().at<std::uint16_t>(1, 0), 4);
    EXPECT_EQ(out.Mat().at<std::uint16_t>(1, 2), 6);
}

namespace {

// A 24-bit bitmap of 4 x 3 pixels whose rows are padded to 12 bytes; pixel
// (row j, column i) holds bytes (10j + i, 100 + j, 200 + i).
long makeColourBitmap()
{
    // Three pixels of 3 bytes fill 9 of the 12 bytes in a row, and the last 3 stay 0. Each byte
    // encodes its row or column, so a flipped, shifted or swapped pixel shows in the value.
    std::vector<unsigned char> pixels(3 * 12, 0);
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            pixels[size_t(j * 12 + i * 3)] = static_cast<unsigned char>(10 * j + i);
            pixels[size_t(j * 12 + i * 3 + 1)] = static_cast<unsigned char>(100 + j);
            pixels[size_t(j * 12 + i * 3 + 2)] = static_cast<unsigned char>(200 + i);
        }
    }
    return KIVNS::KivCreateBitmap(3, 3, 24, 12, pixels.data());
}

// Tells whether the bitmap behind a handle still exists, by whether its information can be read;
// the information itself is thrown away.
bool alive(long handle)
{
    KIVNS::KivBitmapInfo info;
    return KIVNS::KivGetBitmapInfo(handle, &info);
}

} // namespace

TEST(ImageConvertBITMAP, CopiesRowsInEitherOrderAndDeletesTheBitmap)
{
    KivImageOperation op;
    KivImage out;
    long handle = makeColourBitmap();
    {
        // The block ends the capture before the later conversions, so only the records of this one
        // call are compared.
        LogCapture capture;
        ASSERT_EQ(op.ImageConvertBITMAP(&out, handle, 3, 3, 8, 3, 0), 0);
        EXPECT_EQ(capture.records(),
                  (std::vector<std::string>{"start ImageConvertBITMAPfun", "end ImageConvertBITMAPfun"}));
    }
    EXPECT_FALSE(alive(handle));
    ASSERT_EQ(out.Mat().type(), CV_8UC3);
    // Bottom-up: the last bitmap row is the top image row.
    EXPECT_EQ(out.Mat().at<cv::Vec3b>(0, 1), cv::Vec3b(21, 102, 201));
    EXPECT_EQ(out.Mat().at<cv::Vec3b>(2, 2), cv::Vec3b(2, 100, 202));

    // The handle survives a trip through 32 bits of a wider value.
    handle = makeColourBitmap();
    // Order 1 keeps the first bitmap row on top, so pixel (0, 1) now comes from j = 0 and reads
    // (1, 100, 201), where order 0 gave (21, 102, 201). The shift needs a 64-bit long.
    ASSERT_EQ(op.ImageConvertBITMAP(&out, handle + (1L << 32), 3, 3, 8, 3, 1), 0);
    EXPECT_FALSE(alive(handle));
    EXPECT_EQ(out.Mat().at<cv::Vec3b>(0, 1), cv::Vec3b(1, 100, 201));

    std::vector<unsigned char> grey(4 * 2);
    std::iota(grey.begin(), grey.end(), 1);
    // Rows of 3 pixels are padded to 4 bytes, so row 1 starts at the fifth byte and its third
    // pixel is 7. Reading the rows as if they were packed would give 6.
    handle = KIVNS::KivCreateBitmap(3, 2, 8, 4, grey.data());
    ASSERT_EQ(op.ImageConvertBITMAP(&out, handle, 2, 3, 8, 1, 1), 0);
    EXPECT_EQ(out.Mat().at<unsigned char>(1, 2), 7);
}

TEST(ImageConvertBITMAP, RefusalsStillDeleteTheBitmap)
{
    KivImageOperation op;
    struct Case {
        int kind; // 0 colour 3x3 24-bit, 1 one-bit 3x3, 2 without pixel memory, 3 32-bit 3x3
        int rows, cols, bits, channels, order;
        long expected;
    };
    // The size has to match the bitmap, and a negative row count is refused too. A 24-bit bitmap
    // goes only with 3 of the channel counts 1 to 4 tried here, and a 32-bit one is accepted with
    // 4. The order has to be 0 or 1: 2 and -1 are refused. A bitmap without pixel memory gets the
    // same code as a missing one.
    const Case cases[] = {
        {0, 4, 3, 8, 3, 0, 11200002},  {0, -3, 3, 8, 3, 0, 11200002}, {0, 3, 2, 8, 3, 0, 11200003},
        {0, 3, 3, 16, 3, 0, 11200004}, {0, 3, 3, 8, 2, 0, 11200005},  {0, 3, 3, 8, 3, 2, 11200006},
        {0, 3, 3, 8, 3, -1, 11200006}, {0, 3, 3, 8, 4, 0, 11200005},  {0, 3, 3, 8, 1, 0, 11200005},
        {1, 3, 3, 8, 1, 0, 11200005},  {2, 3, 3, 8, 4, 0, 11200001},  {3, 3, 3, 8, 4, 1, 0},
    };
    for (const Case& c : cases) {
        long handle = 0;
        switch (c.kind) {
        case 0:
            handle = makeColourBitmap();
            break;
        case 1:
            handle = KIVNS::KivCreateBitmap(3, 3, 1, 0, nullptr);
            break;
        case 2:
            handle = KIVNS::KivCreateDeviceBitmap(3, 3, 32);
            break;
        default:
            handle = KIVNS::KivCreateBitmap(3, 3, 32, 0, nullptr);
            break;
        }
        ASSERT_NE(handle, 0);
        KivImage out = imageOf(cv::Mat(1, 1, CV_8UC1, cv::Scalar(7)));
        EXPECT_EQ(op.ImageConvertBITMAP(&out, handle, c.rows, c.cols, c.bits, c.channels, c.order), c.expected)
            << c.kind << " " << c.rows << " " << c.cols << " " << c.bits << " " << c.channels << " " << c.order;
        // Checked after success and refusal alike: the call takes over the handle, so a caller
        // must not use or delete it afterwards.
        EXPECT_FALSE(alive(handle));
        if (c.expected != 0) {
            EXPECT_EQ(out.Width(), 1);
        }
    }
    KivImage out;
    EXPECT_EQ(op.ImageConvertBITMAP(&out, 0, 3, 3, 8, 3, 0), 11200001);
    // A handle that was already deleted is answered like handle 0, with a code.
    const long gone = makeColourBitmap();
    KIVNS::KivDeleteBitmap(gone);
    EXPECT_EQ(op.ImageConvertBITMAP(&out, gone, 3, 3, 8, 3, 0), 11200001);
}

TEST(ImageRowSeparate, TakesEveryNthRow)
{
    KivImageOperation op;
    struct Case {
        int rows, n;
        std::vector<std::vector<int>> expected;
    };
    // Row r goes to image r % n at position r / n. With 11 rows and n = 3, row 10 becomes row 3 of
    // image 1. When the rows do not divide evenly, the first images are one row taller.
    const Case cases[] = {
        {10, 3, {{0, 3, 6, 9}, {1, 4, 7}, {2, 5, 8}}},
        {11, 3, {{0, 3, 6, 9}, {1, 4, 7, 10}, {2, 5, 8}}},
        {4, 4, {{0}, {1}, {2}, {3}}},
        {2, 2, {{0}, {1}}},
    };
    for (const Case& c : cases) {
        cv::Mat m(c.rows, 7, CV_8UC1);
        for (int r = 0; r < c.rows; ++r)
            m.row(r).setTo(r * 10 + 1);
        KivImage src = imageOf(m);
        KivImageArray out;
        // The array starts with one image in it, so a length of exactly n shows that the old
        // content is replaced and not added to.
        out.Append(imageOf(cv::Mat(1, 1, CV_8UC1)));
        ASSERT_EQ(op.ImageRowSeparate(src, &out, c.n), 0);
        ASSERT_EQ(out.Length(), c.n);
        for (int k = 0; k < c.n; ++k) {
            const std::vector<int>& rows = c.expected[size_t(k)];
            ASSERT_EQ(out[k].Height(), static_cast<int>(rows.size()));
            ASSERT_EQ(out[k].Width(), 7);
            // Reads the last column, so a copy that stopped short of the row's width would show.
            for (size_t i = 0; i < rows.size(); ++i)
                EXPECT_EQ(out[k].Mat().at<unsigned char>(int(i), 6), rows[i] * 10 + 1) << k << " " << i;
        }
    }
}

TEST(ImageRowSeparate, ChecksInOrderAndLeavesOutAlone)
{
    KivImageOperation op;
    KivImage grey = imageOf(cv::Mat::zeros(10, 4, CV_8UC1));
    KivImage oneRow = imageOf(cv::Mat::zeros(1, 4, CV_8UC1));
    KivImage deep = imageOf(cv::Mat::zeros(10, 4, CV_16UC1));
    KivImage colour = imageOf(cv::Mat::zeros(10, 4, CV_8UC3));
    KivImage empty;
    struct Case {
        KivImage* src;
        int n;
        long expected;
    };
    // The one-row image is also too short for n = 2, yet it returns the image code 11000001 and
    // not 11200001, so the image is checked before the count. The count has to lie between 2 and
    // the number of rows: 1, 11 and -3 are refused for 10 rows.
    for (const Case& c : {Case{&empty, 2, 11000001}, Case{&deep, 2, 11000009}, Case{&oneRow, 2, 11000001},
                          Case{&colour, 2, 11000005}, Case{&grey, 1, 11200001}, Case{&grey, 11, 11200001},
                          Case{&grey, -3, 11200001}}) {
        KivImageArray out;
        out.Append(grey);
        EXPECT_EQ(op.ImageRowSeparate(*c.src, &out, c.n), c.expected) << c.n;
        EXPECT_EQ(out.Length(), 1);
    }
}
