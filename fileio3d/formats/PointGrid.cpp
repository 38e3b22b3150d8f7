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

// A point this close to the origin is the writer's mark of a missing sample.
constexpr double kOriginTolerance = 1e-6;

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

bool nearOrigin(const float* p)
{
    return std::fabs(p[0]) < kOriginTolerance && std::fabs(p[1]) < kOriginTolerance &&
           std::fabs(p[2]) < kOriginTolerance;
}

// Resolution and offset along one axis from two neighbours with positive
// coordinates: coordinate = (index - offset) * resolution.
void detect(float here, float next, int index, bool& found, double& resolution, double& offset)
{
    if (found || !(here > kOriginTolerance) || !(next > kOriginTolerance))
        return;
    found = true;
    resolution = static_cast<double>(next - here);
    offset = resolution != 0.0 ? index - static_cast<double>(here) / resolution : 0.0;
}

// Whether coordinates (i - offset) * resolution, i = 0 .. count - 1, are
// floats on a grid of a resolution the readers take, neighbours beyond the
// origin's tolerance apart. Far from the origin they round to one float.
bool axisStorable(int count, double offset, double resolution)
{
    if (!std::isfinite(offset) || !(resolution > 0.0) || resolution > kLargestResolution ||
        !coordinatesFitFloat(count, offset, resolution))
        return false;
    float before = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float here = static_cast<float>((i - offset) * resolution);
        if (i > 0 && before > kOriginTolerance && here > kOriginTolerance && !(here > before))
            return false;
        before = here;
    }
    return true;
}

// Whether no sample with a height lands within the origin's tolerance, where
// the readers would take its point for a missing one. Only the few rows and
// columns whose coordinate lies that close are looked at.
bool noHeightAtOrigin(const cv::Mat& samples, const RangeHeader& h)
{
    std::vector<int> cols;
    for (int c = 0; c < samples.cols; ++c) {
        if (std::fabs(static_cast<float>((c - h.offsetX) * h.resolutionX)) < kOriginTolerance)
            cols.push_back(c);
    }
    if (cols.empty())
        return true;
    cv::Mat z;
    for (int r = 0; r < samples.rows; ++r) {
        if (!(std::fabs(static_cast<float>((r - h.offsetY) * h.resolutionY)) < kOriginTolerance))
            continue;
        // Samples that make no points are their writer's to refuse.
        if (!transTypeAlg_TIF(samples.row(r), z, h.offsetZ, h.resolutionZ))
            return true;
        for (int c : cols) {
            if (std::fabs(z.at<float>(0, c)) < kOriginTolerance)
                return false;
        }
    }
    return true;
}

// Rows of points made at a time while the grid of a range image is found.
constexpr int kGridBandRows = 64;

} // namespace

bool pointGridFits(const cv::Mat& samples, const RangeHeader& h)
{
    return samples.dims == 2 && axisStorable(samples.cols, h.offsetX, h.resolutionX) &&
           axisStorable(samples.rows, h.offsetY, h.resolutionY) &&
           heightsFit(samples, h.offsetZ, h.resolutionZ, HeightStore::Floats) && noHeightAtOrigin(samples, h);
}

bool gridTakenBack(int rows, int cols, int channels, const std::function<const float*(int, int)>& band)
{
    PointGridFinder finder(rows, cols, channels, {0, rows});
    for (int first = 0; first < rows && !finder.settled(); first += kGridBandRows) {
        const int count = std::min(rows - first, kGridBandRows);
        const float* points = band(first, count);
        if (points == nullptr)
            return true;
        finder.addRows(0, first, count, points);
    }
    RangeHeader found;
    return finder.finish(found);
}

bool pointGridStorable(const cv::Mat& samples, const RangeHeader& h)
{
    if (!pointGridFits(samples, h))
        return false;
    cv::Mat band;
    return gridTakenBack(samples.rows, samples.cols, 3, [&](int first, int count) -> const float* {
        if (!pointsOfRange(samples.rowRange(first, first + count), h, 3, 0.0f, band, first))
            return nullptr;
        return band.ptr<float>();
    });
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
                    p[2] = zr[c];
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
        z[i] = nearOrigin(points) || !std::isfinite(points[2]) ? std::numeric_limits<float>::lowest() : points[2];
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

bool PointGridFinder::settled() const
{
    for (const Run& run : m_runs) {
        if (!run.x.found || !run.y.found)
            return false;
    }
    return true;
}

void PointGridFinder::keepY(const float* row, std::vector<float>& to) const
{
    to.resize(size_t(m_cols));
    for (int c = 0; c < m_cols; ++c)
        to[size_t(c)] = row[size_t(c) * m_channels + 1];
}

// Neighbours are looked for as far as the last row and column but one: x
// along each row, y down each column.
void PointGridFinder::addRows(int index, int first, int count, const float* points)
{
    Run& run = m_runs[size_t(index)];
    const size_t stride = size_t(m_cols) * size_t(m_channels);
    const int last = first + count - 1;
    for (int r = first; r <= last && !(run.x.found && run.y.found); ++r) {
        const float* row = points + size_t(r - first) * stride;
        if (r == run.first)
            keepY(row, run.firstY);
        if (r + 1 < m_rows) {
            for (int c = 0; c + 1 < m_cols && !run.x.found; ++c) {
                const size_t i = size_t(c) * m_channels;
                detect(row[i], row[i + m_channels], c, run.x.found, run.x.resolution, run.x.offset);
            }
        }
        if (r > run.first && !run.y.found) {
            const bool aboveHere = r > first;
            const float* above = row - stride;
            for (int c = 0; c + 1 < m_cols && !run.y.found; ++c) {
                const size_t i = size_t(c) * m_channels + 1;
                detect(aboveHere ? above[i] : run.lastY[size_t(c)], row[i], r - 1, run.y.found, run.y.resolution,
                       run.y.offset);
            }
        }
    }
    // The next rows of the run, or the run after it, look back at the last.
    if (last == run.end - 1 || !run.y.found)
        keepY(points + size_t(count - 1) * stride, run.lastY);
}

bool PointGridFinder::finish(RangeHeader& header) const
{
    Axis x, y;
    for (size_t k = 0; k < m_runs.size(); ++k) {
        const Run& run = m_runs[k];
        if (!x.found && run.x.found)
            x = run.x;
        if (y.found)
            continue;
        if (run.y.found) {
            y = run.y;
            continue;
        }
        // The last row of this run over the first of the next.
        if (k + 1 < m_runs.size() && run.end > run.first && !run.lastY.empty() && !m_runs[k + 1].firstY.empty()) {
            const std::vector<float>& below = m_runs[k + 1].firstY;
            for (int c = 0; c + 1 < m_cols && !y.found; ++c)
                detect(run.lastY[size_t(c)], below[size_t(c)], run.end - 1, y.found, y.resolution, y.offset);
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
