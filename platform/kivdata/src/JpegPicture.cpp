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
        if (marker == 0xDA) {
            i = countScanData(b, segmentEnd, n, layout);
            if (i < n)
                layout.scanEnds.push_back(i);
        } else {
            i = segmentEnd;
        }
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

// A whole arithmetic-coded scan reads a few zero bytes past its coded data;
// a run of flat blocks at its end a few more, then about one in 4000
// blocks. These allow several times that. The scans refining the DC
// coefficients code a bit per block at even odds: a byte in 8 blocks.
constexpr uint64_t kZeroBytesAlways = 32;
constexpr uint64_t kBlocksPerZeroByte = 512;
constexpr uint64_t kBlocksPerZeroByteRefiningDc = 8;

// Gives the decoder the stream in pieces that end where the coded data of
// a scan ends. An arithmetic decoder reads on past that point with zero
// bits while the scan has blocks left, since an encoder leaves out the zero
// bytes its code ends with; a scan cut short reads on the same way and
// makes up its blocks. The source gives those zero bytes itself and counts
// them, so that a scan asking for more than a whole one would is refused
// at once, before it makes up the rest of the picture.
class ScanSource {
public:
    ScanSource(const std::string& bytes, const std::vector<size_t>& scanEnds)
        : m_bytes(reinterpret_cast<const JOCTET*>(bytes.data())), m_size(bytes.size()), m_scanEnds(scanEnds)
    {
        m_manager.init_source = [](j_decompress_ptr) {};
        m_manager.fill_input_buffer = fill;
        m_manager.skip_input_data = skip;
        m_manager.resync_to_restart = jpeg_resync_to_restart;
        m_manager.term_source = [](j_decompress_ptr) {};
    }
    ScanSource(const ScanSource&) = delete;
    ScanSource& operator=(const ScanSource&) = delete;

    // The decoder finds this source through its client data.
    void attach(jpeg_decompress_struct& info)
    {
        info.client_data = this;
        info.src = &m_manager;
    }

private:
    static boolean fill(j_decompress_ptr info);
    static void skip(j_decompress_ptr info, long count);
    uint64_t zerosAllowed(const jpeg_decompress_struct& info) const;

    jpeg_source_mgr m_manager{};
    const JOCTET* m_bytes;
    size_t m_size;
    const std::vector<size_t>& m_scanEnds;
    // The first byte not given yet, and the first scan end not passed.
    size_t m_next = 0;
    size_t m_scan = 0;
    // The zero bytes given to the present scan, from which row on.
    uint64_t m_zeros = 0;
    JDIMENSION m_zerosFrom = 0;
};

boolean ScanSource::fill(j_decompress_ptr info)
{
    static const JOCTET zero = 0;
    static const JOCTET endOfImage[] = {0xFF, JPEG_EOI};
    ScanSource& source = *static_cast<ScanSource*>(info->client_data);
    const std::vector<size_t>& ends = source.m_scanEnds;
    while (source.m_scan < ends.size() && ends[source.m_scan] < source.m_next)
        ++source.m_scan;
    const bool atScanEnd = source.m_scan < ends.size() && ends[source.m_scan] == source.m_next;
    jpeg_source_mgr& manager = source.m_manager;
    if (atScanEnd && info->arith_code && info->input_iMCU_row < info->total_iMCU_rows) {
        if (source.m_zeros == 0)
            source.m_zerosFrom = info->input_iMCU_row;
        if (++source.m_zeros > source.zerosAllowed(*info))
            ERREXIT(info, JERR_INPUT_EOF);
        manager.next_input_byte = &zero;
        manager.bytes_in_buffer = 1;
        return TRUE;
    }
    if (atScanEnd) {
        ++source.m_scan;
        source.m_zeros = 0;
    }
    if (source.m_next >= source.m_size) {
        // As the library's own memory source does: an end of image made up,
        // with a warning of damage.
        WARNMS(info, JWRN_JPEG_EOF);
        manager.next_input_byte = endOfImage;
        manager.bytes_in_buffer = sizeof endOfImage;
        return TRUE;
    }
    const size_t limit = source.m_scan < ends.size() ? ends[source.m_scan] : source.m_size;
    manager.next_input_byte = source.m_bytes + source.m_next;
    manager.bytes_in_buffer = limit - source.m_next;
    source.m_next = limit;
    return TRUE;
}

void ScanSource::skip(j_decompress_ptr info, long count)
{
    jpeg_source_mgr& manager = *info->src;
    while (count > static_cast<long>(manager.bytes_in_buffer)) {
        count -= static_cast<long>(manager.bytes_in_buffer);
        manager.bytes_in_buffer = 0;
        fill(info);
    }
    if (count > 0) {
        manager.next_input_byte += count;
        manager.bytes_in_buffer -= static_cast<size_t>(count);
    }
}

uint64_t ScanSource::zerosAllowed(const jpeg_decompress_struct& info) const
{
    uint64_t blocksPerRow = uint64_t(info.MCUs_per_row) * uint64_t(info.blocks_in_MCU);
    // A scan of one component has a row of blocks in each of its MCU rows.
    if (info.comps_in_scan == 1)
        blocksPerRow *= uint64_t(info.cur_comp_info[0]->v_samp_factor);
    const uint64_t rows = uint64_t(info.input_iMCU_row - m_zerosFrom) + 1;
    const bool refiningDc = info.progressive_mode && info.Ss == 0 && info.Ah != 0;
    return kZeroBytesAlways + rows * blocksPerRow / (refiningDc ? kBlocksPerZeroByteRefiningDc : kBlocksPerZeroByte);
}

// The decoder and its state, kept out of the frame that sets the jump, so
// that nothing the jump passes over is left half changed.
class Decoder {
public:
    Decoder(const std::string& bytes, const JpegLayout& layout) : m_source(bytes, layout.scanEnds)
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

    bool decode(cv::Mat& rows);

private:
    bool run(cv::Mat& rows);

    jpeg_decompress_struct m_info{};
    ErrorJump m_errors{};
    ScanSource m_source;
    bool m_created = false;
};

bool Decoder::decode(cv::Mat& rows)
{
    if (setjmp(m_errors.jump) != 0)
        return false;
    return run(rows);
}

bool Decoder::run(cv::Mat& rows)
{
    jpeg_create_decompress(&m_info);
    m_created = true;
    m_source.attach(m_info);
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

cv::Mat decodeJpeg(const std::string& bytes, const JpegLayout& layout)
{
    cv::Mat rows;
    {
        Decoder decoder(bytes, layout);
        if (!decoder.decode(rows))
            return cv::Mat();
    }
    return rows.channels() == 4 ? cmykToBgr(rows) : rows;
}

} // namespace KIVNS
