#include "RangeSrtFormat.h"

#include "CloudFileCommon.h"
#include "KivDataCompression.h"
#include "LargeMatAllocator.h"
#include "LZF.h"
#include "MappedFile.h"
#include "KivSafeFileWriter.h"
#include "PathText.h"
#include "StatusCodes.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace kiv3dio {

namespace {

constexpr int32_t kVersion = 5;
// Larger payloads are refused rather than allocated from a header's word.
constexpr uint64_t kMaxRawBytes = uint64_t(1) << 30;
// LZF turns at most 3 stored bytes into 264 output bytes; zstd packs even
// a block of zeros less than this tightly.
constexpr uint64_t kMaxLzfRatio = 88;
constexpr uint64_t kMaxZstdRatio = uint64_t(1) << 16;
constexpr double kFloatMarker = 3.4028234663852886e38;

template <typename T>
bool take(ByteReader& in, T& v)
{
    return in.take(&v, sizeof v);
}

// Whether n stored bytes can stand for raw bytes at all; checked before
// anything is sized from the header's words.
bool canHold(int version, int mode, uint64_t n, uint64_t raw)
{
    if (version <= 3)
        return raw <= n * kMaxLzfRatio && raw <= std::numeric_limits<unsigned int>::max();
    return raw <= n * (mode == 0 ? kMaxLzfRatio : kMaxZstdRatio);
}

// The range-image types a file may carry: the grid, and the parameter
// model with parameters above 0.
bool modelAccepted(int type, const double (&parameters)[4])
{
    if (type == 1) {
        for (double p : parameters) {
            if (!(p > 0))
                return false;
        }
        return true;
    }
    return type == 0;
}

// Decodes exactly raw bytes into dst from the n packed bytes at at inside
// the file's map, read by read calls: LZF for versions 2 and 3, the
// library's modes after that, whose chunks each worker reads and decodes.
long unpack(FileOperationImpl& work, const MappedFile& file, int version, int mode, const char* at, size_t n,
            void* dst, size_t raw)
{
    if (!canHold(version, mode, n, raw))
        return BadContent;
    if (version <= 3) {
        const char* src = readBody(work, file, at, n);
        return src != nullptr
                       && LZF::decompress(src, static_cast<unsigned int>(n), dst, static_cast<unsigned int>(raw)) == raw
                   ? Ok
                   : BadContent;
    }
    const auto offset = static_cast<uint64_t>(at - file.data());
    KIVNS::KivDataCompression codec;
    return codec.LosslessDecompressFrom([&](size_t from, void* out,
                                            size_t length) { return file.readAt(offset + from, out, length); },
                                        n, raw, mode, dst)
                   == 0
               ? Ok
               : DecompressionFailed;
}

long readSrtBody(FileOperationImpl& work, RangeBuffers& out, const std::wstring& path, bool withColors)
{
    // The payloads are read by read calls; only the header is read through
    // the map.
    MappedFile file;
    if (!file.open(utf8Path(path), false))
        return OpenFailed;
    if (file.size() == 0)
        return BadContent;
    ByteReader in(file.data(), file.size());
    int32_t version = 0;
    if (!take(in, version))
        return BadContent;
    if (version == 1) {
        int32_t depthField = 0, heightField = 0;
        if (file.size() < 16)
            return BadContent;
        std::memcpy(&depthField, file.data() + 4, 4);
        std::memcpy(&heightField, file.data() + 12, 4);
        version = depthField >= 0 && depthField <= 6 && heightField != 0 ? 3 : 2;
    }
    if (version < 2 || version > 5)
        return BadContent;

    RangeHeader& h = out.header;
    h.resolutionX = h.resolutionY = 1.0;
    h.offsetZ = 0.0;
    int32_t depth = CV_64F, width = 0, height = 0, channels = 0, type = 0, mode = 0;
    double cal[6] = {};
    double pars[4] = {};
    bool ok = (version == 2 || take(in, depth)) && take(in, width) && take(in, height);
    for (double& v : cal)
        ok = ok && take(in, v);
    ok = ok && take(in, channels);
    if (version == 5) {
        for (double& v : pars)
            ok = ok && take(in, v);
        ok = ok && take(in, type);
    }
    if (version >= 4)
        ok = ok && take(in, mode);
    uint32_t packedSize = 0;
    ok = ok && take(in, packedSize);
    if (!ok)
        return BadContent;
    if (version == 5 && !modelAccepted(type, pars))
        return NothingToWrite;
    if (static_cast<uint32_t>(mode) > 2u)
        return CompressionRefused;
    if (packedSize == 0 || packedSize > in.remaining() || depth < 0 || depth > 6 || width <= 0 || height <= 0)
        return BadContent;

    const uint64_t samples = uint64_t(width) * uint64_t(height);
    const uint64_t raw = samples * CV_ELEM_SIZE1(depth);
    if (raw > kMaxRawBytes || !canHold(version, mode, packedSize, raw))
        return BadContent;
    cv::Mat m = largeMat(height, width, CV_MAKETYPE(depth, 1));
    long status =
        unpack(work, file, version, mode, in.skip(packedSize), packedSize, m.data, static_cast<size_t>(raw));
    if (status != Ok)
        return status;

    cv::Mat colours;
    if (withColors) {
        uint32_t colourSize = 0;
        if (!take(in, colourSize) || colourSize > in.remaining())
            return BadContent;
        if (colourSize > 0) {
            if (channels < 1 || channels > 4 || samples * uint64_t(channels) > kMaxRawBytes
                || !canHold(version, mode, colourSize, samples * uint64_t(channels)))
                return BadContent;
            colours = largeMat(height, width, CV_8UC(channels));
            status = unpack(work, file, version, mode, in.skip(colourSize), colourSize, colours.data,
                            static_cast<size_t>(samples * uint64_t(channels)));
            if (status != Ok)
                return status;
        }
    }
    if (version == 2)
        m.setTo(std::numeric_limits<double>::lowest(), m == kFloatMarker);

    h.resolutionX = cal[0];
    h.resolutionY = cal[1];
    h.resolutionZ = cal[2];
    h.offsetX = cal[3];
    h.offsetY = cal[4];
    h.offsetZ = cal[5];
    if (version == 5) {
        for (int i = 0; i < 4; ++i)
            h.parameters[i] = pars[i];
    }
    h.type = version == 5 ? type : 0;
    out.samples = m;
    out.colors = colours;
    return Ok;
}

// Writes the compressed bytes of a matrix, packed a chunk at a time while
// the chunks before are written, behind their 32-bit size word; false when
// compression failed.
bool writePacked(KIVNS::KivSafeFileWriter& out, const cv::Mat& m, int mode)
{
    const cv::Mat dense = m.isContinuous() ? m : m.clone();
    const uint64_t sizeAt = out.size();
    out.writeU32(0);
    uint64_t packed = 0;
    if (!writeLossless(
            out,
            [&](size_t offset, void* to, size_t n) {
                std::memcpy(to, dense.data + offset, n);
                return true;
            },
            dense.total() * dense.elemSize(), mode, &packed)
        || packed > std::numeric_limits<uint32_t>::max())
        return false;
    out.writeU32At(sizeAt, static_cast<uint32_t>(packed));
    return true;
}

long writeSrtBody(const RangeSource& in, const std::wstring& path, bool withColors, int mode)
{
    const cv::Mat& s = in.samples;
    if (s.empty() || s.rows < 1 || s.cols < 1 || s.channels() != 1 || s.dims != 2)
        return NothingToWrite;
    // Checked before anything is written: a refused mode leaves no file.
    if (static_cast<unsigned>(mode) > 2u)
        return CompressionRefused;
    // Nor is a file written that the reader would refuse.
    if (!modelAccepted(in.header.type, in.header.parameters))
        return NothingToWrite;
    const bool withColourBlock = withColors && !in.colors.empty() && in.colors.rows == s.rows &&
                                 in.colors.cols == s.cols && in.colors.depth() == CV_8U;

    const RangeHeader& h = in.header;
    std::vector<unsigned char> head;
    auto add = [&](const auto& v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        head.insert(head.end(), p, p + sizeof v);
    };
    add(kVersion);
    add(static_cast<int32_t>(s.depth()));
    add(static_cast<int32_t>(s.cols));
    add(static_cast<int32_t>(s.rows));
    for (double v : {h.resolutionX, h.resolutionY, h.resolutionZ, h.offsetX, h.offsetY, h.offsetZ})
        add(v);
    add(static_cast<int32_t>(in.colors.channels()));
    for (double v : h.parameters)
        add(v);
    add(static_cast<int32_t>(h.type));
    add(static_cast<int32_t>(mode));

    KIVNS::KivSafeFileWriter out;
    if (!out.open(utf8Path(path)))
        return OpenFailed;
    out.write(head.data(), head.size());
    if (!writePacked(out, s, mode))
        return CompressionFailed;
    if (withColourBlock) {
        if (!writePacked(out, in.colors, mode))
            return CompressionFailed;
    } else {
        out.writeU32(0);
    }
    return out.commit() ? Ok : SrtWriteFailed;
}

} // namespace

long readRangeImageSrt(FileOperationImpl& work, RangeBuffers& out, const std::wstring& path, bool withColors)
{
    return guardedRead(SrtReadFailed, DecompressionFailed, [&] { return readSrtBody(work, out, path, withColors); });
}

long writeRangeImageSrt(FileOperationImpl&, const RangeSource& in, const std::wstring& path, bool withColors,
                        int compression)
{
    return guarded(SrtWriteFailed, [&] { return writeSrtBody(in, path, withColors, compression); });
}

} // namespace kiv3dio
