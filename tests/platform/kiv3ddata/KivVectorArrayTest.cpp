/*
 * Checks a float vector type and the growable arrays of points, indices and colours built for bulk
 * data. The arrays share one pattern: set the size first, then write slots by index, if need be
 * from several threads, and read them back by index or through the raw pointer. New slots get a
 * marker that depends on the type, NaN for points and zero for indices and pixels, unless the
 * caller asks for a size meant to be overwritten. Copies must own their storage, and a refused
 * size leaves the array as it was.
 */
#include "Kiv3DIntArray.h"
#include "KivColorArray.h"
#include "KivVector3d.h"
#include "KivVector3dArray.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

using namespace KIVNS;

TEST(KivVector3d, ArithmeticAndProducts)
{
    const KivVector3d a(1.0f, 2.0f, 3.0f);
    const KivVector3d b(4.0f, -5.0f, 6.0f);
    EXPECT_EQ(a + b, KivVector3d(5.0f, -3.0f, 9.0f));
    EXPECT_EQ(a - b, KivVector3d(-3.0f, 7.0f, -3.0f));
    EXPECT_EQ(a * 2.0f, KivVector3d(2.0f, 4.0f, 6.0f));
    // A scalar on the left needs an operator outside the class. The exact comparison holds because
    // these values have exact binary forms.
    EXPECT_EQ(0.5f * a, KivVector3d(0.5f, 1.0f, 1.5f));
    // 1 * 4 + 2 * -5 + 3 * 6 = 12.
    EXPECT_FLOAT_EQ(a.Dot(b), 12.0f);
    // Right-handed: x cross y is z.
    EXPECT_EQ(KivVector3d(1, 0, 0).Cross(KivVector3d(0, 1, 0)), KivVector3d(0, 0, 1));
    // By components: 2 * 6 - 3 * -5 = 27, then 3 * 4 - 1 * 6 = 6, then 1 * -5 - 2 * 4 = -13.
    EXPECT_EQ(a.Cross(b), KivVector3d(27.0f, 6.0f, -13.0f));
    EXPECT_FLOAT_EQ(KivVector3d(3.0f, 0.0f, 4.0f).Norm(), 5.0f);
    EXPECT_NE(a, b);
}

TEST(KivVector3d, NormalizedKeepsZeroAndScalesOthers)
{
    // Dividing by a norm of zero would give NaN coordinates, so the zero vector has to come back
    // unchanged.
    EXPECT_EQ(KivVector3d().Normalized(), KivVector3d());
    // The norm is 5, which gives 0.6 and 0.8. Neither has an exact binary form, hence the
    // comparisons with a tolerance.
    const KivVector3d n = KivVector3d(0.0f, 3.0f, 4.0f).Normalized();
    EXPECT_FLOAT_EQ(n.y, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
    EXPECT_FLOAT_EQ(n.Norm(), 1.0f);
}

TEST(KivVector3d, ValidOnlyWithFiniteCoordinates)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(KivVector3d().IsValid());
    // The square of 1e30 overflows a float, so validity has to be judged by the coordinates
    // themselves and not by the norm.
    EXPECT_TRUE(KivVector3d(-1e30f, 0.0f, 1e30f).IsValid());
    EXPECT_FALSE(KivVector3d(nan, 0.0f, 0.0f).IsValid());
    EXPECT_FALSE(KivVector3d(0.0f, inf, 0.0f).IsValid());
    EXPECT_FALSE(KivVector3d(0.0f, 0.0f, -inf).IsValid());
}

TEST(KivVector3dArray, SetSizeKeepsOldElementsAndMarksNewOnesMissing)
{
    KivVector3dArray array;
    EXPECT_EQ(array.Data(), nullptr);
    array.Append(KivVector3d(1, 2, 3));
    // Growing from 1 to 3 keeps slot 0 and fills slots 1 and 2 with NaN, so a point that was never
    // written cannot pass for the origin.
    ASSERT_TRUE(array.SetSize(3));
    EXPECT_EQ(array.Length(), 3);
    EXPECT_EQ(array[0], KivVector3d(1, 2, 3));
    EXPECT_FALSE(array[1].IsValid());
    EXPECT_TRUE(std::isnan(array[2].z));
    EXPECT_FALSE(array.SetSize(-1));
    EXPECT_EQ(array.Length(), 3);
    array.Clear();
    EXPECT_EQ(array.Length(), 0);
}

// Arrays of millions of elements live in blocks taken straight from the
// system: growing into and out of them keeps the elements, SetSize still
// marks new points missing, and SetSizeForOverwrite keeps the old ones.
TEST(KivVector3dArray, LargeArraysGrowShrinkAndCopy)
{
    constexpr int small = 1000, large = 1 << 20; // 12 MB of points, 4 MB of ints
    KivVector3dArray points;
    Kiv3DIntArray ints;
    for (int i = 0; i < small; ++i) {
        points.Append(KivVector3d(float(i), 1.0f, 2.0f));
        ints.Append(i);
    }
    ASSERT_TRUE(points.SetSize(large));
    // The new slots have no promised content after this call. The test reads just an old element
    // before the loop below writes the others.
    ASSERT_TRUE(ints.SetSizeForOverwrite(4 * large));
    EXPECT_EQ(points[small - 1], KivVector3d(float(small - 1), 1.0f, 2.0f));
    EXPECT_FALSE(points[small].IsValid());
    EXPECT_FALSE(points[large - 1].IsValid());
    EXPECT_EQ(ints[small - 1], small - 1);
    for (int i = small; i < 4 * large; ++i)
        ints[i] = -i;
    // Slot large - 1 was marked missing by the earlier SetSize and must stay so. The slots from
    // large on are unspecified, so the last one is written before it is read.
    ASSERT_TRUE(points.SetSizeForOverwrite(2 * large));
    EXPECT_EQ(points[small - 1], KivVector3d(float(small - 1), 1.0f, 2.0f));
    EXPECT_FALSE(points[large - 1].IsValid());
    points[2 * large - 1] = KivVector3d(7, 8, 9);
    const KivVector3dArray copy = points;
    EXPECT_EQ(copy[2 * large - 1], KivVector3d(7, 8, 9));
    EXPECT_FALSE(copy[large - 1].IsValid());
    const Kiv3DIntArray moved = std::move(ints);
    // Slot i holds -i, so the last one holds -(4 * large - 1), which is 1 - 4 * large.
    EXPECT_EQ(moved[4 * large - 1], 1 - 4 * large);
    // Shrinking back to 1000 points must carry the leading elements along.
    ASSERT_TRUE(points.SetSize(small));
    EXPECT_EQ(points[small - 1], KivVector3d(float(small - 1), 1.0f, 2.0f));
    EXPECT_FALSE(points.SetSizeForOverwrite(-1));
}

TEST(KivVector3dArray, DataIsConsecutiveTriples)
{
    KivVector3dArray array;
    array.Append(KivVector3d(1, 2, 3));
    array.Append(KivVector3d(4, 5, 6));
    float* data = array.Data();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(data[i], static_cast<float>(i + 1));
    // Point i starts at float 3 * i, so index 4 is the y of point 1. This needs points without
    // padding, and writes through the pointer must reach the array.
    data[4] = 50.0f;
    EXPECT_EQ(array[1].y, 50.0f);
}

TEST(KivVector3dArray, CopiesAreDeep)
{
    KivVector3dArray original;
    original.Append(KivVector3d(1, 1, 1));
    KivVector3dArray copy = original;
    copy[0].x = 9.0f;
    copy.Append(KivVector3d());
    EXPECT_EQ(original[0].x, 1.0f);
    EXPECT_EQ(original.Length(), 1);
    KivVector3dArray assigned;
    assigned = original;
    original[0].y = 7.0f;
    EXPECT_EQ(assigned[0].y, 1.0f);
}

TEST(KivVector3dArray, ParallelWritesAfterSetSizeLandInPlace)
{
    constexpr int n = 200000;
    KivVector3dArray array;
    ASSERT_TRUE(array.SetSize(n));
    // The size is set before the loop, so that each thread just writes its own slots. An unchanged
    // address shows that indexing moved no storage.
    const float* before = array.Data();
    tbb::parallel_for(tbb::blocked_range<int>(0, n), [&](const tbb::blocked_range<int>& r) {
        for (int i = r.begin(); i < r.end(); ++i)
            array[i] = KivVector3d(static_cast<float>(i), static_cast<float>(-i), 0.5f);
    });
    EXPECT_EQ(array.Data(), before);
    // Counting mismatches gives one message on failure instead of up to 200000. Integers of this
    // size are exact in float, so comparing for equality is sound.
    int wrong = 0;
    for (int i = 0; i < n; ++i)
        if (array[i] != KivVector3d(static_cast<float>(i), static_cast<float>(-i), 0.5f))
            ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST(Kiv3DIntArray, ParallelWritesAfterSetSizeAndCopies)
{
    constexpr int n = 300000;
    Kiv3DIntArray indices;
    EXPECT_EQ(indices.Data(), nullptr);
    ASSERT_TRUE(indices.SetSize(n));
    // New indices are zero, unlike new points, since an int has no NaN to mark a missing value.
    EXPECT_EQ(indices[n - 1], 0);
    tbb::parallel_for(tbb::blocked_range<int>(0, n), [&](const tbb::blocked_range<int>& r) {
        for (int i = r.begin(); i < r.end(); ++i)
            indices[i] = 3 * i + 1;
    });
    int wrong = 0;
    for (int i = 0; i < n; ++i)
        wrong += indices[i] != 3 * i + 1;
    EXPECT_EQ(wrong, 0);

    Kiv3DIntArray copy = indices;
    copy[0] = -5;
    EXPECT_EQ(indices[0], 1);
    EXPECT_FALSE(copy.SetSize(-2));
    // After Clear, appending starts again at slot 0, so 8 ends up at index 1.
    copy.Clear();
    copy.Append(4);
    copy.Append(8);
    ASSERT_EQ(copy.Length(), 2);
    EXPECT_EQ(copy.Data()[1], 8);
}

TEST(KivColorArray, SetSizeMakesZeroPixelsOfEightBits)
{
    KivColorArray colors;
    EXPECT_EQ(colors.Length(), 0);
    EXPECT_EQ(colors.Channels(), 0);
    // The arguments are rows, columns and channels, and Length counts pixels: 1 * 5 = 5 here, 2 *
    // 3 = 6 further down.
    ASSERT_TRUE(colors.SetSize(1, 5, 3));
    EXPECT_EQ(colors.Length(), 5);
    EXPECT_EQ(colors.Channels(), 3);
    EXPECT_EQ(colors.Mat().type(), CV_8UC3);
    // countNonZero takes a single channel, so the pixels are viewed as one flat channel first.
    EXPECT_EQ(cv::countNonZero(colors.Mat().reshape(1)), 0);
    ASSERT_TRUE(colors.SetSize(2, 3, 4));
    EXPECT_EQ(colors.Length(), 6);
    // One to four channels are allowed and negative sizes are not. The length of 6 checked
    // afterwards shows that a refusal leaves the old pixels in place.
    for (const auto& [rows, cols, channels] : {std::tuple{1, 1, 0}, {1, 1, 5}, {-1, 2, 3}, {2, -1, 1}})
        EXPECT_FALSE(colors.SetSize(rows, cols, channels)) << rows << " " << cols << " " << channels;
    EXPECT_EQ(colors.Length(), 6);
    colors.Clear();
    EXPECT_EQ(colors.Length(), 0);
}

TEST(KivColorArray, CopiesAreDeep)
{
    KivColorArray original;
    ASSERT_TRUE(original.SetSize(1, 2, 3));
    original.Mat().at<cv::Vec3b>(0, 1) = cv::Vec3b(10, 20, 30);
    // A cv::Mat copied as it is would share pixels, so the copy constructor and the assignment
    // both have to clone.
    KivColorArray copy = original;
    copy.Mat().at<cv::Vec3b>(0, 1)[0] = 99;
    EXPECT_EQ(original.Mat().at<cv::Vec3b>(0, 1)[0], 10);
    KivColorArray assigned;
    assigned = original;
    original.Mat().at<cv::Vec3b>(0, 1)[2] = 77;
    EXPECT_EQ(assigned.Mat().at<cv::Vec3b>(0, 1)[2], 30);
    KivColorArray moved = std::move(assigned);
    EXPECT_EQ(moved.Mat().at<cv::Vec3b>(0, 1)[1], 20);
}

// Growth past the parallel-fill threshold, after a shrink, must still mark
// every new slot and keep every old one.
TEST(KivVector3dArray, LargeGrowthFillsEveryNewSlot)
{
    KivVector3dArray array;
    ASSERT_TRUE(array.SetSize(1000));
    for (int i = 0; i < 1000; ++i)
        array[i] = KivVector3d(float(i), 1.0f, 2.0f);
    // Slots 10 to 999 held valid points before the shrink. If growth left them alone, slot 500
    // would come back as (500, 1, 2) instead of missing.
    ASSERT_TRUE(array.SetSize(10));
    ASSERT_TRUE(array.SetSize(700000));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(array[i].x, float(i));
    for (int i = 10; i < array.Length(); ++i)
        ASSERT_FALSE(array[i].IsValid()) << i;

    Kiv3DIntArray indices;
    indices.Append(7);
    ASSERT_TRUE(indices.SetSize(600000));
    EXPECT_EQ(indices[0], 7);
    for (int i = 1; i < indices.Length(); ++i)
        ASSERT_EQ(indices[i], 0) << i;
}
