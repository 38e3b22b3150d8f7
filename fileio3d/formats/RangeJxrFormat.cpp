#include "RangeJxrFormat.h"

#include "JxrCodec.h"
#include "PathText.h"
#include "PointGrid.h"
#include "RangeKernels.h"
#include "StatusCodes.h"
#include "KivParallel.h"

#include <tbb/blocked_range.h>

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
    cv::Mat heights;
    if (!heightsOnGrid(pixels, significantBitsOf(pixels), h, heights))
        return NothingToWrite;
    h.resolutionZ = 1.0;
    h.offsetZ = 0.0;
    out.samples = heights;
    out.heightsOnly = false;
    return Ok;
}

// A point whose coordinates the codec all rounds to zero, -0 included,
// would come back as the mark of a missing sample: its z goes as the
// smallest value the codec keeps, within the codec's bound of the height.
void keepPointsApartFromTheMark(cv::Mat& points, const JxrFloatCoding& coding)
{
    kiv::parallelFor(tbb::blocked_range<int>(0, points.rows), [&](const tbb::blocked_range<int>& rows) {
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

// Whether the file these bytes make loads back as the image (Ok, else
// NothingToWrite): decoded as the reader decodes it, the grid found from
// the points has each end within half a cell of the image's, and every
// sample keeps or lacks its height as in the image, each point judged by
// half a cell alone. Bytes that do not
// decode are the encoder's failure.
long loadsBack(const std::vector<unsigned char>& bytes, const RangeSource& in)
{
    int width = 0, height = 0, layout = -1;
    cv::Mat pixels;
    if (!decodeJxr(bytes.data(), bytes.size(), width, height, layout, pixels) || layout != JxrPointsFloat ||
        pixels.rows != in.samples.rows || pixels.cols != in.samples.cols)
        return JxrWriteFailed;
    RangeHeader found;
    cv::Mat heights;
    if (!heightsOnGrid(pixels, 0, found, heights) || !gridEndsAgree(pixels.cols, pixels.rows, in.header, found))
        return NothingToWrite;
    cv::Mat z;
    if (!transTypeAlg_TIF(in.samples, z, in.header.offsetZ, in.header.resolutionZ))
        return JxrWriteFailed;
    for (int r = 0; r < z.rows; ++r) {
        const float* want = z.ptr<float>(r);
        const float* got = heights.ptr<float>(r);
        for (int c = 0; c < z.cols; ++c) {
            // The scaling marks a sample without a height +infinity.
            const bool missing = !std::isfinite(want[c]);
            if (missing != (got[c] == std::numeric_limits<float>::lowest()))
                return NothingToWrite;
        }
    }
    return Ok;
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
    kiv::parallelFor(tbb::blocked_range<int>(0, points.rows), [&points](const tbb::blocked_range<int>& rows) {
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
    std::vector<unsigned char> bytes;
    if (!encodeJxr(bytes, static_cast<unsigned>(points.cols), static_cast<unsigned>(points.rows), JxrElementRgbaFloat,
                   points.data))
        return JxrWriteFailed;
    // Judged on the values the codec gives back, not on those handed to it.
    if (const long back = loadsBack(bytes, in); back != Ok)
        return back;
    bool complete = false;
    const std::string narrow = utf8FromWide(path, &complete);
    if (!complete)
        return JxrWriteFailed;
    return writeJxrBytes(narrow, bytes) ? Ok : JxrWriteFailed;
}

} // namespace

long readRangeImageJxr(FileOperationImpl&, RangeBuffers& out, const std::wstring& path, bool)
{
    int width = 0, height = 0, layout = -1;
    cv::Mat pixels;
    const long decoded = guardedRead(JxrReadFailed, JxrReadFailed, [&]() -> long {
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
