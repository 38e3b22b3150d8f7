/*
 * Checks the conversions that scale an image while turning it into a picture for a view of limited
 * size. One takes a transform and the other a target rectangle; both get the view's size, a
 * background colour and a coding that picks the palette. Sample values are chosen so that a result
 * pixel tells which source column or row it came from. Unlike the unscaled conversion, these are
 * expected to cut 16-bit samples to their high byte and to refuse two and four channels.
 */
#include "DisplayConversion.h"
#include "ScaledDisplayConversion.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace {

// Samples wrap at 256. The 100 x 50 image stays below that, with 99 + 98 = 197 at most; the 1000 x
// 800 one wraps, but only its size and palette are checked.
KivImage columnRowImage(int w, int h)
{
    // Sample = column + row * 2 (8-bit), so a pixel tells where it came from.
    KivImage image(w, h, KIV_IMAGE_8U, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.Mat().at<uchar>(y, x) = static_cast<uchar>((x + 2 * y) & 0xFF);
    return image;
}

} // namespace

TEST(DisplayScaledTest, MagnificationOneCoversOneMoreColumnAndRow)
{
    const KivImage image = columnRowImage(100, 50);
    QImage out;
    copyTransformedToQImage(&image, &out, 400, 300, QTransform(), QColor(153, 153, 153), 0);
    ASSERT_EQ(out.format(), QImage::Format_Indexed8);
    ASSERT_EQ(out.size(), QSize(101, 51));
    const auto at = [&](int x, int y) { return static_cast<int>(out.constScanLine(y)[x]); };
    // 100 columns are spread over 101, so column 49 shows twice, at 49 and 50, and the last
    // position, 100, shows column 99. Rows do the same with row 24, whose sample is 48.
    EXPECT_EQ(at(49, 0), 49);
    EXPECT_EQ(at(50, 0), 49);
    EXPECT_EQ(at(100, 0), 99);
    EXPECT_EQ(at(0, 24), 48);
    EXPECT_EQ(at(0, 25), 48);
    EXPECT_EQ(at(0, 50), 98);
    EXPECT_EQ(out.colorTable(), displayPalette(0));
}

TEST(DisplayScaledTest, LargeImagesFillExactlyTheViewport)
{
    const KivImage image = columnRowImage(1000, 800);
    QImage out;
    QTransform zoom;
    zoom.translate(-37, -12);
    zoom.scale(0.73, 0.73);
    // Scaled by 0.73 and shifted, the image still reaches past the view on the right and below, so
    // the view sets the size, with its fractions cut off.
    copyTransformedToQImage(&image, &out, 320.7, 240.2, zoom, Qt::gray, 1);
    EXPECT_EQ(out.size(), QSize(320, 240));
    EXPECT_EQ(out.colorTable(), displayPalette(1));

    QImage picture;
    copyScaledToQImage(&image, &picture, 320.7, 240.2, QRect(0, 0, 320, 240), QColor(153, 153, 153), 0);
    EXPECT_EQ(picture.size(), QSize(320, 240));
    EXPECT_EQ(picture.colorTable(), displayPalette(0));
}

TEST(DisplayScaledTest, SixteenBitSamplesShowTheirHighByte)
{
    KivImage grey(2, 1, KIV_IMAGE_16U, 1);
    grey.Mat().at<unsigned short>(0, 0) = 0x1234;
    // 0x00FF must give 0: the low byte is dropped, whereas rounding to nearest would give 1.
    grey.Mat().at<unsigned short>(0, 1) = 0x00FF;
    QImage out;
    copyScaledToQImage(&grey, &out, 10, 10, QRect(0, 0, 2, 1), Qt::black, 0);
    ASSERT_EQ(out.size(), QSize(2, 1));
    EXPECT_EQ(out.constScanLine(0)[0], 0x12);
    EXPECT_EQ(out.constScanLine(0)[1], 0x00);

    KivImage colour(1, 1, KIV_IMAGE_16U, 3);
    colour.Mat().at<cv::Vec3w>(0, 0) = cv::Vec3w(0x0102, 0x0304, 0x0506);
    copyScaledToQImage(&colour, &out, 10, 10, QRect(0, 0, 1, 1), Qt::black, 0);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32);
    EXPECT_EQ(out.pixel(0, 0), 0xFF050301u);
}

TEST(DisplayScaledTest, ThreeChannelColumnsAcrossWidthsAndBackground)
{
    for (int w : {1, 3, 7, 8, 9, 15, 17, 33}) {
        SCOPED_TRACE(w);
        KivImage image(w, 2, KIV_IMAGE_16U, 3);
        // The column number goes into the high byte of blue, the part that is shown. Only row 1 is
        // filled, which at twice the size covers picture row 3.
        for (int x = 0; x < w; ++x)
            image.Mat().at<cv::Vec3w>(1, x) = cv::Vec3w(static_cast<unsigned short>(x << 8), 0, 0xFFFF);
        QImage out;
        // Twice the size, shifted right by 3 view pixels inside a wide view.
        copyScaledToQImage(&image, &out, 1000, 100, QRect(3, 0, 2 * w, 4), QColor(1, 2, 3), 0);
        ASSERT_EQ(out.size(), QSize(2 * w, 4));
        for (int x = 0; x < 2 * w; ++x) {
            const QRgb p = out.pixel(x, 3);
            ASSERT_EQ(qAlpha(p), 255);
            ASSERT_EQ(qRed(p), 255);
            // At twice the size, picture columns 2k and 2k + 1 both show source column k.
            ASSERT_EQ(qBlue(p), x / 2) << x;
        }
    }
    // A target wholly outside the view leaves the background.
    KivImage image(4, 4, KIV_IMAGE_8U, 3);
    QImage out;
    copyScaledToQImage(&image, &out, 50, 50, QRect(60, 60, 8, 8), QColor(1, 2, 3), 0);
    // The picture keeps the size of its target although that lies beyond the 50 x 50 view.
    ASSERT_EQ(out.size(), QSize(8, 8));
    EXPECT_EQ(out.pixel(4, 4), qRgb(1, 2, 3));
}

TEST(DisplayScaledTest, FlippedAndOddTransformsStayInsideTheImage)
{
    KivImage image(7, 5, KIV_IMAGE_8U, 3);
    cv::randu(image.Mat(), 0, 256);
    // Two mirrored cases, one stretched far more in x than in y, and one sheared. Only the size
    // limit is asserted, since the exact pixels are not laid down here.
    const QTransform transforms[] = {QTransform::fromScale(-1.5, 1).translate(-7, 0),
                                     QTransform::fromScale(1, -2).translate(0, -5),
                                     QTransform::fromTranslate(-3.4, -2.6).scale(13.7, 0.31),
                                     QTransform(1, 0.5, 0.2, 1, 0, 0)};
    for (const QTransform& t : transforms) {
        QImage out;
        copyTransformedToQImage(&image, &out, 64, 48, t, Qt::black, 0);
        EXPECT_LE(out.width(), 64);
        EXPECT_LE(out.height(), 48);
    }
}

TEST(DisplayScaledTest, RefusedImagesLeaveThePictureAlone)
{
    const QImage kept(3, 3, QImage::Format_Mono);
    const KivImage refused[] = {KivImage(4, 4, KIV_IMAGE_8U, 2), KivImage(4, 4, KIV_IMAGE_8U, 4),
                                KivImage(4, 4, KIV_IMAGE_32F, 1), KivImage(4, 4, KIV_IMAGE_8S, 3), KivImage()};
    for (const KivImage& image : refused) {
        QImage out = kept;
        copyScaledToQImage(&image, &out, 10, 10, QRect(0, 0, 4, 4), Qt::black, 0);
        EXPECT_EQ(out, kept);
    }
}
