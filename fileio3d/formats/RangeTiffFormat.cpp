#include "RangeTiffFormat.h"

#include "PathText.h"
#include "RangeKernels.h"
#include "StatusCodes.h"
#include "TiffStrips.h"

#include <cmath>
#include <limits>
#include <vector>

namespace kiv3dio {

namespace {

// A point this close to the origin is the writer's mark of a missing sample.
constexpr double kOriginTolerance = 1e-6;

struct Calibration {
    double resolutionX = 0.0;
    double resolutionY = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
};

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

bool nearOrigin(const float* p)
{
    return std::fabs(p[0]) < kOriginTolerance && std::fabs(p[1]) < kOriginTolerance &&
           std::fabs(p[2]) < kOriginTolerance;
}

// The heights of x, y, z points; the origin and non-finite heights are
// missing samples.
cv::Mat heightsOf(const cv::Mat& points)
{
    cv::Mat z(points.rows, points.cols, CV_32F);
    for (int r = 0; r < points.rows; ++r) {
        const float* p = points.ptr<float>(r);
        float* out = z.ptr<float>(r);
        for (int c = 0; c < points.cols; ++c, p += 3)
            out[c] = nearOrigin(p) || !std::isfinite(p[2]) ? std::numeric_limits<float>::lowest() : p[2];
    }
    return z;
}

// Resolution and offset along one axis from the first two neighbours with
// positive coordinates: coordinate = (index - offset) * resolution.
void detect(float here, float next, int index, bool& found, double& resolution, double& offset)
{
    if (found || !(here > kOriginTolerance) || !(next > kOriginTolerance))
        return;
    found = true;
    resolution = static_cast<double>(next - here);
    offset = resolution != 0.0 ? index - static_cast<double>(here) / resolution : 0.0;
}

Calibration calibrationOf(const cv::Mat& points)
{
    Calibration cal;
    bool foundX = false, foundY = false;
    for (int r = 0; r + 1 < points.rows && !(foundX && foundY); ++r) {
        const float* row = points.ptr<float>(r);
        const float* below = points.ptr<float>(r + 1);
        for (int c = 0; c + 1 < points.cols; ++c) {
            detect(row[3 * c], row[3 * c + 3], c, foundX, cal.resolutionX, cal.offsetX);
            detect(row[3 * c + 1], below[3 * c + 1], r, foundY, cal.resolutionY, cal.offsetY);
        }
    }
    return cal;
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
    const Calibration cal = calibrationOf(pixels);
    if (cal.resolutionX > 1000.0 || cal.resolutionX < 0.0 || cal.resolutionY > 1000.0 || cal.resolutionY < 0.0)
        return NothingToWrite;
    h.resolutionX = cal.resolutionX;
    h.resolutionY = cal.resolutionY;
    h.offsetX = cal.offsetX;
    h.offsetY = cal.offsetY;
    out.samples = heightsOf(pixels);
    return Ok;
}

long readTiffPlainBody(cv::Mat& samples, const std::wstring& path)
{
    cv::Mat pixels;
    int layout = -1;
    const long status = decode(path, pixels, layout);
    if (status != Ok)
        return status;
    samples = layout == TiffPointsFloat ? heightsOf(pixels) : pixels;
    return Ok;
}

long writeTiffBody(const RangeSource& in, const std::wstring& path)
{
    const RangeHeader& h = in.header;
    if (in.samples.empty() || in.samples.channels() != 1 || !(h.resolutionX > 0.0) || !(h.resolutionY > 0.0) ||
        !(h.resolutionZ > 0.0))
        return NothingToWrite;
    cv::Mat z;
    if (!transTypeAlg_TIF(in.samples, z, h.offsetZ, h.resolutionZ))
        return NothingToWrite;
    cv::Mat points(z.rows, z.cols, CV_32FC3);
    for (int r = 0; r < z.rows; ++r) {
        const float* zr = z.ptr<float>(r);
        float* p = points.ptr<float>(r);
        const float y = static_cast<float>((r - h.offsetY) * h.resolutionY);
        for (int c = 0; c < z.cols; ++c, p += 3) {
            if (zr[c] == std::numeric_limits<float>::infinity()) {
                p[0] = p[1] = p[2] = 0.0f;
                continue;
            }
            p[0] = static_cast<float>((c - h.offsetX) * h.resolutionX);
            p[1] = y;
            p[2] = zr[c];
        }
    }
    bool complete = false;
    const std::string narrow = utf8FromWide(path, &complete);
    if (!complete)
        return NothingToWrite;
    return writeTiffFloatStrips(narrow, points.ptr<float>(0), points.cols, points.rows, CV_32F) == 0 ? Ok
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

long writeRangeImageTiff(FileOperationImpl&, const RangeSource& in, const std::wstring& path, bool, int)
{
    return guarded(NothingToWrite, [&] { return writeTiffBody(in, path); });
}

} // namespace kiv3dio
