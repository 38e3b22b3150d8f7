#include "JpegPicture.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// The decoder's headers are C and need the size types declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace KIVNS {

namespace {

uint32_t bigEndian16(const unsigned char* b)
{
    return uint32_t(b[0]) << 8 | b[1];
}

bool isFrameMarker(unsigned char marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isRestart(unsigned char marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

// Reads the frame header that starts at b[i] (its length field), and the
// identifiers of its components into ids.
void readFrame(const unsigned char* b, size_t i, size_t segmentEnd, unsigned char marker, JpegLayout& layout,
               std::vector<unsigned char>& ids)
{
    if (segmentEnd - i < 8)
        return;
    layout.frame = true;
    layout.process = static_cast<uint8_t>(marker - 0xC0);
    layout.arithmetic = marker >= 0xC9;
    layout.height = bigEndian16(b + i + 3);
    layout.width = bigEndian16(b + i + 5);
    const size_t components = b[i + 7];
    const size_t first = i + 8;
    if (segmentEnd - first < 3 * components)
        return;
    uint32_t hMax = 1, vMax = 1;
    for (size_t k = 0; k < components; ++k) {
        hMax = std::max<uint32_t>(hMax, b[first + 3 * k + 1] >> 4);
        vMax = std::max<uint32_t>(vMax, b[first + 3 * k + 1] & 15);
    }
    for (size_t k = 0; k < components; ++k) {
        ids.push_back(b[first + 3 * k]);
        const uint64_t h = std::max(1, b[first + 3 * k + 1] >> 4);
        const uint64_t v = std::max(1, b[first + 3 * k + 1] & 15);
        const uint64_t across = (uint64_t(layout.width) * h + 8 * hMax - 1) / (8 * hMax);
        const uint64_t down = (uint64_t(layout.height) * v + 8 * vMax - 1) / (8 * vMax);
        layout.blocks += across * down;
    }
}

// Counts the coded bytes of the scan data that starts at b[i]; returns
// where the marker that ends it starts, or n.
size_t countScanData(const unsigned char* b, size_t i, size_t n, JpegLayout& layout)
{
    while (i < n) {
        const void* ff = std::memchr(b + i, 0xFF, n - i);
        if (ff == nullptr) {
            layout.codedBytes += n - i;
            return n;
        }
        const size_t at = static_cast<size_t>(static_cast<const unsigned char*>(ff) - b);
        layout.codedBytes += at - i;
        size_t next = at;
        while (next < n && b[next] == 0xFF)
            ++next;
        if (next >= n)
            return n;
        if (b[next] == 0x00)
            ++layout.codedBytes;
        else if (!isRestart(b[next]))
            return at;
        i = next + 1;
    }
    return n;
}

} // namespace

JpegLayout jpegLayout(const std::string& bytes)
{
    JpegLayout layout;
    std::vector<unsigned char> frameComponents;
    std::vector<unsigned char> scannedComponents;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (n < 2 || b[0] != 0xFF || b[1] != 0xD8)
        return layout;
    size_t i = 2;
    while (i < n) {
        if (b[i] != 0xFF) {
            // Stray bytes before a marker: the decoder judges them.
            const void* ff = std::memchr(b + i, 0xFF, n - i);
            if (ff == nullptr)
                break;
            i = static_cast<size_t>(static_cast<const unsigned char*>(ff) - b);
        }
        while (i < n && b[i] == 0xFF)
            ++i;
        if (i >= n)
            break;
        const unsigned char marker = b[i++];
        if (marker == 0xD9)
            break;
        if (marker == 0x00 || marker == 0x01 || isRestart(marker) || marker == 0xD8)
            continue;
        if (n - i < 2)
            break;
        const size_t segmentEnd = i + bigEndian16(b + i);
        if (segmentEnd > n)
            break;
        if (isFrameMarker(marker) && !layout.frame)
            readFrame(b, i, segmentEnd, marker, layout, frameComponents);
        if (marker == 0xDA && segmentEnd - i > 2) {
            for (size_t k = i + 3; k + 2 <= segmentEnd && k < i + 3 + 2 * size_t(b[i + 2]); k += 2)
                scannedComponents.push_back(b[k]);
        }
        i = marker == 0xDA ? countScanData(b, segmentEnd, n, layout) : segmentEnd;
    }
    layout.everyComponentScanned = std::all_of(frameComponents.begin(), frameComponents.end(), [&](unsigned char c) {
        return std::find(scannedComponents.begin(), scannedComponents.end(), c) != scannedComponents.end();
    });
    return layout;
}

bool jpegDataFillsFrame(const JpegLayout& layout)
{
    uint64_t bitsPerBlock = 0;
    if (layout.process == 0 || layout.process == 1)
        bitsPerBlock = 2;
    else if (layout.process == 2)
        bitsPerBlock = 1;
    return layout.codedBytes * 8 >= layout.blocks * bitsPerBlock;
}

namespace {

bool isDamage(int code)
{
    switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

void onError(j_common_ptr info)
{
    leave(info);
}

// Level -1 is a warning; a warning of damage ends the decoding at once.
void onMessage(j_common_ptr info, int level)
{
    if (level < 0 && isDamage(info->err->msg_code))
        leave(info);
}

void silent(j_common_ptr) {}

// Whether the scans of a progressive stream sent every coefficient of
// every component down to its last bit.
bool progressionComplete(const jpeg_decompress_struct& info)
{
    for (int c = 0; c < info.num_components; ++c) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (info.coef_bits[c][k] != 0)
                return false;
        }
    }
    return true;
}

// The decoder and its state, kept out of the frame that sets the jump, so
// that nothing the jump passes over is left half changed.
class Decoder {
public:
    Decoder()
    {
        m_info.err = jpeg_std_error(&m_errors.manager);
        m_errors.manager.error_exit = onError;
        m_errors.manager.emit_message = onMessage;
        m_errors.manager.output_message = silent;
    }
    ~Decoder()
    {
        if (m_created)
            jpeg_destroy_decompress(&m_info);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool decode(const std::string& bytes, cv::Mat& rows);

private:
    bool run(const std::string& bytes, cv::Mat& rows);

    jpeg_decompress_struct m_info{};
    ErrorJump m_errors{};
    bool m_created = false;
};

bool Decoder::decode(const std::string& bytes, cv::Mat& rows)
{
    if (setjmp(m_errors.jump) != 0)
        return false;
    return run(bytes, rows);
}

bool Decoder::run(const std::string& bytes, cv::Mat& rows)
{
    jpeg_create_decompress(&m_info);
    m_created = true;
    // Past the last byte the source makes up an end of image, with a
    // warning of damage. An arithmetic-coded scan reads on past its coded
    // data with zero bits: its encoder leaves out the zero bytes its code
    // ends with, so a whole scan of alike blocks may end its data long
    // before its last block, and a scan cut short cannot be told from it.
    jpeg_mem_src(&m_info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&m_info, TRUE) != JPEG_HEADER_OK)
        return false;
    switch (m_info.num_components) {
    case 1: m_info.out_color_space = JCS_GRAYSCALE; break;
    case 4: m_info.out_color_space = JCS_CMYK; break;
    default: m_info.out_color_space = JCS_EXT_BGR; break;
    }
    // A stream of several scans is read whole here.
    jpeg_start_decompress(&m_info);
    if (m_info.progressive_mode && !progressionComplete(m_info))
        return false;
    const int channels = m_info.output_components;
    if (channels != (m_info.num_components == 4 ? 4 : m_info.num_components == 1 ? 1 : 3))
        return false;
    rows.create(static_cast<int>(m_info.output_height), static_cast<int>(m_info.output_width), CV_8UC(channels));
    while (m_info.output_scanline < m_info.output_height) {
        JSAMPROW row = rows.ptr<uchar>(static_cast<int>(m_info.output_scanline));
        jpeg_read_scanlines(&m_info, &row, 1);
    }
    // Reads on to the end of the stream, where missing data shows.
    jpeg_finish_decompress(&m_info);
    return true;
}

// CMYK samples as the usual picture readers turn them into BGR.
cv::Mat cmykToBgr(const cv::Mat& cmyk)
{
    cv::Mat bgr(cmyk.rows, cmyk.cols, CV_8UC3);
    for (int r = 0; r < cmyk.rows; ++r) {
        const uchar* in = cmyk.ptr<uchar>(r);
        uchar* out = bgr.ptr<uchar>(r);
        for (int c = 0; c < cmyk.cols; ++c, in += 4, out += 3) {
            const int k = in[3];
            out[2] = static_cast<uchar>(k - ((255 - in[0]) * k >> 8));
            out[1] = static_cast<uchar>(k - ((255 - in[1]) * k >> 8));
            out[0] = static_cast<uchar>(k - ((255 - in[2]) * k >> 8));
        }
    }
    return bgr;
}

} // namespace

cv::Mat decodeJpeg(const std::string& bytes)
{
    cv::Mat rows;
    {
        Decoder decoder;
        if (!decoder.decode(bytes, rows))
            return cv::Mat();
    }
    return rows.channels() == 4 ? cmykToBgr(rows) : rows;
}

} // namespace KIVNS
