#include "RangeMriFormat.h"

#include "CloudFileCommon.h"
#include "LargeMatAllocator.h"
#include "LZF.h"
#include "PcdFormat.h"
#include "MappedFile.h"
#include "RangeKernels.h"
#include "KivSafeFileWriter.h"
#include "PathText.h"
#include "RangeCalibration.h"
#include "StatusCodes.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace kiv3dio {

namespace {

constexpr size_t kHeaderBytes = 160;
// LZF turns at most 3 stored bytes into 264 output bytes.
constexpr uint64_t kMaxLzfRatio = 88;
// The largest float, which older files also used for a missing height.
constexpr double kFloatMarker = 3.4028234663852886e38;

template <typename T>
void put(unsigned char* at, T v)
{
    std::memcpy(at, &v, sizeof v);
}

template <typename T>
T get(const char* at)
{
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

long readMriBody(RangeBuffers& out, const std::wstring& path)
{
    // The payload is read by read calls; only the header through the map.
    MappedFile file;
    if (!file.open(utf8Path(path), false))
        return OpenFailed;
    if (file.size() < kHeaderBytes)
        return BadContent;
    const char* d = file.data();
    const int32_t cols = get<int32_t>(d + 4);
    const int32_t rows = get<int32_t>(d + 8);
    const double resolutionX = get<double>(d + 12);
    const double resolutionY = get<double>(d + 20);
    const int32_t packedSize = get<int32_t>(d + 156);
    if (cols <= 0 || rows <= 0 || packedSize <= 0 || static_cast<uint64_t>(packedSize) > file.size() - kHeaderBytes)
        return BadContent;
    const uint64_t rawSize = uint64_t(cols) * uint64_t(rows) * sizeof(double);
    if (rawSize > std::numeric_limits<unsigned int>::max() || rawSize > uint64_t(packedSize) * kMaxLzfRatio)
        return BadContent;
    cv::Mat heights = largeMat(rows, cols, CV_64F);
    auto* samples = reinterpret_cast<double*>(heights.data);
    // The stream decodes a window at a time, read by read calls; each
    // stretch of whole doubles is copied into the heights with the old
    // missing mark replaced on the way.
    const bool decoded = LZF::decompressStream(
        [&](size_t from, void* to, size_t n) { return file.readAt(kHeaderBytes + from, to, n); },
        static_cast<size_t>(packedSize), static_cast<size_t>(rawSize), sizeof(double),
        [&](size_t offset, const unsigned char* bytes, size_t n) {
            double* at = samples + offset / sizeof(double);
            for (size_t i = 0; i < n / sizeof(double); ++i) {
                double v;
                std::memcpy(&v, bytes + i * sizeof(double), sizeof v);
                at[i] = v == kFloatMarker ? std::numeric_limits<double>::lowest() : v;
            }
        });
    if (!decoded)
        return BadContent;
    out.setMetricHeights(heights, resolutionX, resolutionY);
    return Ok;
}

long writeMriBody(FileOperationImpl&, const RangeSource& in, const std::wstring& path)
{
    const RangeHeader& h = in.header;
    if (in.samples.dims != 2)
        return NothingToWrite;
    const uint64_t rawSize = uint64_t(in.samples.total()) * sizeof(double);
    if (rawSize == 0 || rawSize > std::numeric_limits<int32_t>::max() / 2)
        return NothingToWrite;
    // The file keeps heights and X and Y resolutions alone: a Z calibration
    // that makes heights no number, or carries them past the doubles, would
    // lose them.
    if (!heightsFit(in.samples, h.offsetZ, h.resolutionZ, HeightStore::Doubles))
        return NothingToWrite;
    // Doubles are scaled too: the reader reports Z resolution 1 and offset 0.
    // Each piece of heights is scaled from its stretch of samples, seen as
    // one row, by the worker that packs it.
    const cv::Mat samples = in.samples.isContinuous() ? in.samples : in.samples.clone();
    auto scale = [&](uint64_t offset, void* out, size_t length) {
        if (offset % sizeof(double) != 0 || length % sizeof(double) != 0)
            return false;
        const auto first = static_cast<size_t>(offset / sizeof(double));
        const int count = static_cast<int>(length / sizeof(double));
        const cv::Mat from(1, count, samples.type(), const_cast<uchar*>(samples.data) + first * samples.elemSize());
        cv::Mat to(1, count, CV_64F, out);
        return transTypeAlgMRI(from, to, h.offsetZ, h.resolutionZ) && to.data == out;
    };
    double probe = 0.0;
    if (!scale(0, &probe, sizeof probe))
        return NothingToWrite;
    unsigned char head[kHeaderBytes] = {};
    put<int32_t>(head, 1);
    put<int32_t>(head + 4, samples.cols);
    put<int32_t>(head + 8, samples.rows);
    put<double>(head + 12, h.resolutionX);
    put<double>(head + 20, h.resolutionY);
    for (int i = 0; i < 4; ++i)
        put<double>(head + 28 + 8 * (5 * i), 1.0);

    KIVNS::KivSafeFileWriter out;
    if (!out.open(utf8Path(path)))
        return OpenFailed;
    out.write(head, sizeof head);
    // The packed size at 156 is known once the stream is written.
    uint64_t packed = 0;
    if (!writeLzfStream(out, scale, rawSize, &packed) || packed == 0
        || packed > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return MriWriteFailed;
    out.writeU32At(156, static_cast<uint32_t>(packed));
    out.writeU32(0);
    return out.commit() ? Ok : MriWriteFailed;
}

} // namespace

long readRangeImageMri(FileOperationImpl&, RangeBuffers& out, const std::wstring& path, bool)
{
    return guardedRead(MriReadFailed, BadContent, [&] { return readMriBody(out, path); });
}

long writeRangeImageMri(FileOperationImpl& work, const RangeSource& in, const std::wstring& path, bool, int)
{
    return guarded(MriWriteFailed, [&] { return writeMriBody(work, in, path); });
}

} // namespace kiv3dio
