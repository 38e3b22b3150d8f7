#pragma once

// What passes between the library and its JPEG XR decoding process.

#include "JxrCodec.h"

#include <cstddef>
#include <cstdint>

namespace kiv3dio {

// Descriptors the decoding process finds open: the file's bytes (a file of
// exactly their size), the file it fills with its report and pixels, and
// the pipe for the pixel count the file's header declares.
constexpr int kJxrBytesFd = 3;
constexpr int kJxrReportFd = 4;
constexpr int kJxrDeclaredFd = 5;

// What the decoding process leaves at the start of its report file; the
// pixels follow at kPixelsAt.
struct ChildReport {
    int32_t decoded = 0; // 1: pixels follow; 2: a pixel format without a layout
    int32_t width = 0;
    int32_t height = 0;
    int32_t layout = -1;
    uint64_t bytes = 0;
};
constexpr size_t kPixelsAt = 4096;

inline int typeOfLayout(int layout)
{
    switch (layout) {
    case JxrColour8: return CV_8UC4;
    case JxrGreyFloat: return CV_32F;
    case JxrPointsFloat: return CV_32FC4;
    default: return -1;
    }
}

} // namespace kiv3dio
