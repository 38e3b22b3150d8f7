/*
 * Checks the conversion of images to Qt pictures and back, pixel by pixel, against values worked
 * out independently in the tests. Most tests fill an image, often with seeded noise over many
 * widths, convert it and compare the picture's format, size and scan lines with the source
 * samples. Others call the packing and division routines directly on raw buffers, where a marked
 * byte behind the pixels reveals an overrun. Sixteen-bit samples are expected rounded to nearest
 * for one and three channels, but cut down for four. Refused input must leave the target picture
 * as it was.
 */
#include "DisplayConversion.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The same seed gives the same picture, so a failing width can be repeated. The upper bound of the
// fill is exclusive, hence 65536 and 256 to reach the largest sample; an image without pixels is
// not filled.
KivImage randomImage(int w, int h, KivImageType depth, int channels, unsigned seed)
{
    KivImage image(w, h, depth, channels);
    cv::RNG rng(seed);
    if (w > 0 && h > 0)
        rng.fill(image.Mat(), cv::RNG::UNIFORM, 0, depth == KIV_IMAGE_16U ? 65536 : 256);
    return image;
}

// 65535 / 255 is 257, so full scale maps to 255. For example 128 / 257 = 0.498 gives 0 and 129 /
// 257 = 0.502 gives 1; as 257 is odd, no whole sample falls exactly half way.
int nearestBy257(unsigned v)
{
    return static_cast<int>(std::lround(v / 257.0));
}

// Widths around the vector steps (4, 5, 16 pixels) and odd widths whose
// QImage rows are padded.
const int kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 15, 16, 17, 19, 21, 31, 33, 47, 63, 64, 65, 100, 257};

} // namespace

TEST(DisplayConversionTest, PalettesOfOneChannelPictures)
{
    const QVector<QRgb>& colour = displayPalette(1);
    ASSERT_EQ(colour.size(), 256);
    // The colours run from blue over cyan, green and yellow towards red in steps of 4. From entry
    // 64 blue falls by 4 an entry, so entry 127 has 255 - 4 * 63 = 3 left. The last entry keeps a
    // green of 3 for the same reason and is not pure red.
    EXPECT_EQ(colour[0], qRgb(0, 0, 255));
    EXPECT_EQ(colour[64], qRgb(0, 255, 255));
    EXPECT_EQ(colour[127], qRgb(0, 255, 3));
    EXPECT_EQ(colour[128], qRgb(0, 255, 0));
    EXPECT_EQ(colour[192], qRgb(255, 255, 0));
    EXPECT_EQ(colour[255], qRgb(255, 3, 0));
    // Codings other than 1 are expected to give the grey ramp, a negative one included.
    for (int coding : {0, 2, -7}) {
        ASSERT_EQ(displayPalette(coding).size(), 256);
        EXPECT_EQ(displayPalette(coding)[200], qRgb(200, 200, 200));
        for (QRgb entry : displayPalette(coding))
            EXPECT_EQ(qAlpha(entry), 255);
    }

    KivImage image(3, 1, KIV_IMAGE_8U, 1);
    image.Mat().at<uchar>(0, 2) = 127;
    QImage out;
    toDisplayQImage(&image, 1, &out);
    ASSERT_EQ(out.format(), QImage::Format_Indexed8);
    // The picture stores the sample itself as an index; the colour comes in only through the
    // table, so pixel() below gives palette entry 127.
    EXPECT_EQ(out.colorTable(), colour);
    EXPECT_EQ(out.pixel(2, 0), qRgb(0, 255, 3));
}

TEST(DisplayConversionTest, SixteenBitDivisionRoundsToNearestForEverySample)
{
    std::vector<unsigned short> all(65536);
    for (unsigned v = 0; v < 65536; ++v)
        all[v] = static_cast<unsigned short>(v);
    // Offsets shift the vector steps over the tail.
    for (int offset : {0, 1, 7}) {
        std::vector<unsigned char> out(65536 - offset);
        divideSamplesBy257(all.data() + offset, out.size(), out.data());
        // out[i] belongs to sample i + offset, because the source pointer was moved on: with
        // offset 7, out[0] is the result for sample 7.
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], nearestBy257(static_cast<unsigned>(i + offset))) << i + offset;
    }

    KivImage image(4, 1, KIV_IMAGE_16U, 1);
    // 128 and 129 lie on either side of the first rounding step, so they tell rounding from
    // cutting, which would give 0 for both.
    const unsigned short samples[] = {0, 128, 129, 65535};
    for (int x = 0; x < 4; ++x)
        image.Mat().at<unsigned short>(0, x) = samples[x];
    QImage out;
    toDisplayQImage(&image, 0, &out);
    ASSERT_EQ(out.format(), QImage::Format_Indexed8);
    const uchar* line = out.constScanLine(0);
    EXPECT_EQ(std::vector<int>(line, line + 4), (std::vector<int>{0, 0, 1, 255}));
}

TEST(DisplayConversionTest, OneChannelImagesAcrossWidthsAndPaddedRows)
{
    for (KivImageType depth : {KIV_IMAGE_8U, KIV_IMAGE_16U}) {
        for (int w : kWidths) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " width " << w);
            const KivImage image = randomImage(w, 5, depth, 1, w);
            QImage out;
            toDisplayQImage(&image, 0, &out);
            ASSERT_EQ(out.size(), QSize(w, 5));
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < w; ++x) {
                    const int expected = depth == KIV_IMAGE_8U ? image.Mat().at<uchar>(y, x)
                                                               : nearestBy257(image.Mat().at<unsigned short>(y, x));
                    // Rows are read through constScanLine() because Qt pads them to four bytes: a
                    // row of width 5 takes 8 bytes, so a flat index would drift from the second
                    // row on.
                    ASSERT_EQ(out.constScanLine(y)[x], expected) << x << "," << y;
                }
        }
    }
}

TEST(DisplayConversionTest, ThreeChannelImagesBecomeOpaqueRgb32)
{
    KivImage pixel(1, 1, KIV_IMAGE_8U, 3);
    // The image holds blue, green, red in that order, so 30, the last channel, must come out as
    // red.
    pixel.Mat().at<cv::Vec3b>(0, 0) = cv::Vec3b(10, 20, 30);
    QImage out;
    toDisplayQImage(&pixel, 0, &out);
    ASSERT_EQ(out.format(), QImage::Format_RGB32);
    EXPECT_EQ(out.pixel(0, 0), qRgba(30, 20, 10, 255));

    for (KivImageType depth : {KIV_IMAGE_8U, KIV_IMAGE_16U}) {
        for (int w : kWidths) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " width " << w);
            const KivImage image = randomImage(w, 3, depth, 3, 100 + w);
            // The same picture is handed in again for each width and depth, so a size left over
            // from the previous round would fail the checks below.
            toDisplayQImage(&image, 0, &out);
            ASSERT_EQ(out.format(), QImage::Format_RGB32);
            ASSERT_EQ(out.size(), QSize(w, 3));
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < w; ++x) {
                    int b, g, r;
                    if (depth == KIV_IMAGE_8U) {
                        const cv::Vec3b v = image.Mat().at<cv::Vec3b>(y, x);
                        b = v[0], g = v[1], r = v[2];
                    } else {
                        const cv::Vec3w v = image.Mat().at<cv::Vec3w>(y, x);
                        b = nearestBy257(v[0]), g = nearestBy257(v[1]), r = nearestBy257(v[2]);
                    }
                    // The raw word is compared because pixel() reports an RGB32 picture as opaque
                    // whatever its top byte holds; only this read shows that 255 was really
                    // written.
                    ASSERT_EQ(reinterpret_cast<const QRgb*>(out.constScanLine(y))[x], qRgba(r, g, b, 255))
                        << x << "," << y;
                }
        }
    }
}

// The packers run on exactly sized heap buffers, so the sanitizer catches
// any step that reads or writes past the pixels.
TEST(DisplayConversionTest, PackersTouchExactlyTheirPixels)
{
    std::mt19937 rng(3);
    // Zero pixels is included, where begin equals end and nothing may be written.
    for (int pixels = 0; pixels <= 70; ++pixels) {
        SCOPED_TRACE(pixels);
        std::vector<unsigned char> bgr(3 * pixels);
        for (auto& b : bgr)
            b = static_cast<unsigned char>(rng());
        auto source = std::make_unique<unsigned char[]>(bgr.size() + 1);
        std::copy(bgr.begin(), bgr.end(), source.get());
        const unsigned char* begin = source.get();
        const unsigned char* end = begin + bgr.size();

        auto rgb32 = std::make_unique<unsigned char[]>(4 * pixels + 1);
        auto rgb888 = std::make_unique<unsigned char[]>(3 * pixels + 1);
        // The one spare byte behind the pixels is marked and must survive, which reveals a write
        // one byte too far even without a sanitizer.
        rgb32[4 * pixels] = 0xAB;
        rgb888[3 * pixels] = 0xAB;
        bgr24ToRgb32(begin, end, rgb32.get());
        bgr24ToRgb888(begin, end, rgb888.get());
        EXPECT_EQ(rgb32[4 * pixels], 0xAB);
        EXPECT_EQ(rgb888[3 * pixels], 0xAB);
        for (int i = 0; i < pixels; ++i) {
            // The 32-bit form keeps the source order of blue, green, red and adds 255 as the
            // fourth byte, while RGB888 below swaps the first and third bytes.
            ASSERT_EQ(rgb32[4 * i + 0], bgr[3 * i + 0]);
            ASSERT_EQ(rgb32[4 * i + 1], bgr[3 * i + 1]);
            ASSERT_EQ(rgb32[4 * i + 2], bgr[3 * i + 2]);
            ASSERT_EQ(rgb32[4 * i + 3], 255);
            ASSERT_EQ(rgb888[3 * i + 0], bgr[3 * i + 2]);
            ASSERT_EQ(rgb888[3 * i + 1], bgr[3 * i + 1]);
            ASSERT_EQ(rgb888[3 * i + 2], bgr[3 * i + 0]);
        }

        auto packed = std::make_unique<unsigned char[]>(3 * pixels + 1);
        packed[3 * pixels] = 0xCD;
        // Packing back drops the fourth byte, so the round trip must give the source bytes again.
        rgb32ToBgr24(rgb32.get(), rgb32.get() + 4 * pixels, packed.get());
        EXPECT_EQ(packed[3 * pixels], 0xCD);
        EXPECT_TRUE(std::equal(bgr.begin(), bgr.end(), packed.get()));
    }
}

TEST(DisplayConversionTest, RowsOfRgb888PicturesKeepTheirPadding)
{
    // The RGB888 road is taken only when no 32-bit picture can be made;
    // its rows are packed one by one into padded scan lines.
    for (int w : kWidths) {
        const KivImage image = randomImage(w, 4, KIV_IMAGE_8U, 3, 7 * w);
        QImage out(w, 4, QImage::Format_RGB888);
        out.fill(Qt::black);
        for (int y = 0; y < 4; ++y) {
            const uchar* row = image.Mat().ptr<uchar>(y);
            // Each row starts at its own scan line: at width 5 the 15 bytes of pixels sit in a row
            // of 16, and one run over the whole picture would shift the later rows.
            bgr24ToRgb888(row, row + 3 * w, out.scanLine(y));
        }
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < w; ++x) {
                const cv::Vec3b v = image.Mat().at<cv::Vec3b>(y, x);
                ASSERT_EQ(out.pixel(x, y), qRgb(v[2], v[1], v[0]));
            }
    }
}

TEST(DisplayConversionTest, TwoAndFourChannelsAndRefusedImages)
{
    KivImage argb(2, 1, KIV_IMAGE_16U, 4);
    // Channels are blue, green, red, alpha, and here division by 257 cuts instead of rounding: 256
    // gives 0, 1000 gives 3 although 3.89 is nearer to 4, and an alpha of 128 gives 0.
    argb.Mat().at<cv::Vec4w>(0, 0) = cv::Vec4w(65535, 257, 256, 65535);
    argb.Mat().at<cv::Vec4w>(0, 1) = cv::Vec4w(0, 514, 1000, 128);
    QImage out;
    toDisplayQImage(&argb, 0, &out);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32);
    EXPECT_EQ(out.pixel(0, 0), qRgba(0, 1, 255, 255));
    EXPECT_EQ(out.pixel(1, 0), qRgba(3, 2, 0, 0));
    // Over the whole 16-bit range the integer division equals the cut float formula, so either may
    // be used without changing a pixel.
    for (unsigned v = 0; v < 65536; ++v)
        ASSERT_EQ(v / 257u, static_cast<unsigned>(static_cast<float>(v) / 65535.0f * 255.0f)) << v;

    KivImage two(3, 1, KIV_IMAGE_8U, 2);
    // The two channels are the low and high byte of one 16-bit pixel, so 0x34 followed by 0x12
    // reads as 0x1234 on a little-endian machine.
    two.Mat().at<cv::Vec2b>(0, 1) = cv::Vec2b(0x34, 0x12);
    toDisplayQImage(&two, 0, &out);
    ASSERT_EQ(out.format(), QImage::Format_RGB16);
    EXPECT_EQ(reinterpret_cast<const quint16*>(out.constScanLine(0))[1], 0x1234);

    // Unsupported depths and channel counts leave the picture alone.
    const QImage kept(5, 5, QImage::Format_Mono);
    const KivImage refused[] = {KivImage(4, 4, KIV_IMAGE_32F, 1), KivImage(4, 4, KIV_IMAGE_8S, 3),
                                KivImage(4, 4, KIV_IMAGE_16S, 1), KivImage(4, 4, KIV_IMAGE_8U, 5), KivImage()};
    for (const KivImage& image : refused) {
        // The picture starts as a copy of kept, whose size and one-bit format no conversion here
        // produces, so any conversion would make them differ.
        QImage picture = kept;
        toDisplayQImage(&image, 0, &picture);
        EXPECT_EQ(picture, kept);
    }
    // Nothing is compared afterwards; the check is that a null image returns normally.
    toDisplayQImage(nullptr, 0, &out);
}

TEST(DisplayConversionTest, LargeImagesSplitOverThreadsGiveTheSameRows)
{
    const KivImage image = randomImage(1001, 700, KIV_IMAGE_16U, 3, 5);
    QImage out;
    toDisplayQImage(&image, 0, &out);
    ASSERT_EQ(out.size(), QSize(1001, 700));
    // The rows taken are the first two, the one just before the middle and the last; the columns
    // are both ends and the middle.
    for (int y : {0, 1, 349, 699})
        for (int x : {0, 500, 1000}) {
            const cv::Vec3w v = image.Mat().at<cv::Vec3w>(y, x);
            ASSERT_EQ(out.pixel(x, y), qRgb(nearestBy257(v[2]), nearestBy257(v[1]), nearestBy257(v[0])));
        }
}

TEST(DisplayConversionTest, APictureIsReusedOnlyWhenNobodyElseHoldsIt)
{
    KivImage first(9, 4, KIV_IMAGE_8U, 3);
    first.Mat().setTo(cv::Scalar(1, 2, 3));
    KivImage second(9, 4, KIV_IMAGE_8U, 3);
    second.Mat().setTo(cv::Scalar(7, 8, 9));
    QImage out;
    toDisplayQImage(&first, 0, &out);
    const QImage held = out; // e.g. a picture handed to the view
    // held shares its pixels with out, so this conversion must write to fresh memory, or the held
    // picture would change to the second image.
    toDisplayQImage(&second, 0, &out);
    EXPECT_EQ(held.pixel(8, 3), qRgb(3, 2, 1));
    EXPECT_EQ(out.pixel(8, 3), qRgb(9, 8, 7));
    // Now out is the sole owner. constBits() does not detach, so an equal address after the next
    // conversion proves that the same memory was filled again.
    const uchar* reused = out.constBits();
    toDisplayQImage(&first, 0, &out);
    EXPECT_EQ(out.constBits(), reused);
    EXPECT_EQ(out.pixel(0, 0), qRgb(3, 2, 1));
    // Another size or format gets a picture of its own.
    KivImage grey(9, 4, KIV_IMAGE_16U, 1);
    toDisplayQImage(&grey, 0, &out);
    EXPECT_EQ(out.format(), QImage::Format_Indexed8);
    EXPECT_EQ(out.colorTable(), displayPalette(0));
}

TEST(DisplayConversionTest, GrabbedPicturesBackToImages)
{
    QImage argb(3, 2, QImage::Format_ARGB32);
    // The alpha of 77 has no place in the three-channel result, which takes the colours in the
    // order blue, green, red.
    argb.fill(qRgba(30, 20, 10, 77));
    KivImage out;
    fromDisplayQImage(&argb, &out);
    ASSERT_EQ(out.Mat().rows, 2);
    ASSERT_EQ(out.Mat().cols, 3);
    ASSERT_EQ(out.Channels(), 3);
    EXPECT_EQ(out.Mat().at<cv::Vec3b>(1, 2), cv::Vec3b(10, 20, 30));

    QImage indexed(5, 3, QImage::Format_Indexed8); // padded rows
    indexed.setColorTable(displayPalette(1));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            indexed.setPixel(x, y, static_cast<uint>(10 * y + x));
    fromDisplayQImage(&indexed, &out);
    ASSERT_EQ(out.Channels(), 1);
    EXPECT_EQ(out.Mat().at<uchar>(2, 4), 24);

    QImage rgb888(3, 2, QImage::Format_RGB888);
    fromDisplayQImage(&rgb888, &out);
    // out still held the indexed image from above, so a format that cannot be read back has to
    // empty the target, not leave it.
    EXPECT_TRUE(out.Mat().empty());
}

TEST(DisplayConversionTest, ValidImagesAndWideNames)
{
    EXPECT_FALSE(isValidImage(nullptr));
    KivImage noWidth(0, 5, KIV_IMAGE_8U, 1);
    KivImage noHeight(5, 0, KIV_IMAGE_8U, 1);
    KivImage fine(5, 5, KIV_IMAGE_8U, 1);
    EXPECT_FALSE(isValidImage(&noWidth));
    EXPECT_FALSE(isValidImage(&noHeight));
    EXPECT_TRUE(isValidImage(&fine));
    EXPECT_EQ(toWideString("abc", true), std::wstring(L"abc"));
    // With false the text is read as UTF-8, so each accented letter's two bytes become one wide
    // character. A null pointer gives an empty string.
    EXPECT_EQ(toWideString(u8"\u00e9t\u00e9", false), std::wstring(L"\u00e9t\u00e9"));
    EXPECT_EQ(toWideString(nullptr, true), std::wstring());
}
