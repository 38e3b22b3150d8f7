// The JPEG XR decoder as a process of its own, started by the library for
// each file it reads: the codec has memory faults on corrupt bit streams
// that no check of the header can rule out, and loops without end on
// others, so a fault or a loop here costs the file, not the program. It
// finds the file's bytes, its report file and the pipe for the declared
// pixel count open (JxrDecodeReport.h), and is timed and ended by the
// library.
#include "JxrCodec.h"
#include "JxrDecodeReport.h"

#include <opencv2/core/mat.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Last: the codec's headers define many short macros.
#include "JxrCodecObjects.h"

namespace kiv3dio {
namespace {

bool sameFormat(const PKPixelFormatGUID& a, const PKPixelFormatGUID& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The 8-bit colour formats: bytes a pixel, and whether red comes first.
struct Colour8 {
    int bytes = 0;
    bool redFirst = false;
};

Colour8 colour8Of(const PKPixelFormatGUID& f)
{
    const struct {
        const PKPixelFormatGUID* format;
        Colour8 layout;
    } rows[] = {
        {&GUID_PKPixelFormat24bppBGR, {3, false}},  {&GUID_PKPixelFormat24bppRGB, {3, true}},
        {&GUID_PKPixelFormat32bppBGR, {4, false}},  {&GUID_PKPixelFormat32bppBGRA, {4, false}},
        {&GUID_PKPixelFormat32bppPBGRA, {4, false}}, {&GUID_PKPixelFormat32bppRGB, {4, true}},
        {&GUID_PKPixelFormat32bppRGBA, {4, true}},  {&GUID_PKPixelFormat32bppPRGBA, {4, true}},
    };
    for (const auto& row : rows) {
        if (sameFormat(f, *row.format))
            return row.layout;
    }
    return {};
}

// Pixels decoded in their own layout, spread in place to blue, green, red
// and 255 (right to left, so no byte is overwritten before it is read).
// The codec's own 24-to-32-bit converter scrambles rows in place.
void spreadColour8(cv::Mat& pixels, const Colour8& layout)
{
    for (int r = 0; r < pixels.rows; ++r) {
        unsigned char* row = pixels.ptr<unsigned char>(r);
        for (int c = pixels.cols - 1; c >= 0; --c) {
            const unsigned char* p = row + static_cast<size_t>(c) * layout.bytes;
            const unsigned char first = p[0], second = p[1], third = p[2];
            unsigned char* out = row + 4 * static_cast<size_t>(c);
            out[0] = layout.redFirst ? third : first;
            out[1] = second;
            out[2] = layout.redFirst ? first : third;
            out[3] = 255;
        }
    }
}

bool insideStream(U32 offset, U32 count, size_t size)
{
    return count > 0 && offset <= size && count <= size - offset;
}

// Decodes into the report file and reports there. The file grows from
// zeros, so channels the codec leaves unwritten (the alpha of a file
// without one) read as 0. The pixel count the header declares goes to
// sizeFd first, so the library can allow time for it, and the kernel's
// limit on its processor time comes down to that time. 0 once the report
// is written.
int decodeInto(int fd, int sizeFd, const unsigned char* bytes, size_t size)
{
    ByteStream stream(bytes, size);
    Decoder decoder;
    if (!decoder.create(IID_PKImageWmpDecode) || Failed(decoder->Initialize(decoder.get(), &stream.ws)))
        return 1;
    // The codec reads a short stream as if zeros followed; a truncated file
    // is refused here instead of decoding to made-up pixels. The reference
    // encoder records a planar alpha plane's byte count as the whole
    // file's, so only its start is checked.
    const WmpDEMisc& parts = decoder->WMP.wmiDEMisc;
    if (!insideStream(parts.uImageOffset, parts.uImageByteCount, size) || parts.uAlphaOffset >= size)
        return 1;
    PKPixelFormatGUID format;
    I32 w = 0, h = 0;
    if (Failed(decoder->GetPixelFormat(decoder.get(), &format)) || Failed(decoder->GetSize(decoder.get(), &w, &h)))
        return 1;
    // The codec trusts its header's size for every buffer it makes.
    const long long declared = static_cast<long long>(w) * h;
    if (w < 1 || h < 1 || declared > kJxrMaxPixels)
        return 1;
    if (::write(sizeFd, &declared, sizeof declared) != static_cast<ssize_t>(sizeof declared))
        return 1;
    // Only ever lowered: the library may have started it under less.
    rlimit limit = jxrProcessorLimit(jxrTimeAllowed(declared));
    rlimit given {};
    if (::getrlimit(RLIMIT_CPU, &given) != 0)
        return 1;
    limit.rlim_cur = limit.rlim_max = (std::min)(limit.rlim_max, given.rlim_max);
    if (::setrlimit(RLIMIT_CPU, &limit) != 0)
        return 1;
    // An alpha plane of the file is decoded too, not left at zero.
    if (decoder->WMP.bHasAlpha)
        decoder->WMP.wmiSCP.uAlphaMode = 2;
    decoder->WMP.wmiI.cThumbnailWidth = decoder->WMP.wmiI.cWidth;
    decoder->WMP.wmiI.cThumbnailHeight = decoder->WMP.wmiI.cHeight;

    ChildReport report;
    const Colour8 colour = colour8Of(format);
    if (colour.bytes != 0)
        report.layout = JxrColour8;
    else if (sameFormat(format, GUID_PKPixelFormat32bppGrayFloat))
        report.layout = JxrGreyFloat;
    else if (sameFormat(format, GUID_PKPixelFormat128bppRGBAFloat))
        report.layout = JxrPointsFloat;
    const int type = typeOfLayout(report.layout);
    const size_t n = type < 0 ? 0 : static_cast<size_t>(w) * h * CV_ELEM_SIZE(type);
    if (::ftruncate(fd, static_cast<off_t>(kPixelsAt + n)) != 0)
        return 1;
    void* map = ::mmap(nullptr, kPixelsAt + n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return 1;
    unsigned char* base = static_cast<unsigned char*>(map);
    report.decoded = 2;
    if (type >= 0) {
        cv::Mat out(h, w, type, base + kPixelsAt);
        const PKRect rect {0, 0, w, h};
        if (Failed(decoder->Copy(decoder.get(), &rect, out.data, static_cast<U32>(out.step[0]))))
            return 1;
        if (report.layout == JxrColour8)
            spreadColour8(out, colour);
        decoder.completed();
        report.decoded = 1;
        report.width = w;
        report.height = h;
        report.bytes = n;
    }
    std::memcpy(base, &report, sizeof report);
    // Last, so the library never takes a half-written report for a whole one.
    __atomic_store_n(reinterpret_cast<uint64_t*>(base + offsetof(ChildReport, end)), kJxrReportEnd,
                     __ATOMIC_RELEASE);
    return 0;
}

// The file's bytes as the library left them.
int decodeGivenBytes()
{
    struct stat st {};
    if (::fstat(kJxrBytesFd, &st) != 0 || st.st_size < 1)
        return 1;
    const size_t size = static_cast<size_t>(st.st_size);
    void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, kJxrBytesFd, 0);
    if (bytes == MAP_FAILED)
        return 1;
    return decodeInto(kJxrReportFd, kJxrDeclaredFd, static_cast<const unsigned char*>(bytes), size);
}

} // namespace
} // namespace kiv3dio

int main()
{
    // Ended at once: nothing is left to free or flush, and a leak report
    // of the codec's would turn a decoded file into a failure.
    ::_exit(kiv3dio::decodeGivenBytes());
}
