#include "PointGrid.h"

#include "FileOperationImpl.h"
#include "RangeKernels.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <limits>

namespace kiv3dio {

namespace {

// A point this close to the origin is the writer's mark of a missing sample.
constexpr double kOriginTolerance = 1e-6;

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

} // namespace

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

cv::Mat heightsOfPoints(const cv::Mat& points)
{
    const int channels = points.channels();
    cv::Mat z(points.rows, points.cols, CV_32F);
    forRows(points, [&](const tbb::blocked_range<int>& rows) {
        for (int r = rows.begin(); r != rows.end(); ++r) {
            const float* p = points.ptr<float>(r);
            float* out = z.ptr<float>(r);
            for (int c = 0; c < points.cols; ++c, p += channels)
                out[c] = nearOrigin(p) || !std::isfinite(p[2]) ? std::numeric_limits<float>::lowest() : p[2];
        }
    });
    return z;
}

bool gridOfPoints(const cv::Mat& points, RangeHeader& header)
{
    const int channels = points.channels();
    double resolutionX = 0.0, resolutionY = 0.0, offsetX = 0.0, offsetY = 0.0;
    bool foundX = false, foundY = false;
    for (int r = 0; r + 1 < points.rows && !(foundX && foundY); ++r) {
        const float* row = points.ptr<float>(r);
        const float* below = points.ptr<float>(r + 1);
        for (int c = 0; c + 1 < points.cols; ++c) {
            const int i = channels * c;
            detect(row[i], row[i + channels], c, foundX, resolutionX, offsetX);
            detect(row[i + 1], below[i + 1], r, foundY, resolutionY, offsetY);
        }
    }
    if (resolutionX > 1000.0 || resolutionX < 0.0 || resolutionY > 1000.0 || resolutionY < 0.0)
        return false;
    header.resolutionX = resolutionX;
    header.resolutionY = resolutionY;
    header.offsetX = offsetX;
    header.offsetY = offsetY;
    return true;
}

} // namespace kiv3dio
