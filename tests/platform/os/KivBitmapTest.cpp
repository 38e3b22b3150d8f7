/*
 * Drives the bitmap functions through the long handles they return: tests create a bitmap, read
 * its description back with KivGetBitmapInfo, and delete it. The same lookup then shows whether a
 * handle is still alive, which is how the KivBitmapObject tests observe ownership. The count of
 * live bitmaps is shared by the whole process, so it is compared with its value at the start of a
 * test.
 */
#include "KivBitmap.h"
#include "KivBitmapObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <set>
#include <vector>

using namespace KIVNS;

TEST(KivBitmap, DescribesWhatWasCreated)
{
    // Three 24-bit pixels fill 9 bytes, padded to 12 a row; the values 0 to 23 fill the padding
    // too, so the comparison below covers it.
    std::vector<unsigned char> pixels(2 * 12);
    std::iota(pixels.begin(), pixels.end(), 0);
    const long handle = KivCreateBitmap(3, 2, 24, 12, pixels.data());
    ASSERT_NE(handle, 0);
    KivBitmapInfo info;
    ASSERT_TRUE(KivGetBitmapInfo(handle, &info));
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.widthBytes, 12);
    EXPECT_EQ(info.bitsPixel, 24);
    ASSERT_NE(info.bits, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(info.bits, info.bits + pixels.size()), pixels);
    EXPECT_TRUE(KivDeleteBitmap(handle));
    EXPECT_FALSE(KivGetBitmapInfo(handle, &info));
    EXPECT_FALSE(KivDeleteBitmap(handle));
}

TEST(KivBitmap, RowsArePaddedToFourBytesByDefault)
{
    struct Case {
        int width;
        int bits;
        int rowBytes;
    };
    // For example, 9 pixels of 1 bit need 2 bytes and round up to 4; 5 of 8 bits need 5 and round
    // up to 8.
    for (const Case& c : {Case{3, 24, 12}, Case{5, 8, 8}, Case{4, 32, 16}, Case{9, 1, 4}, Case{3, 16, 8}}) {
        const long handle = KivCreateBitmap(c.width, 2, c.bits, 0, nullptr);
        ASSERT_NE(handle, 0);
        KivBitmapInfo info;
        ASSERT_TRUE(KivGetBitmapInfo(handle, &info));
        EXPECT_EQ(info.widthBytes, c.rowBytes) << c.width << " x " << c.bits;
        // The last byte of the second row: without source pixels the buffer reads as zero to its
        // end.
        EXPECT_EQ(info.bits[info.widthBytes * 2 - 1], 0);
        KivDeleteBitmap(handle);
    }
}

TEST(KivBitmap, RefusesDescriptionsThatDoNotHold)
{
    struct Case {
        int width, height, bits, rowBytes;
    };
    // A row of 4 pixels at 24 bits needs 12 bytes, so 11 is too short; the last case would need
    // 2^34 bytes.
    for (const Case& c : {Case{0, 2, 8, 0}, Case{2, 0, 8, 0}, Case{-1, 2, 8, 0}, Case{2, 2, 12, 0}, Case{2, 2, 0, 0},
                          Case{4, 2, 24, 11}, Case{4, 2, 8, -4}, Case{1 << 20, 1 << 12, 32, 0}}) {
        EXPECT_EQ(KivCreateBitmap(c.width, c.height, c.bits, c.rowBytes, nullptr), 0)
            << c.width << " " << c.height << " " << c.bits << " " << c.rowBytes;
    }
}

TEST(KivBitmap, DeviceBitmapHidesItsPixels)
{
    const long handle = KivCreateDeviceBitmap(4, 4, 32);
    ASSERT_NE(handle, 0);
    KivBitmapInfo info;
    ASSERT_TRUE(KivGetBitmapInfo(handle, &info));
    EXPECT_EQ(info.bits, nullptr);
    EXPECT_EQ(info.widthBytes, 16);
    KivDeleteBitmap(handle);
}

TEST(KivBitmap, HandlesAreDistinctNonZeroAndFitThirtyTwoBits)
{
    const int before = KivBitmapCount();
    std::set<long> handles;
    for (int i = 0; i < 50; ++i) {
        const long handle = KivCreateBitmap(1, 1, 8, 0, nullptr);
        ASSERT_NE(handle, 0);
        // Where long has 64 bits, a handle beyond 32 would change in this round trip.
        EXPECT_EQ(static_cast<long>(static_cast<std::int32_t>(handle)), handle);
        handles.insert(handle);
    }
    // The set drops duplicates, so 50 entries mean 50 distinct handles.
    EXPECT_EQ(handles.size(), 50u);
    EXPECT_EQ(KivBitmapCount(), before + 50);
    for (long handle : handles)
        KivDeleteBitmap(handle);
    EXPECT_EQ(KivBitmapCount(), before);
}

TEST(KivBitmap, UnknownHandlesAndNullOutputsAreRefused)
{
    KivBitmapInfo info;
    // A marker that shows a refused lookup leaves the output untouched.
    info.width = 77;
    EXPECT_FALSE(KivGetBitmapInfo(0, &info));
    EXPECT_FALSE(KivGetBitmapInfo(-5, &info));
    EXPECT_EQ(info.width, 77);
    const long handle = KivCreateBitmap(1, 1, 8, 0, nullptr);
    EXPECT_FALSE(KivGetBitmapInfo(handle, nullptr));
    KivDeleteBitmap(handle);
}

TEST(KivBitmapObject, DeletesItsBitmapWhenDestroyed)
{
    const long handle = KivCreateBitmap(2, 2, 8, 0, nullptr);
    {
        KivBitmapObject owner(handle);
        KivBitmapInfo info;
        EXPECT_TRUE(owner.GetBitmap(&info));
        EXPECT_EQ(info.width, 2);
    }
    KivBitmapInfo info;
    EXPECT_FALSE(KivGetBitmapInfo(handle, &info));
}

TEST(KivBitmapObject, AttachReplacesAndDetachKeeps)
{
    const long first = KivCreateBitmap(1, 1, 8, 0, nullptr);
    const long second = KivCreateBitmap(1, 1, 8, 0, nullptr);
    KivBitmapInfo info;
    {
        KivBitmapObject owner;
        EXPECT_FALSE(owner.DeleteObject());
        owner.Attach(first);
        // Attaching over a held handle deletes the earlier bitmap.
        owner.Attach(second);
        EXPECT_FALSE(KivGetBitmapInfo(first, &info));
        // After Detach the owner's destructor leaves the bitmap alive, so the test deletes it
        // itself.
        EXPECT_EQ(owner.Detach(), second);
        EXPECT_EQ(owner.Handle(), 0);
    }
    EXPECT_TRUE(KivGetBitmapInfo(second, &info));
    KivDeleteBitmap(second);
}
