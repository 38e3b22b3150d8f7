#include "KivPictureFile.h"

#include "JpegPicture.h"
#include "KivInputFile.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstring>

namespace KIVNS {

namespace {

// A picture file larger than this is not decoded.
constexpr uint64_t kMaxPictureBytes = uint64_t(1) << 30;
// No picture codec packs more pixels into a file byte than deflate does on
// 1-bit rows (about 8 x 1032); a header declaring more is not a picture but
// a request to allocate and fill memory the file never pays for.
constexpr uint64_t kMaxPixelsPerFileByte = 16384;
constexpr uint64_t kPixelsAlwaysTaken = uint64_t(1) << 20;
// The most pixels a picture codec is asked to decode.
constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 30;

bool isJpeg(const std::string& bytes)
{
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF
           && static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

uint32_t bigEndian(const unsigned char* b, int count)
{
    uint32_t v = 0;
    for (int i = 0; i < count; ++i)
        v = v << 8 | b[i];
    return v;
}

uint32_t littleEndian(const unsigned char* b, int count)
{
    uint32_t v = 0;
    for (int i = count - 1; i >= 0; --i)
        v = v << 8 | b[i];
    return v;
}

// The pixel count a PNG or BMP header declares, or 0 when the header does
// not say (the decoder then judges the file).
uint64_t declaredPixels(const std::string& bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (n >= 24 && std::memcmp(b, "\x89PNG", 4) == 0)
        return uint64_t(bigEndian(b + 16, 4)) * bigEndian(b + 20, 4);
    if (n >= 26 && b[0] == 'B' && b[1] == 'M') {
        if (littleEndian(b + 14, 4) == 12)
            return uint64_t(littleEndian(b + 18, 2)) * littleEndian(b + 20, 2);
        const auto height = static_cast<int32_t>(littleEndian(b + 22, 4));
        const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
        return uint64_t(littleEndian(b + 18, 4)) * rows;
    }
    return 0;
}

// OpenCV makes its table of picture codecs on first use behind a static's
// guard; a host forking while another thread held it would leave the
// child waiting for ever. The table is made when this library loads.
[[maybe_unused]] const bool g_codecsMade = cv::haveImageWriter(".png");

} // namespace

cv::Mat KivReadPictureFile(const std::string& utf8Path, int imreadFlags)
{
    KivInputFile input;
    std::string bytes;
    if (!input.open(utf8Path) || !input.readAll(bytes, kMaxPictureBytes) || bytes.empty())
        return {};
    const bool jpeg = isJpeg(bytes);
    const JpegLayout layout = jpeg ? jpegLayout(bytes) : JpegLayout();
    const uint64_t pixels = jpeg ? uint64_t(layout.width) * layout.height : declaredPixels(bytes);
    // An arithmetic coder codes a run of alike blocks in next to no bytes (a
    // flat frame of 4000 x 3000 in about 130): only the pixel cap bounds it.
    const bool arithmetic = jpeg && layout.arithmetic;
    if (!arithmetic && pixels > kPixelsAlwaysTaken + kMaxPixelsPerFileByte * bytes.size())
        return {};
    // A frame its coded data cannot fill is refused before it is allocated.
    if (jpeg && (pixels > kMaxPicturePixels || !jpegDataFillsFrame(layout) || !layout.everyComponentScanned))
        return {};
    try {
        return jpeg ? decodeJpeg(bytes)
                    : cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8U, &bytes[0]), imreadFlags);
    } catch (const cv::Exception&) {
        return {};
    }
}

} // namespace KIVNS
