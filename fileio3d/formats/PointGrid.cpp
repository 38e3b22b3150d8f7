/*
 * Turns range images into grids of float points and recovers heights and grid from such points.
 * Going out, samples are scaled to heights, and X and Y come from the column, the row and the
 * header. Coming back, rows are fed to a PointGridFinder, which must finish the grid before points
 * off it are marked. A missing sample changes its mark on the way: +infinity after scaling, a zero
 * point in the image, the lowest float among the heights.
 */
#include "PointGrid.h"

#include "FileOperationImpl.h"
#include "KivParallel.h"
#include "LargeMatAllocator.h"
#include "PointGridKernels.h"
#include "RangeCalibration.h"
#include "RangeKernels.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace kiv3dio {

namespace {

// Body gets ranges of rows and may run on several threads at once, so it must write only to the
// rows of its own range.
template <typename Body>
void forRows(const cv::Mat& m, Body&& body)
{
    const tbb::blocked_range<int> all(0, m.rows);
    // The product is taken in 64 bits, since rows times columns can overflow an int. Smaller
    // images run as one range on the calling thread.
    if (static_cast<long long>(m.rows) * m.cols < kParallelPoints)
        body(all);
    else
        kiv::parallelFor(all, body, tbb::auto_partitioner());
}

// Whether coordinates (i - offset) * resolution, i = 0 .. count - 1, are
// floats of a resolution the readers take: normal floats or 0 (below them
// too few bits are left to place a point).
bool axisStorable(int count, double offset, double resolution)
{
    // Written as a negated comparison so that a NaN resolution is refused too.
    if (!std::isfinite(offset) || !(resolution > 0.0) || resolution > kLargestResolution ||
        !coordinatesFitFloat(count, offset, resolution))
        return false;
    // Each position is tested because the ends alone can pass while one near the origin is too
    // small. With offset 0 and resolution 1e-38, position 0 gives 0 and position 2 gives 2e-38,
    // but position 1 falls below the smallest normal float, about 1.18e-38.
    for (int i = 0; i < count; ++i) {
        const float here = static_cast<float>((i - offset) * resolution);
        if (here != 0.0f && std::fabs(here) < std::numeric_limits<float>::min())
            return false;
    }
    return true;
}

// The significant bits of a float: 24 for most, fewer for values of few
// digits and for the values a coarser coding (JPEG XR's) gives back.
int significantBits(float v)
{
    uint32_t word;
    std::memcpy(&word, &v, sizeof word);
    const uint32_t exponent = (word >> 23) & 0xffu;
    // Infinity, NaN and both zeros count as 0 bits. Returning here also keeps zero from the bit
    // scans below, whose result is undefined for it.
    if (exponent == 0xffu || (word & 0x7fffffffu) == 0)
        return 0;
    // A normal float's leading 1 is not stored.
    const uint32_t units = (word & 0x7fffffu) | (exponent != 0 ? 0x800000u : 0u);
    // The count runs from the highest set bit to the lowest. For 1.5 units is 0xC00000, with bits
    // 23 and 22 set, so the result is 23 - 22 + 1 = 2.
    int top = 31 - __builtin_clz(units);
    return top - __builtin_ctz(units) + 1;
}

} // namespace

bool pointsOfRange(const cv::Mat& samples, const RangeHeader& h, int channels, float fourth, cv::Mat& points,
                   int firstRow)
{
    // Heights in scratch memory of huge pages, not cleared first.
    FileOperationImpl::Scratch zRoom;
    // z only borrows the memory of zRoom, so zRoom has to be declared first and outlive it.
    cv::Mat z;
    if (samples.dims == 2 && samples.channels() == 1)
        z = cv::Mat(samples.rows, samples.cols, CV_32F, zRoom.sized(samples.total() * sizeof(float)));
    if ((channels != 3 && channels != 4) || !transTypeAlg_TIF(samples, z, h.offsetZ, h.resolutionZ))
        return false;
    // Points of the right size and type keep their buffer.
    cv::Mat out = points;
    out.create(z.rows, z.cols, CV_32FC(channels));
    forRows(z, [&](const tbb::blocked_range<int>& rows) {
        for (int r = rows.begin(); r != rows.end(); ++r) {
            const float* zr = z.ptr<float>(r);
            float* p = out.ptr<float>(r);
            // firstRow puts a band at its place in the whole image: row 5 of a band starting at
            // 100, with offset 50 and resolution 0.5, gets y = (105 - 50) * 0.5 = 27.5.
            const float y = static_cast<float>((r + firstRow - h.offsetY) * h.resolutionY);
            for (int c = 0; c < z.cols; ++c, p += channels) {
                // The scaling marks a missing sample +infinity.
                if (zr[c] == std::numeric_limits<float>::infinity()) {
                    p[0] = p[1] = p[2] = 0.0f;
                } else {
                    p[0] = static_cast<float>((c - h.offsetX) * h.resolutionX);
                    p[1] = y;
                    // A height of 0 at the origin's point goes as -0, which
                    // keeps it apart from the mark of a missing sample.
                    p[2] = p[0] == 0.0f && p[1] == 0.0f && zr[c] == 0.0f ? -0.0f : zr[c];
                }
                if (channels == 4)
                    p[3] = fourth;
            }
        }
    });
    // create may have given out a new buffer, which the caller sees only through this assignment.
    points = out;
    return true;
}

void heightsOfRows(const float* points, int channels, int cols, int rows, float* z)
{
    // Widened before multiplying, so a large image does not overflow int.
    const size_t n = size_t(cols) * size_t(rows);
    for (size_t i = 0; i < n; ++i, points += channels)
        z[i] = missingPoint(points) ? std::numeric_limits<float>::lowest() : points[2];
}


bool pointGridFits(const cv::Mat& samples, const RangeHeader& h)
{
    return samples.dims == 2 && axisStorable(samples.cols, h.offsetX, h.resolutionX) &&
           axisStorable(samples.rows, h.offsetY, h.resolutionY) &&
           heightsFit(samples, h.offsetZ, h.resolutionZ, HeightStore::Floats);
}

// The largest count over x, y and z; a fourth channel is skipped. It starts at 1, so an image of
// nothing but zeros or non-finite values still gives 1.
int significantBitsOf(const cv::Mat& points)
{
    const int channels = points.channels();
    int bits = 1;
    for (int r = 0; r < points.rows; ++r) {
        const float* p = points.ptr<float>(r);
        for (int c = 0; c < points.cols; ++c, p += channels)
            for (int k = 0; k < 3; ++k)
                bits = std::max(bits, significantBits(p[k]));
    }
    return bits;
}

bool heightsOnGrid(const cv::Mat& points, int bits, RangeHeader& header, cv::Mat& heights)
{
    const int channels = points.channels();
    PointGridFinder finder(points.rows, points.cols, channels, bits);
    cv::Mat z(points.rows, points.cols, CV_32F);
    // Rows go in one at a time because the rows of a cv::Mat need not be continuous in memory.
    for (int r = 0; r < points.rows; ++r)
        finder.addRows(r, 1, points.ptr<float>(r), z.ptr<float>(r), true);
    // The short circuit keeps the order: points are marked only once finish has found a grid. The
    // caller's heights are replaced only after both tests pass.
    if (!finder.finish(header, z) || !finder.holdsMostPoints(finder.markOffGrid(z)))
        return false;
    heights = z;
    return true;
}

bool gridEndsAgree(int cols, int rows, const RangeHeader& want, const RangeHeader& found)
{
    const auto agree = [](int count, double offset, double resolution, double foundOffset, double foundResolution) {
        if (count < 2)
            return true;
        // Both positions are linear in i, so their difference is largest at an end and the two
        // ends bound all between. With 101 positions, equal offsets and resolution 1, a found
        // 1.004 is 0.4 out at the last and passes; 1.006 is 0.6 out and fails. The negated test
        // also refuses NaN.
        for (int i : {0, count - 1}) {
            if (!(std::fabs((i - foundOffset) * foundResolution - (i - offset) * resolution) <= 0.5 * resolution))
                return false;
        }
        return true;
    };
    return agree(cols, want.offsetX, want.resolutionX, found.offsetX, found.resolutionX) &&
           agree(rows, want.offsetY, want.resolutionY, found.offsetY, found.resolutionY);
}

bool gridLoadsBack(int rows, int cols, int channels, const std::function<const float*(int, int)>& band,
                   const RangeHeader& header)
{
    PointGridFinder finder(rows, cols, channels, 0);
    // Heights are held for the whole image, while the points are asked for a band at a time.
    cv::Mat heights = largeMat(rows, cols, CV_32F);
    for (int first = 0; first < rows; first += kGridBandRows) {
        const int count = std::min(rows - first, kGridBandRows);
        const float* points = band(first, count);
        if (points == nullptr)
            return false;
        finder.addRows(first, count, points, heights.ptr<float>(first));
    }
    // The bands are made again one at a time.
    const PointRowsAgain again = [&](const std::vector<int>& wanted,
                                     const std::function<void(int, int, const float*)>& each) {
        // wanted has to ascend: after a band is handed on, every following row below its end is
        // skipped as served. Were a band 64 rows, rows 70, 100 and 130 would make the band at 64
        // once for the first two, then the band at 128.
        for (size_t i = 0; i < wanted.size();) {
            const int first = wanted[i] / kGridBandRows * kGridBandRows;
            const int count = std::min(rows - first, kGridBandRows);
            const float* points = band(first, count);
            if (points == nullptr)
                return false;
            each(first, count, points);
            while (i < wanted.size() && wanted[i] < first + count)
                ++i;
        }
        return true;
    };
    RangeHeader found;
    // Finding some grid is not enough; it must also match the one the image was given.
    if (!finder.finish(found, heights, again) || !gridEndsAgree(cols, rows, header, found))
        return false;
    // Stricter than heightsOnGrid, which accepts a grid that holds most points: one point off the
    // grid is enough for false here. rowsLost is asked last, since markOffGrid is also handed
    // again.
    const OffGrid off = finder.markOffGrid(heights, again);
    return !finder.rowsLost() && off.off == 0 && off.holes == 0;
}

} // namespace kiv3dio
