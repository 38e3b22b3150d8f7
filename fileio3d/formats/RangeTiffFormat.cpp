#include "RangeTiffFormat.h"

#include "LargeMatAllocator.h"
#include "PathText.h"
#include "PointGrid.h"
#include "StatusCodes.h"
#include "TiffStrips.h"

#include <memory>
#include <vector>

namespace kiv3dio {

namespace {

// Reads the samples of a TIFF range image straight into their matrix: grey
// samples as they are, the heights of x, y, z points strip by strip. When
// grid is given, the X and Y resolutions and offsets of the grid the
// points lie on are set in it, and points off that grid are missing.
long readSamples(const std::wstring& path, cv::Mat& samples, RangeHeader* grid)
{
    bool complete = false;
    const std::string narrow = utf8FromWide(path, &complete);
    if (!complete)
        return TiffReadFailed;
    cv::Mat out;
    std::unique_ptr<PointGridFinder> finder;
    TiffRowSink sink;
    sink.whole = [&](const TiffImage& image, const std::vector<int>&) -> unsigned char* {
        int type = -1;
        switch (image.layout) {
        case TiffGrey8: type = CV_8U; break;
        case TiffGrey16: type = CV_16U; break;
        case TiffGreyFloat: type = CV_32F; break;
        case TiffPointsFloat:
            out = largeMat(image.height, image.width, CV_32F);
            if (grid != nullptr)
                finder = std::make_unique<PointGridFinder>(image.height, image.width, 3, kFloatBits);
            return nullptr;
        // Refused once the whole file has decoded.
        default: return nullptr;
        }
        out = largeMat(image.height, image.width, type);
        return out.data;
    };
    sink.band = [&](int, int first, int rows, const unsigned char* bytes) {
        if (out.empty())
            return;
        const auto* points = reinterpret_cast<const float*>(bytes);
        if (finder)
            finder->addRows(first, rows, points, out.ptr<float>(first));
        else
            heightsOfRows(points, 3, out.cols, rows, out.ptr<float>(first));
    };
    // The grid is found, and points off it marked, while the file is still
    // open to read rows again; whether it was found, in gridFound.
    bool gridFound = true;
    sink.done = [&](const TiffRowsAgain& again) {
        if (!finder || out.empty())
            return true;
        const PointRowsAgain rows = [&](const std::vector<int>& wanted,
                                        const std::function<void(int, int, const float*)>& each) {
            return again(wanted, [&](int first, int count, const unsigned char* bytes) {
                each(first, count, reinterpret_cast<const float*>(bytes));
            });
        };
        // Points off the grid and those where holes are written go
        // missing; refused when most of the others lie off the grid.
        gridFound = finder->finish(*grid, out, rows) && finder->holdsMostPoints(finder->markOffGrid(out, rows));
        return !finder->rowsLost();
    };
    TiffImage image;
    const int r = readTiffImage(narrow, image, sink);
    if (r == kTiffColour16)
        return TiffColourRefused;
    if (r == kTiffFourSamples)
        return TiffFourSamplesRefused;
    if (r == kTiffNoFile)
        return OpenFailed;
    if (r == kTiffDamaged)
        return BadContent;
    if (r != 0)
        return NothingToWrite;
    switch (image.layout) {
    case TiffGrey8:
    case TiffGrey16:
    case TiffGreyFloat: break;
    case TiffPointsFloat:
        if (!gridFound)
            return NothingToWrite;
        break;
    case TiffColour8: return TiffColourRefused;
    case TiffGreyInt32: return TiffIntegerRefused;
    default: return NothingToWrite;
    }
    samples = out;
    return Ok;
}

long readTiffBody(RangeBuffers& out, const std::wstring& path)
{
    RangeHeader h = out.header;
    h.minValue = 0.0;
    h.maxValue = 0.0;
    h.resolutionX = h.resolutionY = h.resolutionZ = 1.0;
    h.offsetX = h.offsetY = h.offsetZ = 0.0;
    cv::Mat samples;
    const long status = readSamples(path, samples, &h);
    if (status != Ok)
        return status;
    out.header = h;
    out.colors.release();
    out.samples = samples;
    return Ok;
}

long readTiffPlainBody(cv::Mat& samples, const std::wstring& path)
{
    return readSamples(path, samples, nullptr);
}

long writeTiffBody(FileOperationImpl&, const RangeSource& in, const std::wstring& path)
{
    const RangeHeader& h = in.header;
    if (in.samples.empty() || in.samples.channels() != 1 || in.samples.dims != 2 || !pointGridFits(in.samples, h))
        return NothingToWrite;
    // The grid as the reader will find it again from the stored floats.
    cv::Mat band;
    if (!gridLoadsBack(
            in.samples.rows, in.samples.cols, 3,
            [&](int first, int count) -> const float* {
                if (!pointsOfRange(in.samples.rowRange(first, first + count), h, 3, 0.0f, band, first))
                    return nullptr;
                return band.ptr<float>();
            },
            h))
        return NothingToWrite;
    bool complete = false;
    const std::string narrow = utf8FromWide(path, &complete);
    if (!complete)
        return NothingToWrite;
    // The points are made a band of rows at a time as the strips go out.
    const int cols = in.samples.cols;
    const int written = writeTiffFloatStripBands(narrow, cols, in.samples.rows, [&](int begin, int end, float* out) {
        cv::Mat points(end - begin, cols, CV_32FC3, out);
        return pointsOfRange(in.samples.rowRange(begin, end), h, 3, 0.0f, points, begin)
               && points.data == reinterpret_cast<uchar*>(out);
    });
    // TIFF has no code of its own for a file the disk does not take.
    if (written == kTiffNotWritten)
        return OpenFailed;
    return written == 0 ? Ok : NothingToWrite;
}

} // namespace

long readRangeImageTiff(FileOperationImpl&, RangeBuffers& out, const std::wstring& path, bool)
{
    return guardedRead(TiffReadFailed, BadContent, [&] { return readTiffBody(out, path); });
}

long readRangeImageTiffPlain(FileOperationImpl&, cv::Mat& samples, const std::wstring& path)
{
    return guardedRead(TiffReadFailed, BadContent, [&] { return readTiffPlainBody(samples, path); });
}

long writeRangeImageTiff(FileOperationImpl& work, const RangeSource& in, const std::wstring& path, bool, int)
{
    return guarded(NothingToWrite, [&] { return writeTiffBody(work, in, path); });
}

} // namespace kiv3dio
