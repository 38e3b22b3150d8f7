#include "RangeJxrFormat.h"

#include "JxrCodec.h"
#include "PathText.h"
#include "PointGrid.h"
#include "StatusCodes.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace kiv3dio {

namespace {

// Fourth float of every pixel the writer stores.
constexpr float kFourth = std::numeric_limits<float>::max();

long readJxrBody(RangeBuffers& out, const cv::Mat& pixels, int layout)
{
    RangeHeader& h = out.header;
    if (layout == JxrGreyFloat) {
        cv::Mat heights = pixels;
        for (int r = 0; r < heights.rows; ++r) {
            float* p = heights.ptr<float>(r);
            for (int c = 0; c < heights.cols; ++c) {
                if (std::isinf(p[c]))
                    p[c] = std::numeric_limits<float>::lowest();
            }
        }
        out.samples = heights;
        out.heightsOnly = true;
        return Ok;
    }
    if (!gridOfPoints(pixels, h))
        return NothingToWrite;
    h.resolutionZ = 1.0;
    h.offsetZ = 0.0;
    out.samples = heightsOfPoints(pixels);
    out.heightsOnly = false;
    return Ok;
}

// Whether every point of a sample with a height stays one once the codec
// has rounded it: a value rounded past the largest float would come back
// infinite, and the reader would take its point for a missing one.
bool pointsSurviveCoding(const cv::Mat& points, const JxrFloatCoding& coding)
{
    std::atomic<bool> finite{true};
    tbb::parallel_for(tbb::blocked_range<int>(0, points.rows), [&](const tbb::blocked_range<int>& rows) {
        for (int r = rows.begin(); r != rows.end() && finite.load(std::memory_order_relaxed); ++r) {
            const cv::Vec4f* p = points.ptr<cv::Vec4f>(r);
            for (int c = 0; c < points.cols; ++c) {
                for (int k = 0; k < 3; ++k) {
                    if (!std::isfinite(jxrCodedFloat(p[c][k], coding)))
                        finite = false;
                }
            }
        }
    });
    return finite;
}

// A point whose coordinates the codec all rounds to zero, -0 included,
// would come back as the mark of a missing sample: its z goes as the
// smallest value the codec keeps, within the codec's bound of the height.
void keepPointsApartFromTheMark(cv::Mat& points, const JxrFloatCoding& coding)
{
    tbb::parallel_for(tbb::blocked_range<int>(0, points.rows), [&](const tbb::blocked_range<int>& rows) {
        for (int r = rows.begin(); r != rows.end(); ++r) {
            cv::Vec4f* p = points.ptr<cv::Vec4f>(r);
            for (int c = 0; c < points.cols; ++c) {
                if (missingPoint(&p[c][0]))
                    continue;
                if (jxrCodedFloat(p[c][0], coding) == 0.0f && jxrCodedFloat(p[c][1], coding) == 0.0f
                    && jxrCodedFloat(p[c][2], coding) == 0.0f)
                    p[c][2] = std::copysign(coding.smallest, p[c][2]);
            }
        }
    });
}

// Whether the reader takes the image's grid back from these points once
// the codec has rounded them to its mantissa, within the codec's bound.
bool gridSurvivesCoding(const cv::Mat& points, const RangeHeader& h, const JxrFloatCoding& coding)
{
    std::vector<float> coded;
    return gridTakenBack(
        points.rows, points.cols, 4,
        [&](int first, int count) {
            const cv::Mat band = points.rowRange(first, first + count);
            coded.resize(band.total() * 4);
            const float* p = band.ptr<float>();
            for (size_t i = 0; i < coded.size(); ++i)
                coded[i] = jxrCodedFloat(p[i], coding);
            return static_cast<const float*>(coded.data());
        },
        h, StoredPrecision{std::ldexp(1.0, -coding.mantissaBits), std::ldexp(1.0, -(coding.mantissaBits + 3))});
}

long writeJxrBody(const RangeSource& in, const std::wstring& path)
{
    if (in.samples.empty())
        return JxrWriteFailed;
    if (!pointGridFits(in.samples, in.header))
        return NothingToWrite;
    cv::Mat points;
    if (!pointsOfRange(in.samples, in.header, 4, kFourth, points))
        return JxrWriteFailed;
    // A height that is no number goes as the point at the origin, which
    // reads back as missing just the same: the codec would otherwise code
    // every value of the image with the few mantissa bits it keeps for the
    // largest floats.
    tbb::parallel_for(tbb::blocked_range<int>(0, points.rows), [&points](const tbb::blocked_range<int>& rows) {
        for (int r = rows.begin(); r != rows.end(); ++r) {
            cv::Vec4f* p = points.ptr<cv::Vec4f>(r);
            for (int c = 0; c < points.cols; ++c) {
                if (!std::isfinite(p[c][2]))
                    p[c][0] = p[c][1] = p[c][2] = 0.0f;
            }
        }
    });
    const JxrFloatCoding coding = jxrFloatCoding(points.ptr<float>(), points.total(), 4, 3);
    keepPointsApartFromTheMark(points, coding);
    if (!pointsSurviveCoding(points, coding) || !gridSurvivesCoding(points, in.header, coding))
        return NothingToWrite;
    bool complete = false;
    const std::string narrow = utf8FromWide(path, &complete);
    if (!complete)
        return JxrWriteFailed;
    return encodeJxr(narrow, static_cast<unsigned>(points.cols), static_cast<unsigned>(points.rows),
                     JxrElementRgbaFloat, points.data)
               ? Ok
               : JxrWriteFailed;
}

} // namespace

long readRangeImageJxr(FileOperationImpl&, RangeBuffers& out, const std::wstring& path, bool)
{
    int width = 0, height = 0, layout = -1;
    cv::Mat pixels;
    const long decoded = guarded(JxrReadFailed, [&]() -> long {
        bool complete = false;
        const std::string narrow = utf8FromWide(path, &complete);
        return complete && decodeJxr(narrow, width, height, layout, pixels) ? Ok : JxrReadFailed;
    });
    if (decoded != Ok)
        return decoded;
    // A file of another pixel format decodes to nothing.
    if (width < 1)
        return NothingToWrite;
    if (layout != JxrGreyFloat && layout != JxrPointsFloat)
        return BadContent;
    return guarded(PictureFailed, [&] { return readJxrBody(out, pixels, layout); });
}

long writeRangeImageJxr(FileOperationImpl&, const RangeSource& in, const std::wstring& path, bool, int)
{
    try {
        return writeJxrBody(in, path);
    } catch (const std::bad_alloc&) {
        return NoMemory;
    } catch (...) {
        return JxrWriteFailed;
    }
}

} // namespace kiv3dio
