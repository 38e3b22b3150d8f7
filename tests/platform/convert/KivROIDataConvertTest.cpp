/*
 * Exercises KivROIDataConvert: drawing a region as an 8-bit mask, cutting the region's bounding
 * box out of an image, and putting a processed part back. The shape tests compare masks with pixel
 * counts and boxes worked out by hand, while the extraction tests build their expected images with
 * plain OpenCV calls on such a mask. Error codes are checked for input that cannot be drawn or
 * does not fit. The last test shares one const converter between threads.
 */
#include "KivROIDataConvert.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using KIVNS::KivROIDataConvert;

namespace {

// Only the size of the image matters to the callers. The flags 1, 0 mark the inside of the region
// with 255, and 0, 1 mark the outside instead. The check is an EXPECT because a fatal ASSERT
// cannot be used in a function that returns a value.
cv::Mat maskOf(const KivROI& roi, cv::Size size = cv::Size(40, 30))
{
    cv::Mat mask;
    const cv::Mat image(size, CV_8U, cv::Scalar(0));
    EXPECT_EQ(KivROIDataConvert().GenMaskImage(image, roi, &mask, 1, 0), 0);
    return mask;
}

// The upper bound of randu is exclusive, so values run from 0 to 249 and fit every depth used
// here.
cv::Mat numbered(int rows, int cols, int type)
{
    cv::Mat m(rows, cols, type);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(250));
    return m;
}

TEST(GenMaskImage, RectangleIncludesBothCorners)
{
    KivROI roi;
    // The corners are passed in reverse order on purpose. Both ends count: columns 3 to 12 are 10
    // pixels and rows 2 to 9 are 8. Note that at() takes the row first, so corner (3, 2) is read
    // as at(2, 3).
    roi.GenRect1(KivPoint(12, 9), KivPoint(3, 2));
    const cv::Mat mask = maskOf(roi);
    EXPECT_EQ(mask.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero(mask), 10 * 8);
    EXPECT_EQ(mask.at<uchar>(2, 3), 255);
    EXPECT_EQ(mask.at<uchar>(9, 12), 255);
    EXPECT_EQ(mask.at<uchar>(10, 12), 0);
    EXPECT_EQ(cv::boundingRect(mask), cv::Rect(3, 2, 10, 8));
}

TEST(GenMaskImage, RoundShapesCoverTheirArea)
{
    KivROI circle;
    circle.GenCircle(KivPoint(20, 15), 10);
    EXPECT_NEAR(cv::countNonZero(maskOf(circle)), M_PI * 100, 12);
    KivROI ellipse;
    ellipse.GenEllipse(KivPoint(20, 15), 12, 5, 0);
    const cv::Mat flat = maskOf(ellipse);
    EXPECT_NEAR(cv::countNonZero(flat), M_PI * 60, 12);
    // Semi-axes 12 and 5 around (20, 15) reach columns 8 to 32 and rows 10 to 20, hence 25 by 11.
    // Turning by 90 degrees swaps the two extents.
    EXPECT_EQ(cv::boundingRect(flat), cv::Rect(8, 10, 25, 11));
    ellipse.GenEllipse(KivPoint(20, 15), 12, 5, 90);
    EXPECT_EQ(cv::boundingRect(maskOf(ellipse)), cv::Rect(15, 3, 11, 25));
}

TEST(GenMaskImage, TurnedRectangleAndAnnulusSector)
{
    KivROI rect;
    // The 20 and 6 are full side lengths. After the quarter turn the box spans columns 17 to 23
    // and rows 5 to 25, both ends included.
    rect.GenRect2(KivPoint(20, 15), 20, 6, 90);
    EXPECT_EQ(cv::boundingRect(maskOf(rect)), cv::Rect(17, 5, 7, 21));
    // A quarter ring from 0 to 90 degrees counter-clockwise lies above and to the right of the centre.
    KivROI torus;
    torus.GenTorus(KivPoint(20, 15), 4, 9, 0, 90);
    const cv::Mat ring = maskOf(torus);
    // Column 26, row 9 is 6 right and 6 up from the centre, a distance of about 8.5, so it lies
    // between radii 4 and 9. The next two pixels mirror it below and to the left, outside the
    // quarter.
    EXPECT_EQ(ring.at<uchar>(9, 26), 255);
    EXPECT_EQ(ring.at<uchar>(21, 26), 0);
    EXPECT_EQ(ring.at<uchar>(9, 14), 0);
    EXPECT_EQ(ring.at<uchar>(15, 20), 0);
    // The radii are swapped here, yet a ring must result, with its centre still empty.
    torus.GenTorus(KivPoint(20, 15), 9, 4, 45, 360);
    const cv::Mat full = maskOf(torus);
    EXPECT_EQ(full.at<uchar>(21, 26), 255);
    EXPECT_EQ(full.at<uchar>(15, 20), 0);
}

TEST(GenMaskImage, PolygonRegionAndWholeImage)
{
    KivPointArray pts;
    pts.Append(KivPoint(0, 0));
    pts.Append(KivPoint(10, 0));
    pts.Append(KivPoint(0, 10));
    KivROI poly;
    poly.GenPolygon(pts);
    const cv::Mat tri = maskOf(poly);
    EXPECT_EQ(tri.at<uchar>(1, 1), 255);
    EXPECT_EQ(tri.at<uchar>(9, 9), 0);
    // The triangle's area is 50, but pixels on the outline count too: 66 grid points satisfy x + y
    // <= 10, which is within the tolerance.
    EXPECT_NEAR(cv::countNonZero(tri), 60, 8);

    KivRegion region(40, 30);
    // A run is a row, then its first and last column, both included, so each of these holds 5
    // pixels. In the 37 by 20 image below, row 29 does not exist and only the first run is left.
    region.AppendRun(3, 5, 9);
    region.AppendRun(29, 35, 39);
    KivROI runs;
    runs.GenRegion(region);
    EXPECT_EQ(cv::countNonZero(maskOf(runs)), 10);
    EXPECT_EQ(cv::countNonZero(maskOf(runs, cv::Size(37, 20))), 5); // clipped to a smaller image

    const cv::Mat whole = maskOf(KivROI());
    EXPECT_EQ(cv::countNonZero(whole), 40 * 30);
    cv::Mat inverted;
    ASSERT_EQ(KivROIDataConvert().GenMaskImage(whole, runs, &inverted, 0, 1), 0);
    EXPECT_EQ(cv::countNonZero(inverted), 40 * 30 - 10);
}

TEST(GenMaskImage, RefusesWhatItCannotDraw)
{
    const KivROIDataConvert converter;
    const cv::Mat image(10, 10, CV_8U);
    cv::Mat mask;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    KivROI roi;
    EXPECT_EQ(converter.GenMaskImage(image, roi, nullptr, 1, 0), KivROIDataConvert::kNullOutput);
    EXPECT_EQ(converter.GenMaskImage(cv::Mat(), roi, &mask, 1, 0), KivROIDataConvert::kEmptyImage);
    for (int kind = 0; kind < 4; ++kind) {
        if (kind == 0)
            roi.GenLine(KivPoint(0, 0), KivPoint(5, 5));
        else if (kind == 1)
            roi.GenPoint(KivPoint(1, 1));
        else if (kind == 2)
            roi.GenArc(KivPoint(1, 1), 3, 0, 90);
        else
            roi.GenIrregular(KivPointArray());
        EXPECT_EQ(converter.GenMaskImage(image, roi, &mask, 1, 0), KivROIDataConvert::kKindNotSupported);
    }
    roi.GenCircle(KivPoint(nan, 1), 3);
    EXPECT_EQ(converter.GenMaskImage(image, roi, &mask, 1, 0), KivROIDataConvert::kBadGeometry);
    roi.GenCircle(KivPoint(1, 1), -3);
    EXPECT_EQ(converter.GenMaskImage(image, roi, &mask, 1, 0), KivROIDataConvert::kBadGeometry);
    KivPointArray two;
    two.Append(KivPoint(1, 1));
    two.Append(KivPoint(4, 4));
    roi.GenPolygon(two);
    EXPECT_EQ(converter.GenMaskImage(image, roi, &mask, 1, 0), KivROIDataConvert::kBadGeometry);
    // The coordinate is finite, unlike the NaN above, but far beyond what an integer pixel
    // position can hold.
    roi.GenRect1(KivPoint(0, 0), KivPoint(1e300, 1));
    EXPECT_EQ(converter.GenMaskImage(image, roi, &mask, 1, 0), KivROIDataConvert::kBadGeometry);
    EXPECT_TRUE(mask.empty());
}

TEST(Extraction, PartIsTheBoundingBoxAndRestorePutsItBack)
{
    const KivROIDataConvert converter;
    const cv::Mat image = numbered(30, 40, CV_16UC3);
    KivROI circle;
    // Columns would run from 27 to 43, but the image ends at 39, and rows above 0 are cut off as
    // well.
    circle.GenCircle(KivPoint(35, 5), 8); // partly outside the image
    cv::Mat part;
    ASSERT_EQ(converter.ROIImageExtraction(image, circle, &part, 1, 0.0), 0);
    const cv::Mat mask = maskOf(circle);
    const cv::Rect box = cv::boundingRect(mask);
    ASSERT_EQ(part.size(), box.size());
    EXPECT_EQ(part.at<cv::Vec3w>(0, 0), cv::Vec3w(0, 0, 0)); // corner of the box, outside the circle
    cv::Mat inside;
    // With a mask, copyTo zero-fills a newly allocated destination, which matches the fill value
    // 0.0 passed to the extraction.
    image(box).copyTo(inside, mask(box));
    EXPECT_EQ(cv::norm(part, inside, cv::NORM_INF), 0.0);

    // The 1000 is also added outside the circle, so a restore that ignored the mask would show up.
    // The largest sum is 1249, well within 16 bits.
    cv::Mat processed = part + cv::Scalar::all(1000);
    cv::Mat restored;
    ASSERT_EQ(converter.ROIImageRestore(image, processed, circle, &restored, 1), 0);
    cv::Mat expected = image.clone();
    // This header shares its pixels with expected, so the masked copy below changes expected
    // itself.
    cv::Mat target = expected(box);
    processed.copyTo(target, mask(box));
    EXPECT_EQ(cv::norm(restored, expected, cv::NORM_INF), 0.0);

    // Into the image's own matrix.
    cv::Mat own = image.clone();
    ASSERT_EQ(converter.ROIImageRestore(own, processed, circle, &own, 1), 0);
    EXPECT_EQ(cv::norm(own, expected, cv::NORM_INF), 0.0);
    // The whole box, with regionOnly 0.
    ASSERT_EQ(converter.ROIImageRestore(image, processed, circle, &restored, 0), 0);
    EXPECT_EQ(cv::norm(restored(box), processed, cv::NORM_INF), 0.0);
}

TEST(Extraction, RegionsMissingTheImageAndMismatchedParts)
{
    const KivROIDataConvert converter;
    const cv::Mat image = numbered(10, 10, CV_8U);
    KivROI far;
    far.GenRect1(KivPoint(20, 20), KivPoint(30, 30));
    // Starts non-empty, so the check shows that the extraction cleared it.
    cv::Mat part(1, 1, CV_8U);
    ASSERT_EQ(converter.ROIImageExtraction(image, far, &part, 1, 0.0), 0);
    EXPECT_TRUE(part.empty());
    cv::Mat restored;
    ASSERT_EQ(converter.ROIImageRestore(image, part, far, &restored, 1), 0);
    EXPECT_EQ(cv::norm(restored, image, cv::NORM_INF), 0.0);

    KivROI rect;
    // Columns and rows 1 to 4 need a 4 by 4 part of the image's type. The first call has the wrong
    // size, the second the wrong type, and the third fits, leaving the null output as its only
    // error.
    rect.GenRect1(KivPoint(1, 1), KivPoint(4, 4));
    EXPECT_EQ(converter.ROIImageRestore(image, cv::Mat(3, 3, CV_8U), rect, &restored, 1),
              KivROIDataConvert::kPartMismatch);
    EXPECT_EQ(converter.ROIImageRestore(image, cv::Mat(4, 4, CV_16U), rect, &restored, 1),
              KivROIDataConvert::kPartMismatch);
    EXPECT_EQ(converter.ROIImageRestore(image, cv::Mat(4, 4, CV_8U), rect, nullptr, 1),
              KivROIDataConvert::kNullOutput);
    EXPECT_EQ(converter.ROIImageExtraction(cv::Mat(), rect, &part, 1, 0.0), KivROIDataConvert::kEmptyImage);
}

TEST(Converter, OneObjectServesManyThreads)
{
    const KivROIDataConvert converter;
    const cv::Mat image = numbered(200, 300, CV_8U);
    KivROI ellipse;
    ellipse.GenEllipse(KivPoint(150, 100), 120, 60, 30);
    cv::Mat reference;
    ASSERT_EQ(converter.GenMaskImage(image, ellipse, &reference, 1, 0), 0);
    // A thread whose conversion fails leaves -1 behind, which the final comparison with 0 reports.
    std::vector<double> differences(8, -1.0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < differences.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only its own element and the vector is not resized, so no lock is needed.
        threads.emplace_back([&, i] {
            cv::Mat mask;
            if (converter.GenMaskImage(image, ellipse, &mask, 1, 0) == 0)
                differences[i] = cv::norm(mask, reference, cv::NORM_INF);
        });
    }
    // Joining first makes the results complete before they are read, and keeps the captured locals
    // alive while threads use them.
    for (std::thread& t : threads)
        t.join();
    for (double d : differences)
        EXPECT_EQ(d, 0.0);
}

} // namespace
