#pragma once

#include "KivImage.h"

#include <QImage>
#include <QRgb>
#include <QVector>

#include <cstddef>
#include <string>

namespace KIVNS {
class KivImageOperation;
}

// Conversion of in-house images into Qt images for display, at full size,
// and of grabbed window pictures back into in-house images.

// The 256-entry palette of one-channel pictures: the blue-to-red colour
// table for colour coding 1, grey for every other coding.
const QVector<QRgb>& displayPalette(int coding);

// True when the image exists and has a width and a height.
bool isValidImage(const KivImage* image);

// Renders the whole image into *out at full size: one channel into an
// indexed picture (16-bit samples as the nearest integer to sample / 257),
// two channels into RGB16, three into RGB32 (RGB888 when no RGB32 picture
// can be made), four into ARGB32. Samples of 8 or 16 bits only; any other
// depth or channel count leaves *out as it was. Large images are converted
// on the worker threads. `operations` belongs to the caller and is not used:
// the division runs in this module's own row kernels, so one operation
// object shared by several threads is never touched here.
void toDisplayQImage(const KivImage* image, int coding, QImage* out,
                     KIVNS::KivImageOperation* operations = nullptr);

// Replaces the pixels of *out by a copy of the picture: indexed pictures
// give one channel (the index), 32-bit pictures three (blue, green, red);
// any other format leaves *out without pixels.
void fromDisplayQImage(const QImage* image, KivImage* out);

// A file name in UTF-8 as a wide string (8-bit names are UTF-8 here, so
// both settings of `utf8` decode UTF-8).
std::wstring toWideString(const char* text, bool utf8);

// Pixel packers over the byte range [begin, end) of source pixels; only
// whole pixels are read, and exactly the pixels' bytes are written.
// 3-byte pixels into 4-byte pixels with a fourth byte of 255.
void bgr24ToRgb32(const unsigned char* begin, const unsigned char* end, unsigned char* out);
// 3-byte pixels with their first and third bytes exchanged.
void bgr24ToRgb888(const unsigned char* begin, const unsigned char* end, unsigned char* out);
// 4-byte pixels into 3-byte pixels, the fourth byte dropped.
void rgb32ToBgr24(const unsigned char* begin, const unsigned char* end, unsigned char* out);
// 16-bit samples into 8-bit samples, each the nearest integer to sample / 257.
void divideSamplesBy257(const unsigned short* begin, std::size_t count, unsigned char* out);
