#include "PointGrid.h"

#include "FileOperationImpl.h"
#include "RangeCalibration.h"
#include "RangeKernels.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kiv3dio {

namespace {

// The largest resolution the readers take from a file.
constexpr double kLargestResolution = 1000.0;

// Below this many points a parallel loop costs more than it saves.
constexpr long long kParallelPoints = 1 << 15;

template <typename Body>
void forRows(const cv::Mat& m, Body&& body)
{
    const tbb::blocked_range<int> all(0, m.rows);
    if (static_cast<long long>(m.rows) * m.cols < kParallelPoints)
        body(all);
    else
        tbb::parallel_for(all, body, tbb::auto_partitioner());
}

// Coordinate k (0 for x, 1 for y) of a point, NaN for a missing one.
float coordinate(const float* p, int k)
{
    return missingPoint(p) ? std::numeric_limits<float>::quiet_NaN() : p[k];
}

// Whether coordinates (i - offset) * resolution, i = 0 .. count - 1, are
// floats on a grid of a resolution the readers take: normal floats (below
// them too few bits are left to place a point), each past its neighbour,
// since far from the origin neighbours round to one float.
bool axisStorable(int count, double offset, double resolution)
{
    if (!std::isfinite(offset) || !(resolution > 0.0) || resolution > kLargestResolution ||
        !coordinatesFitFloat(count, offset, resolution))
        return false;
    float before = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float here = static_cast<float>((i - offset) * resolution);
        if (here != 0.0f && std::fabs(here) < std::numeric_limits<float>::min())
            return false;
        if (i > 0 && !(here > before))
            return false;
        before = here;
    }
    return true;
}

// Whether the coordinates of a found axis lie within (count + 2) times the
// error of the given one's largest coordinate: the error a step found from
// two rounded neighbours carries across the axis. The coordinates are
// linear, so the two ends decide.
bool axisTakenBack(int count, double offset, double resolution, double foundOffset, double foundResolution,
                   const StoredPrecision& precision)
{
    const double first = -offset * resolution, last = (count - 1 - offset) * resolution;
    const double largest = std::max(std::fabs(first), std::fabs(last));
    const double tolerance = (count + 2) * std::max(precision.relative * largest, precision.absolute);
    return std::fabs(-foundOffset * foundResolution - first) <= tolerance &&
           std::fabs((count - 1 - foundOffset) * foundResolution - last) <= tolerance;
}

// Rows of points made at a time while the grid of a range image is found.
constexpr int kGridBandRows = 64;

} // namespace

bool missingPoint(const float* p)
{
    return !std::isfinite(p[2]) || (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f && !std::signbit(p[2]));
}

bool pointGridFits(const cv::Mat& samples, const RangeHeader& h)
{
    return samples.dims == 2 && axisStorable(samples.cols, h.offsetX, h.resolutionX) &&
           axisStorable(samples.rows, h.offsetY, h.resolutionY) &&
           heightsFit(samples, h.offsetZ, h.resolutionZ, HeightStore::Floats);
}

bool gridTakenBack(int rows, int cols, int channels, const std::function<const float*(int, int)>& band,
                   const RangeHeader& h, const StoredPrecision& precision)
{
    PointGridFinder finder(rows, cols, channels, {0, rows});
    for (int first = 0; first < rows; first += kGridBandRows) {
        const int count = std::min(rows - first, kGridBandRows);
        const float* points = band(first, count);
        if (points == nullptr)
            return true;
        finder.addRows(0, first, count, points);
    }
    RangeHeader found;
    return finder.finish(found) && axisTakenBack(cols, h.offsetX, h.resolutionX, found.offsetX, found.resolutionX,
                                                 precision) &&
           axisTakenBack(rows, h.offsetY, h.resolutionY, found.offsetY, found.resolutionY, precision);
}

bool pointGridStorable(const cv::Mat& samples, const RangeHeader& h)
{
    if (!pointGridFits(samples, h))
        return false;
    cv::Mat band;
    return gridTakenBack(
        samples.rows, samples.cols, 3,
        [&](int first, int count) -> const float* {
            if (!pointsOfRange(samples.rowRange(first, first + count), h, 3, 0.0f, band, first))
                return nullptr;
            return band.ptr<float>();
        },
        h, StoredPrecision{std::ldexp(1.0, 1 - std::numeric_limits<float>::digits), 0.0});
}

bool pointsOfRange(const cv::Mat& samples, const RangeHeader& h, int channels, float fourth, cv::Mat& points,
                   int firstRow)
{
    // Heights in scratch memory of huge pages, not cleared first.
    FileOperationImpl::Scratch zRoom;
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
    points = out;
    return true;
}

void heightsOfRows(const float* points, int channels, int cols, int rows, float* z)
{
    const size_t n = size_t(cols) * size_t(rows);
    for (size_t i = 0; i < n; ++i, points += channels)
        z[i] = missingPoint(points) ? std::numeric_limits<float>::lowest() : points[2];
}

cv::Mat heightsOfPoints(const cv::Mat& points)
{
    const int channels = points.channels();
    cv::Mat z(points.rows, points.cols, CV_32F);
    forRows(points, [&](const tbb::blocked_range<int>& rows) {
        for (int r = rows.begin(); r != rows.end(); ++r)
            heightsOfRows(points.ptr<float>(r), channels, points.cols, 1, z.ptr<float>(r));
    });
    return z;
}

bool gridOfPoints(const cv::Mat& points, RangeHeader& header)
{
    PointGridFinder finder(points.rows, points.cols, points.channels(), {0, points.rows});
    for (int r = 0; r < points.rows; ++r)
        finder.addRows(0, r, 1, points.ptr<float>(r));
    return finder.finish(header);
}

PointGridFinder::PointGridFinder(int rows, int cols, int channels, const std::vector<int>& runs)
    : m_rows(rows), m_cols(cols), m_channels(channels)
{
    for (size_t k = 0; k + 1 < runs.size(); ++k) {
        Run run;
        run.first = runs[k];
        run.end = runs[k + 1];
        m_runs.push_back(std::move(run));
    }
}

void PointGridFinder::keepY(const float* row, std::vector<float>& to) const
{
    to.resize(size_t(m_cols));
    for (int c = 0; c < m_cols; ++c)
        to[size_t(c)] = coordinate(row + size_t(c) * m_channels, 1);
}

// The pair of neighbours nearest the origin along one axis, the first of
// them where several are as near: there the step between two floats is
// most precise. A pair with a missing point takes no part.
void PointGridFinder::take(Axis& axis, float here, float next, int index)
{
    if (!std::isfinite(here) || !std::isfinite(next))
        return;
    const float key = std::max(std::fabs(here), std::fabs(next));
    if (axis.found && !(key < axis.key))
        return;
    axis.found = true;
    axis.key = key;
    axis.resolution = static_cast<double>(next - here);
    axis.offset = axis.resolution != 0.0 ? index - static_cast<double>(here) / axis.resolution : 0.0;
}

void PointGridFinder::take(Axis& best, const Axis& other)
{
    if (other.found && (!best.found || other.key < best.key))
        best = other;
}

// x along each row, y down each column.
void PointGridFinder::addRows(int index, int first, int count, const float* points)
{
    Run& run = m_runs[size_t(index)];
    const size_t stride = size_t(m_cols) * size_t(m_channels);
    std::vector<float> y;
    for (int r = first; r < first + count; ++r) {
        const float* row = points + size_t(r - first) * stride;
        for (int c = 0; c + 1 < m_cols; ++c)
            take(run.x, coordinate(row + size_t(c) * m_channels, 0), coordinate(row + size_t(c + 1) * m_channels, 0),
                 c);
        keepY(row, y);
        if (r == run.first) {
            run.firstY = y;
        } else {
            for (int c = 0; c < m_cols; ++c)
                take(run.y, run.lastY[size_t(c)], y[size_t(c)], r - 1);
        }
        run.lastY.swap(y);
        run.lastRow = r;
    }
}

bool PointGridFinder::finish(RangeHeader& header) const
{
    Axis x, y;
    for (size_t k = 0; k < m_runs.size(); ++k) {
        const Run& run = m_runs[k];
        take(x, run.x);
        take(y, run.y);
        // The last row of this run over the first of the next.
        if (k + 1 < m_runs.size() && run.lastRow == run.end - 1 && !m_runs[k + 1].firstY.empty()) {
            const std::vector<float>& below = m_runs[k + 1].firstY;
            for (int c = 0; c < m_cols; ++c)
                take(y, run.lastY[size_t(c)], below[size_t(c)], run.lastRow);
        }
    }
    // Without two neighbours on each axis, or with neighbours that are one
    // float, there is no grid to give the image.
    if (!x.found || !y.found || !(x.resolution > 0.0) || x.resolution > kLargestResolution ||
        !(y.resolution > 0.0) || y.resolution > kLargestResolution)
        return false;
    header.resolutionX = x.resolution;
    header.resolutionY = y.resolution;
    header.offsetX = x.offset;
    header.offsetY = y.offset;
    return true;
}

} // namespace kiv3dio
