#include "RangeEcdFormat.h"

#include "BatchWriter.h"
#include "MappedFile.h"
#include "RangeKernels.h"
#include "KivSafeFileWriter.h"
#include "PathText.h"
#include "RangeCalibration.h"
#include "StatusCodes.h"
#include "KivParallel.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace kiv3dio {

namespace {

constexpr size_t kHeaderBytes = 10240;
constexpr uint32_t kMagic = 0x01346473;
constexpr int32_t kMissing = -1000000000;
constexpr int kParallelRows = 64;

template <typename T>
T get(const char* at)
{
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

template <typename T>
void put(unsigned char* at, T v)
{
    std::memcpy(at, &v, sizeof v);
}

bool plausible(double resolution)
{
    return resolution > 0.0 && resolution <= 1000.0;
}

template <typename Body>
void forRows(int rows, Body&& body)
{
    const tbb::blocked_range<int> all(0, rows);
    if (rows < kParallelRows)
        body(all);
    else
        kiv::parallelFor(all, body, tbb::auto_partitioner());
}

long readEcdBody(RangeBuffers& out, const std::wstring& path)
{
    MappedFile file;
    if (!file.open(utf8Path(path)))
        return OpenFailed;
    if (file.size() < kHeaderBytes)
        return BadContent;
    const char* d = file.data();
    int32_t cols = get<int32_t>(d + 4);
    int32_t rows = get<int32_t>(d + 8);
    double resolutionX = get<double>(d + 12);
    double resolutionY = get<double>(d + 20);
    // Files whose doubles sit on their natural alignment.
    if (!plausible(resolutionX) || !plausible(resolutionY) || rows == 0 || cols == 0) {
        resolutionX = get<double>(d + 16);
        resolutionY = get<double>(d + 24);
    }
    // A head whose grid the file does not hold is no ECD head, whatever its
    // resolutions say.
    if (rows <= 0 || cols <= 0)
        return BadContent;
    const uint64_t samples = uint64_t(rows) * uint64_t(cols);
    if (samples > (file.size() - kHeaderBytes) / 4)
        return BadContent;
    if (!(resolutionX >= 0.0 && resolutionX <= 1000.0 && resolutionY >= 0.0 && resolutionY <= 1000.0))
        return NothingToWrite;

    cv::Mat heights(rows, cols, CV_32F);
    const char* body = d + kHeaderBytes;
    forRows(rows, [&](const tbb::blocked_range<int>& range) {
        for (int r = range.begin(); r != range.end(); ++r) {
            float* row = heights.ptr<float>(r);
            const char* in = body + size_t(r) * size_t(cols) * 4;
            for (int c = 0; c < cols; ++c) {
                const float v = static_cast<float>(get<int32_t>(in + 4 * c) * 1e-5);
                const bool missing = std::fabs(static_cast<double>(v + 10000.0f)) < 1e-4 || !std::isfinite(v);
                row[c] = missing ? std::numeric_limits<float>::lowest() : v;
            }
        }
    });
    out.setMetricHeights(heights, resolutionX, resolutionY);
    return Ok;
}

// The stored unit of a height: rounded to float first, as the unit
// expects, then scaled and truncated.
double unitsOf(double height)
{
    return std::trunc(static_cast<double>(static_cast<float>(height)) * 100000.0);
}

bool unitsFit(double units)
{
    return units > kMissing && units <= std::numeric_limits<int32_t>::max();
}

// The height words of rows [begin, end) at out, of heights that fit the
// unit. A sample without a height (the missing marker, NaN or an infinity)
// is stored as missing.
bool heightWords(const cv::Mat& samples, const RangeHeader& h, int begin, int end, int32_t* out)
{
    cv::Mat heights;
    if (!transTypeAlgMRI(samples.rowRange(begin, end), heights, h.offsetZ, h.resolutionZ))
        return false;
    for (int r = 0; r < heights.rows; ++r) {
        const double* row = heights.ptr<double>(r);
        for (int c = 0; c < heights.cols; ++c, ++out) {
            const bool missing = row[c] == std::numeric_limits<double>::lowest() || !std::isfinite(row[c]);
            *out = missing ? kMissing : static_cast<int32_t>(unitsOf(row[c]));
        }
    }
    return true;
}

// Whether every height fits the unit; the rounding keeps the order, so the
// extremes decide.
bool heightsFitUnits(const cv::Mat& samples, const RangeHeader& h)
{
    double low = 0.0, high = 0.0;
    if (!heightRange(samples, h.offsetZ, h.resolutionZ, low, high))
        return true;
    return unitsFit(unitsOf(low)) && unitsFit(unitsOf(high));
}

long writeEcdBody(const RangeSource& in, const std::wstring& path)
{
    const RangeHeader& h = in.header;
    const cv::Mat& samples = in.samples;
    // What the scaling refuses is refused before a file is opened.
    if (samples.dims > 2 || samples.channels() != 1 || samples.depth() > CV_64F)
        return NothingToWrite;
    // The reader takes no other resolutions, and a Z calibration that is no
    // number would leave every height missing.
    if (!plausible(h.resolutionX) || !plausible(h.resolutionY) || !std::isfinite(h.resolutionZ)
        || !std::isfinite(h.offsetZ))
        return NothingToWrite;
    // A height past the unit would come back as another.
    if (!heightsFitUnits(samples, h))
        return EcdWriteFailed;
    const int rows = samples.dims == 2 ? samples.rows : 0;
    const int cols = samples.dims == 2 ? samples.cols : 0;
    std::vector<unsigned char> head(kHeaderBytes, 0);
    put<uint32_t>(head.data(), kMagic);
    put<int32_t>(head.data() + 4, cols);
    put<int32_t>(head.data() + 8, rows);
    put<double>(head.data() + 12, h.resolutionX);
    put<double>(head.data() + 20, h.resolutionY);
    KIVNS::KivSafeFileWriter out;
    if (!out.open(utf8Path(path)))
        return OpenFailed;
    out.write(head.data(), head.size());
    // Rows are scaled and written a batch at a time.
    std::atomic<bool> scaled{true};
    const size_t rowBytes = size_t(cols) * sizeof(int32_t);
    const bool written = writeItems(out, rows, std::max<size_t>(rowBytes, 1), [&](char* at, int64_t b, int64_t e) {
        if (!heightWords(samples, h, static_cast<int>(b), static_cast<int>(e), reinterpret_cast<int32_t*>(at)))
            scaled = false;
        return at + static_cast<size_t>(e - b) * rowBytes;
    });
    if (!scaled)
        return EcdWriteFailed;
    return written && out.commit() ? Ok : EcdWriteFailed;
}

} // namespace

long readRangeImageEcd(FileOperationImpl&, RangeBuffers& out, const std::wstring& path, bool)
{
    return guardedRead(EcdReadFailed, EcdReadFailed, [&] { return readEcdBody(out, path); });
}

long writeRangeImageEcd(FileOperationImpl&, const RangeSource& in, const std::wstring& path, bool, int)
{
    return guarded(EcdWriteFailed, [&] { return writeEcdBody(in, path); });
}

} // namespace kiv3dio
