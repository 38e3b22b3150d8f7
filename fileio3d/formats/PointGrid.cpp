#include "PointGrid.h"

#include "FileOperationImpl.h"
#include "RangeCalibration.h"
#include "RangeKernels.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// Whether coordinates (i - offset) * resolution, i = 0 .. count - 1, are
// floats of a resolution the readers take: normal floats or 0 (below them
// too few bits are left to place a point).
bool axisStorable(int count, double offset, double resolution)
{
    if (!std::isfinite(offset) || !(resolution > 0.0) || resolution > kLargestResolution ||
        !coordinatesFitFloat(count, offset, resolution))
        return false;
    for (int i = 0; i < count; ++i) {
        const float here = static_cast<float>((i - offset) * resolution);
        if (here != 0.0f && std::fabs(here) < std::numeric_limits<float>::min())
            return false;
    }
    return true;
}

// Rows of points made at a time while the grid of a range image is found.
constexpr int kGridBandRows = 64;

// The significant bits of a float: 24 for most, fewer for values of few
// digits and for the values a coarser coding (JPEG XR's) gives back.
int significantBits(float v)
{
    uint32_t word;
    std::memcpy(&word, &v, sizeof word);
    const uint32_t exponent = (word >> 23) & 0xffu;
    if (exponent == 0xffu || (word & 0x7fffffffu) == 0)
        return 0;
    // A normal float's leading 1 is not stored.
    const uint32_t units = (word & 0x7fffffu) | (exponent != 0 ? 0x800000u : 0u);
    int top = 31 - __builtin_clz(units);
    return top - __builtin_ctz(units) + 1;
}

// The step between neighbouring values of v's magnitude that values of
// `bits` significant bits can hold; 0 holds 0 exactly.
double quantum(double v, int bits)
{
    return v == 0.0 ? 0.0 : std::ldexp(1.0, std::ilogb(v) - (bits - 1));
}

} // namespace

bool missingPoint(const float* p)
{
    return !std::isfinite(p[2]) || (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f && !std::signbit(p[2]));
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


bool pointGridFits(const cv::Mat& samples, const RangeHeader& h)
{
    return samples.dims == 2 && axisStorable(samples.cols, h.offsetX, h.resolutionX) &&
           axisStorable(samples.rows, h.offsetY, h.resolutionY) &&
           heightsFit(samples, h.offsetZ, h.resolutionZ, HeightStore::Floats);
}

// A value other than the one held: every vote so far counted, then this
// one against it.
void PointGridFinder::Vote::addOther(float v)
{
    fold();
    ++points;
    if (!std::isfinite(v)) {
        single = false;
        return;
    }
    if (points == 1)
        first = v;
    else if (!(v == first))
        single = false;
    if (count == 0) {
        value = v;
        count = 1;
    } else if (--count == 0) {
        value = std::numeric_limits<float>::quiet_NaN();
    }
}

// The majority of two parts is the one whose votes outlast the other's.
void PointGridFinder::Vote::merge(const Vote& o)
{
    if (o.points == 0)
        return;
    if (points == 0) {
        *this = o;
        return;
    }
    single = single && o.single && first == o.first;
    points += o.points;
    if (value == o.value) {
        count += o.count;
    } else if (count > o.count) {
        count -= o.count;
    } else if (count < o.count) {
        value = o.value;
        count = o.count - count;
    } else {
        count = 0;
        value = std::numeric_limits<float>::quiet_NaN();
    }
}

PointGridFinder::PointGridFinder(int rows, int cols, int channels, int bits)
    : m_cols(cols), m_channels(channels), m_bits(bits), m_rowVotes(size_t(std::max(rows, 0)))
{
}

// x along each row, y down each column.
void PointGridFinder::addRows(int first, int count, const float* points, float* heights)
{
    std::vector<Vote>& mine = m_columns.local();
    if (mine.empty())
        mine.resize(size_t(m_cols));
    Vote* columns = mine.data();
    const float lowest = std::numeric_limits<float>::lowest();
    for (int r = first; r < first + count; ++r) {
        // Kept apart from the columns' votes while the row is read.
        Vote row = m_rowVotes[size_t(r)];
        for (int c = 0; c < m_cols; ++c, points += m_channels) {
            const bool missing = missingPoint(points);
            if (heights != nullptr)
                *heights++ = missing ? lowest : points[2];
            if (missing)
                continue;
            columns[c].add(points[0]);
            row.add(points[1]);
        }
        m_rowVotes[size_t(r)] = row;
    }
}

bool PointGridFinder::findAxis(const std::vector<Vote>& votes, int bits, Axis& axis)
{
    const int n = static_cast<int>(votes.size());
    // Each index that has points, with the value most of them hold.
    std::vector<int> at;
    std::vector<double> value;
    std::vector<double> weight;
    for (int i = 0; i < n; ++i) {
        const Vote& v = votes[size_t(i)];
        if (v.points == 0 || !std::isfinite(v.value))
            continue;
        at.push_back(i);
        value.push_back(v.value);
        weight.push_back(static_cast<double>(v.points));
    }
    const size_t m = at.size();
    if (m == 0)
        return false;
    // The file's precision at the largest coordinate of the axis: each value
    // within half a quantum of its place, a line through two of them within
    // one more, with room for values rounded further.
    auto lineTolerance = [&](double res, double off) {
        const double largest = std::max(std::fabs(-off * res), std::fabs((n - 1 - off) * res));
        return 4.0 * quantum(largest, bits);
    };
    double resolution = 1.0, offset = at[0] - value[0], tolerance = 0.25;
    if (m > 1) {
        // Lines through pairs of values spread along the axis; the one that
        // the most points agree with within a quarter of its step wins, the
        // farther apart pair where two tie. Its farthest values that agree
        // with it within the file's precision give the line.
        const size_t spread = std::min<size_t>(m, 8);
        double best = 0.0;
        size_t bestA = 0, bestB = 0;
        for (size_t i = 0; i < spread; ++i) {
            for (size_t j = i + 1; j < spread; ++j) {
                const size_t a = i * (m - 1) / (spread - 1), b = j * (m - 1) / (spread - 1);
                if (!(value[b] > value[a]))
                    continue;
                const double res = (value[b] - value[a]) / (at[b] - at[a]);
                double score = 0.0;
                for (size_t k = 0; k < m; ++k) {
                    if (std::fabs(value[k] - value[a] - (at[k] - at[a]) * res) <= 0.25 * res)
                        score += weight[k];
                }
                if (score > best || (score == best && score > 0.0 && at[b] - at[a] > at[bestB] - at[bestA])) {
                    best = score;
                    bestA = a;
                    bestB = b;
                }
            }
        }
        if (best == 0.0)
            return false;
        double res = (value[bestB] - value[bestA]) / (at[bestB] - at[bestA]);
        double off = at[bestA] - value[bestA] / res;
        double within = 0.25 * res;
        for (int round = 0; round < 2; ++round) {
            size_t first = m, last = m;
            for (size_t k = 0; k < m; ++k) {
                if (std::fabs(value[k] - (at[k] - off) * res) <= within) {
                    if (first == m)
                        first = k;
                    last = k;
                }
            }
            if (first == m || first == last || !(value[last] > value[first]))
                break;
            res = (value[last] - value[first]) / (at[last] - at[first]);
            off = at[first] - value[first] / res;
            within = lineTolerance(res, off);
        }
        resolution = res;
        offset = off;
        // Files coded with loss scatter their values further than their
        // digits show: as far as the values on the line scatter, up to a
        // quarter of a step.
        std::vector<double> scatter;
        for (size_t k = 0; k < m; ++k) {
            const double d = std::fabs(value[k] - (at[k] - off) * res);
            if (d <= 0.25 * res)
                scatter.push_back(d);
        }
        double typical = 0.0;
        if (!scatter.empty()) {
            std::nth_element(scatter.begin(), scatter.begin() + scatter.size() / 2, scatter.end());
            typical = scatter[scatter.size() / 2];
        }
        tolerance = std::max(lineTolerance(res, off), std::min(8.0 * typical, 0.25 * res));
    }
    if (!(resolution > 0.0) || resolution > kLargestResolution || !std::isfinite(offset))
        return false;
    axis.resolution = resolution;
    axis.offset = offset;
    axis.tolerance = tolerance;
    axis.zeroAt = -1;
    axis.place.assign(size_t(n), 0.0);
    axis.off.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i)
        axis.place[size_t(i)] = (i - offset) * resolution;
    for (size_t k = 0; k < m; ++k) {
        const size_t i = size_t(at[k]);
        const bool onLine = std::fabs(value[k] - axis.place[i]) <= tolerance;
        axis.off[i] = !onLine && votes[i].single;
        // 0 is held exactly: there the origin's own coordinate.
        if (onLine && value[k] == 0.0)
            axis.zeroAt = static_cast<int>(i);
    }
    return true;
}

bool PointGridFinder::finish(RangeHeader& header)
{
    std::vector<Vote> columns(size_t(std::max(m_cols, 0)));
    for (std::vector<Vote>& part : m_columns)
        for (size_t c = 0; c < part.size(); ++c) {
            part[c].fold();
            columns[c].merge(part[c]);
        }
    m_points = 0;
    for (Vote& v : m_rowVotes) {
        v.fold();
        m_points += v.points;
    }
    if (!findAxis(columns, m_bits, m_x) || !findAxis(m_rowVotes, m_bits, m_y))
        return false;
    m_secondLook = false;
    m_anyOff = false;
    for (const auto* votes : {&columns, &m_rowVotes}) {
        for (const Vote& v : *votes)
            m_secondLook = m_secondLook || (v.points > 0 && !v.single);
    }
    for (const auto* axis : {&m_x, &m_y}) {
        for (char off : axis->off)
            m_anyOff = m_anyOff || off != 0;
    }
    header.resolutionX = m_x.resolution;
    header.resolutionY = m_y.resolution;
    header.offsetX = m_x.offset;
    header.offsetY = m_y.offset;
    return true;
}

long long PointGridFinder::markOffGrid(cv::Mat& heights) const
{
    if (!m_anyOff)
        return 0;
    long long marked = 0;
    const float lowest = std::numeric_limits<float>::lowest();
    for (int r = 0; r < heights.rows; ++r) {
        float* z = heights.ptr<float>(r);
        const bool rowOff = m_y.off[size_t(r)] != 0;
        for (int c = 0; c < heights.cols; ++c) {
            if ((rowOff || m_x.off[size_t(c)] != 0) && z[c] != lowest) {
                z[c] = lowest;
                ++marked;
            }
        }
    }
    return marked;
}

long long PointGridFinder::markOffGridRows(int first, int count, const float* points, float* heights) const
{
    long long marked = 0;
    for (int r = first; r < first + count; ++r) {
        const double y = m_y.place[size_t(r)];
        const bool zeroRow = r == m_y.zeroAt;
        for (int c = 0; c < m_cols; ++c, points += m_channels) {
            if (missingPoint(points))
                continue;
            // Where the origin falls on a point, its coordinates are 0
            // exactly; tiny ones there are another program's hole.
            const bool on = zeroRow && c == m_x.zeroAt
                                ? points[0] == 0.0f && points[1] == 0.0f
                                : std::fabs(points[0] - m_x.place[size_t(c)]) <= m_x.tolerance &&
                                      std::fabs(points[1] - y) <= m_y.tolerance;
            if (!on) {
                ++marked;
                if (heights != nullptr)
                    heights[size_t(r - first) * size_t(m_cols) + size_t(c)] = std::numeric_limits<float>::lowest();
            }
        }
    }
    return marked;
}

bool PointGridFinder::holdsMostPoints(long long offGrid) const
{
    return 2 * (m_points - offGrid) >= m_points;
}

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

bool heightsOnGrid(const cv::Mat& points, RangeHeader& header, cv::Mat& heights)
{
    const int channels = points.channels();
    PointGridFinder finder(points.rows, points.cols, channels, significantBitsOf(points));
    cv::Mat z(points.rows, points.cols, CV_32F);
    for (int r = 0; r < points.rows; ++r)
        finder.addRows(r, 1, points.ptr<float>(r), z.ptr<float>(r));
    if (!finder.finish(header))
        return false;
    long long off = 0;
    if (finder.needsSecondLook()) {
        for (int r = 0; r < points.rows; ++r)
            off += finder.markOffGridRows(r, 1, points.ptr<float>(r), z.ptr<float>(r));
    } else {
        off = finder.markOffGrid(z);
    }
    if (!finder.holdsMostPoints(off))
        return false;
    heights = z;
    return true;
}

bool gridEndsAgree(int cols, int rows, const RangeHeader& want, const RangeHeader& found)
{
    const auto agree = [](int count, double offset, double resolution, double foundOffset, double foundResolution) {
        if (count < 2)
            return true;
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
    PointGridFinder finder(rows, cols, channels, kFloatBits);
    for (int first = 0; first < rows; first += kGridBandRows) {
        const int count = std::min(rows - first, kGridBandRows);
        const float* points = band(first, count);
        if (points == nullptr)
            return false;
        finder.addRows(first, count, points, nullptr);
    }
    RangeHeader found;
    if (!finder.finish(found) || !gridEndsAgree(cols, rows, header, found))
        return false;
    if (!finder.needsSecondLook())
        return !finder.anyOff();
    for (int first = 0; first < rows; first += kGridBandRows) {
        const int count = std::min(rows - first, kGridBandRows);
        const float* points = band(first, count);
        if (points == nullptr || finder.markOffGridRows(first, count, points, nullptr) != 0)
            return false;
    }
    return true;
}

} // namespace kiv3dio
