#pragma once

#include "KivExport.h"

namespace KIVNS {

// What a bitmap says about itself.
struct KivBitmapInfo {
    int width = 0;
    int height = 0;
    int widthBytes = 0; // bytes from one row to the next
    int bitsPixel = 0;
    // First byte of row 0; null for a bitmap whose pixels cannot be reached.
    const unsigned char* bits = nullptr;
};

// Process-wide bitmap objects named by handles. A handle is never 0 and
// fits in 32 signed bits, so it survives a trip through an int. The pixel
// memory stays where it is until the bitmap is deleted.

// A bitmap of `width` x `height` pixels of `bitsPixel` bits (1, 4, 8, 16, 24
// or 32). Rows are `widthBytes` apart; 0 pads them to a multiple of 4 bytes.
// `pixels` (may be null: all zero) holds height * row bytes. Returns 0 when
// the description is refused.
KIV_EXPORT long KivCreateBitmap(int width, int height, int bitsPixel, int widthBytes, const void* pixels);

// A bitmap that keeps its pixels out of reach (its description has no bits).
KIV_EXPORT long KivCreateDeviceBitmap(int width, int height, int bitsPixel);

// False, with `info` untouched, when the handle names no bitmap or `info` is null.
KIV_EXPORT bool KivGetBitmapInfo(long handle, KivBitmapInfo* info);

// False when the handle names no bitmap.
KIV_EXPORT bool KivDeleteBitmap(long handle);

// Bitmaps alive in the process.
KIV_EXPORT int KivBitmapCount();

} // namespace KIVNS
