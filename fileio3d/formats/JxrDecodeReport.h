#pragma once

// What passes between the library and its JPEG XR decoding process.

#include "JxrCodec.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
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
// pixels follow at kPixelsAt. `end` is written last, once the rest of the
// report and every pixel is in place: a report without it is half written
// (the process was killed, or ran out of its time), whatever the process's
// exit looked like.
struct ChildReport {
    int32_t decoded = 0; // 1: pixels follow; 2: a pixel format without a layout
    int32_t width = 0;
    int32_t height = 0;
    int32_t layout = -1;
    uint64_t bytes = 0;
    uint64_t end = 0;
};
constexpr uint64_t kJxrReportEnd = 0x6B69762D6A78722EULL; // "kiv-jxr."
constexpr size_t kPixelsAt = 4096;

// The processor time a decode may use for an image of `pixels` pixels (see
// kJxrTimeFloor).
inline std::chrono::milliseconds jxrTimeAllowed(long long pixels)
{
    const long long megapixels = ((std::min)((std::max)(pixels, 0LL), kJxrMaxPixels) + 999999) / 1000000;
    return kJxrTimeFloor + kJxrTimePerMegapixel * megapixels;
}

// A second guard should the library not be there to end the decoder: the
// kernel ends it once it has used more processor time than it is allowed
// in all. Soft and hard limits alike, so it gets SIGKILL, not a core dump.
// The decoder starts under the limit for the largest image and lowers it
// itself once it knows the pixel count its file declares.
inline rlimit jxrProcessorLimit(std::chrono::milliseconds allowed)
{
    const rlim_t seconds = static_cast<rlim_t>(allowed.count() / 1000 + 2);
    return rlimit {seconds, seconds};
}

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
