/*
 * Covers the small value types: fonts, contours, image arrays and colours. Most checks change or
 * reset an original after copying it, to show what the copy keeps; images differ in that their
 * pixels stay shared.
 */
#include "KivData.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(KivFont, DefaultsAndCopies)
{
    KivFont font;
    EXPECT_EQ(font.Name().ValType(), KIV_VAR_STRING);
    EXPECT_STREQ(font.Name().S(), "Arial");
    EXPECT_EQ(font.Size(), 12);
    EXPECT_FALSE(font.Bold());
    EXPECT_FALSE(font.Italic());
    EXPECT_FALSE(font.Underline());
    EXPECT_FALSE(font.StrikeOut());

    // A wide name must stay a wide string in the copy, not be narrowed.
    font.SetName(KivVar(L"\u5B8B\u4F53"));
    font.SetSize(9);
    font.SetItalic(true);
    font.SetUnderline(true);
    const KivFont copy = font;
    font = KivFont();
    EXPECT_EQ(copy.Name().ValType(), KIV_VAR_WSTRING);
    EXPECT_EQ(std::wstring(copy.Name().WS()), L"\u5B8B\u4F53");
    EXPECT_EQ(copy.Size(), 9);
    EXPECT_TRUE(copy.Italic());
    EXPECT_TRUE(copy.Underline());
    EXPECT_FALSE(copy.Bold());
    EXPECT_STREQ(font.Name().S(), "Arial");
}

TEST(KivContour, PointsRoundTripAndArraysHoldCopies)
{
    KivPointArray points;
    points.Append(KivPoint(1, 2));
    points.Append(KivPoint(3, 4));
    KivContour contour;
    contour.FromPointArray(points);

    KivPointArray out;
    // A point placed beforehand shows that ToPointArray replaces the contents instead of
    // appending: the length is 2, not 3.
    out.Append(KivPoint(99, 99));
    contour.ToPointArray(&out);
    ASSERT_EQ(out.Length(), 2);
    EXPECT_EQ(out[1].x, 3.0);
    contour.ToPointArray(nullptr);

    KivContourArray contours;
    contours.Append(contour);
    // Emptying the contour after it was appended must not change the array's first element, which
    // still yields 2 points below.
    contour.FromPointArray(KivPointArray());
    contours.Append(contour);
    ASSERT_EQ(contours.Length(), 2);
    contours[0].ToPointArray(&out);
    EXPECT_EQ(out.Length(), 2);
    contours[1].ToPointArray(&out);
    EXPECT_EQ(out.Length(), 0);
    EXPECT_THROW(contours[2], std::out_of_range);
    contours.Clear();
    EXPECT_EQ(contours.Length(), 0);
}

TEST(KivImageArray, ImagesShareTheirPixels)
{
    KivImage image(4, 4, KIV_IMAGE_8U, 1);
    KivImageArray images;
    images.Append(image);
    images.Append(KivImage(2, 3, KIV_IMAGE_16U, 3));
    ASSERT_EQ(images.Length(), 2);
    // Written after the append, yet seen through the array, because the element shares the image's
    // pixels.
    image.ImageData()[0] = 77;
    EXPECT_EQ(images[0].ImageData()[0], 77);
    EXPECT_EQ(images[1].Height(), 3);
    EXPECT_EQ(images[1].BitDepth(), KIV_IMAGE_16U);
    EXPECT_THROW(images[2], std::out_of_range);
    images.Clear();
    EXPECT_EQ(images.Length(), 0);
}

TEST(KivColorRGBA, ComponentsInOrder)
{
    const KivColorRGBA colour{10, 20, 30, 40};
    EXPECT_EQ(colour.r, 10);
    EXPECT_EQ(colour.g, 20);
    EXPECT_EQ(colour.b, 30);
    EXPECT_EQ(colour.a, 40);
    // Leaving out the fourth component gives full opacity, 255, rather than the zero of a plain
    // aggregate.
    const KivColorRGBA opaque{1, 2, 3};
    EXPECT_EQ(opaque.a, 255);
}
