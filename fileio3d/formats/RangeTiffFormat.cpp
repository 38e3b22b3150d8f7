#include "RangeTiffFormat.h"

#include "PathText.h"
#include "PointGrid.h"
#include "StatusCodes.h"
#include "TiffStrips.h"

#include <vector>

namespace kiv3dio {

namespace {

// The decoded image as a matrix of its own: grey samples, or x, y, z points.
long decode(const std::wstring& path, cv::Mat& pixels, int& layout)
{
    bool complete = false;
    const std::string narrow = utf8FromWide(path, &complete);
    if (!complete)
        return TiffReadFailed;
    std::vector<unsigned char> bytes;
    int width = 0, height = 0;
    float sizeX = 0.0f, sizeY = 0.0f;
    layout = -1;
    const int r = readTiffSamples(narrow, bytes, width, height, layout, sizeX, sizeY);
    if (r == kTiffColour16)
        return TiffColourRefused;
    if (r == kTiffFourSamples)
        return TiffFourSamplesRefused;
    if (r != 0)
        return NothingToWrite;
    int type = -1;
    switch (layout) {
    case TiffGrey8: type = CV_8U; break;
    case TiffGrey16: type = CV_16U; break;
    case TiffGreyFloat: type = CV_32F; break;
    case TiffPointsFloat: type = CV_32FC3; break;
    case TiffColour8: return TiffColourRefused;
    case TiffGreyInt32: return TiffIntegerRefused;
    default: return NothingToWrite;
    }
    pixels = cv::Mat(height, width, type, bytes.data()).clone();
    return Ok;
}

long readTiffBody(RangeBuffers& out, const std::wstring& path)
{
    cv::Mat pixels;
    int layout = -1;
    const long status = decode(path, pixels, layout);
    if (status != Ok)
        return status;
    RangeHeader& h = out.header;
    h.minValue = 0.0;
    h.maxValue = 0.0;
    h.resolutionX = h.resolutionY = h.resolutionZ = 1.0;
    h.offsetX = h.offsetY = h.offsetZ = 0.0;
    out.colors.release();
    if (layout != TiffPointsFloat) {
        out.samples = pixels;
        return Ok;
    }
    if (!gridOfPoints(pixels, h))
        return NothingToWrite;
    out.samples = heightsOfPoints(pixels);
    return Ok;
}

long readTiffPlainBody(cv::Mat& samples, const std::wstring& path)
{
    cv::Mat pixels;
    int layout = -1;
    const long status = decode(path, pixels, layout);
    if (status != Ok)
        return status;
    samples = layout == TiffPointsFloat ? heightsOfPoints(pixels) : pixels;
    return Ok;
}

long writeTiffBody(FileOperationImpl&, const RangeSource& in, const std::wstring& path)
{
    const RangeHeader& h = in.header;
    if (in.samples.empty() || in.samples.channels() != 1 || in.samples.dims != 2 || !(h.resolutionX > 0.0)
        || !(h.resolutionY > 0.0) || !(h.resolutionZ > 0.0))
        return NothingToWrite;
    bool complete = false;
    const std::string narrow = utf8FromWide(path, &complete);
    if (!complete)
        return NothingToWrite;
    // The points are made a band of rows at a time as the strips go out.
    const int cols = in.samples.cols;
    return writeTiffFloatStripBands(narrow, cols, in.samples.rows,
                                    [&](int begin, int end, float* out) {
                                        cv::Mat points(end - begin, cols, CV_32FC3, out);
                                        return pointsOfRange(in.samples.rowRange(begin, end), h, 3, 0.0f, points,
                                                             begin)
                                               && points.data == reinterpret_cast<uchar*>(out);
                                    }) == 0
               ? Ok
               : NothingToWrite;
}

} // namespace

long readRangeImageTiff(FileOperationImpl&, RangeBuffers& out, const std::wstring& path, bool)
{
    return guarded(TiffReadFailed, [&] { return readTiffBody(out, path); });
}

long readRangeImageTiffPlain(FileOperationImpl&, cv::Mat& samples, const std::wstring& path)
{
    return guarded(TiffReadFailed, [&] { return readTiffPlainBody(samples, path); });
}

long writeRangeImageTiff(FileOperationImpl& work, const RangeSource& in, const std::wstring& path, bool, int)
{
    return guarded(NothingToWrite, [&] { return writeTiffBody(work, in, path); });
}

} // namespace kiv3dio
