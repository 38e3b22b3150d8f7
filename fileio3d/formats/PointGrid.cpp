#include "PointGrid.h"

#include "FileOperationImpl.h"
#include "LargeMatAllocator.h"
#include "RangeCalibration.h"
#include "RangeKernels.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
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

// Rows (columns) whose every point the finder keeps to find the columns'
// (rows') values from, at most.
constexpr int kSampleLines = 256;

// Sampled points a line needs to give its value from the sample alone.
constexpr int kLineValues = 32;

// Values spread along an axis through whose pairs lines are tried.
constexpr size_t kSpread = 16;

// Rounds of fitting a line to the values near it.
constexpr int kFitRounds = 4;

// Powers of two between the points of the grid and holes nearer 0, at the
// least; and how many such gaps are tried, at most.
constexpr int kHoleGapBins = 2;
constexpr int kHoleThresholds = 4;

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

void PointGridFinder::Held::merge(const Held& o)
{
    if (!o.any)
        return;
    if (!any) {
        *this = o;
        return;
    }
    single = single && o.single && value == o.value;
}

PointGridFinder::PointGridFinder(int rows, int cols, int channels, int bits)
    : m_rows(std::max(rows, 0)), m_cols(std::max(cols, 0)), m_channels(channels), m_bits(bits),
      m_rowHeld(size_t(m_rows)), m_rowPoints(size_t(m_rows), 0), m_rowSource(size_t(m_rows))
{
}

// x along each row, y down each column.
void PointGridFinder::addRows(int first, int count, const float* points, float* heights, bool stay)
{
    Part& part = m_parts.local();
    if (part.columns.empty())
        part.columns.resize(size_t(m_cols));
    Held* columns = part.columns.data();
    const float lowest = std::numeric_limits<float>::lowest();
    const float* band = points;
    bool single = true;
    for (int r = first; r < first + count; ++r) {
        Held held;
        int valid = 0;
        for (int c = 0; c < m_cols; ++c, points += m_channels) {
            const bool missing = missingPoint(points);
            *heights++ = missing ? lowest : points[2];
            if (missing)
                continue;
            ++valid;
            single &= columns[c].add(points[0]);
            single &= held.add(points[1]);
        }
        m_rowHeld[size_t(r)] = held;
        m_rowPoints[size_t(r)] = valid;
    }
    part.mixed = part.mixed || !single;
    const size_t rowFloats = size_t(m_cols) * size_t(m_channels);
    if (!stay && part.mixed) {
        std::call_once(m_keptMade, [this] {
            m_kept = largeMat(m_rows, m_cols, CV_32FC2);
            m_keptData = m_kept.ptr<float>();
        });
    }
    for (int r = first; r < first + count; ++r) {
        RowPoints& source = m_rowSource[size_t(r)];
        const float* row = band + size_t(r - first) * rowFloats;
        // A row of no measured points is not read again.
        if (m_rowPoints[size_t(r)] == 0)
            continue;
        if (stay) {
            source.points = row;
            source.step = m_channels;
        } else if (!part.mixed) {
            // Every point of the row holds its column's value and the row's.
            source.columns = columns;
        } else {
            float* to = m_keptData + size_t(r) * size_t(m_cols) * 2;
            for (int c = 0; c < m_cols; ++c, row += m_channels, to += 2) {
                to[0] = row[0];
                to[1] = row[1];
            }
            source.points = m_keptData + size_t(r) * size_t(m_cols) * 2;
            source.step = 2;
        }
    }
}

PointGridFinder::Point PointGridFinder::pointAt(int r, int c) const
{
    const RowPoints& source = m_rowSource[size_t(r)];
    if (source.points != nullptr) {
        const float* p = source.points + size_t(c) * size_t(source.step);
        return {p[0], p[1]};
    }
    return {source.columns[c].value, m_rowHeld[size_t(r)].value};
}

namespace {

// Whether a sampled point takes part in the values of its column and row:
// it lies no nearer 0 than threshold (points at 0 itself are the holes
// most programs write).
bool usable(float x, float y, float threshold)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    const float s = std::max(std::fabs(x), std::fabs(y));
    return s > 0.0f && s >= threshold;
}

// The median of values (reordered); NaN for none.
float medianOf(std::vector<float>& values)
{
    if (values.empty())
        return std::numeric_limits<float>::quiet_NaN();
    const auto mid = values.begin() + ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// Runs body over [0, count) of work units of `each` points: on this thread
// when they are few.
template <typename Body>
void forIndices(int count, long long each, Body&& body)
{
    const tbb::blocked_range<int> all(0, count);
    if (static_cast<long long>(count) * each < kParallelPoints)
        body(all);
    else
        tbb::parallel_for(all, body);
}

// The median of the coordinates gather(i, values) collects for each of
// count indices, some perIndex each; NaN where none. Each index apart from
// the others, on any thread.
template <typename Gather>
std::vector<float> mediansOf(int count, int perIndex, Gather&& gather)
{
    std::vector<float> median(static_cast<size_t>(count));
    forIndices(count, perIndex, [&](const tbb::blocked_range<int>& range) {
        std::vector<float> v;
        v.reserve(size_t(perIndex));
        for (int i = range.begin(); i != range.end(); ++i) {
            v.clear();
            gather(i, v);
            median[size_t(i)] = medianOf(v);
        }
    });
    return median;
}

// A well-mixed number of k, the same on every run.
uint32_t mixed(uint32_t k)
{
    k = (k ^ 61u) ^ (k >> 16);
    k *= 9u;
    k ^= k >> 4;
    k *= 0x27d4eb2du;
    return k ^ (k >> 15);
}

// One index of each run of `stride` of count indices, at a place in the run
// that varies from run to run: lines on a regular pattern (every other or
// every fourth one a hole, or off the grid) come in their share.
std::vector<int> spreadOver(int count, int stride)
{
    std::vector<int> at;
    for (int first = 0, run = 0; first < count; first += stride, ++run) {
        const int n = std::min(stride, count - first);
        at.push_back(first + static_cast<int>(mixed(uint32_t(run)) % uint32_t(n)));
    }
    return at;
}

// The floats v with |v - place| <= tolerance: [low, high], or fewer of them
// (the rest are judged one by one); none when low > high.
void floatsWithin(double place, double tolerance, float& low, float& high)
{
    const auto within = [&](float v) { return std::fabs(v - place) <= tolerance; };
    low = static_cast<float>(place - tolerance);
    high = static_cast<float>(place + tolerance);
    for (int step = 0; step < 4 && !within(low); ++step)
        low = std::nextafter(low, std::numeric_limits<float>::infinity());
    for (int step = 0; step < 4 && !within(high); ++step)
        high = std::nextafter(high, -std::numeric_limits<float>::infinity());
    if (!within(low) || !within(high)) {
        low = 1.0f;
        high = 0.0f;
    }
}

} // namespace

// The values of the indices that have one.
std::vector<PointGridFinder::AxisValue> PointGridFinder::valuesOf(const std::vector<float>& held)
{
    std::vector<AxisValue> values;
    for (size_t i = 0; i < held.size(); ++i) {
        if (std::isfinite(held[i]))
            values.push_back({static_cast<int>(i), held[i]});
    }
    return values;
}

void PointGridFinder::sampleLines()
{
    m_sampledRows = spreadOver(m_rows, std::max(1, (m_rows + kSampleLines - 1) / kSampleLines));
    m_sampledCols = spreadOver(m_cols, std::max(1, (m_cols + kSampleLines - 1) / kSampleLines));
}

// A line whose sampled points are too few to give its value robustly takes
// all its measured points instead, wherever they lie.
void PointGridFinder::gatherSparseLines(const cv::Mat& heights)
{
    const float lowest = std::numeric_limits<float>::lowest();
    m_gathered = Gathered();
    m_gathered.columnPoints.resize(size_t(m_cols));
    m_gathered.rowPoints.resize(size_t(m_rows));
    if (int(m_sampledRows.size()) < m_rows) {
        std::vector<int> sampled(size_t(m_cols), 0);
        for (int r : m_sampledRows) {
            if (m_rowPoints[size_t(r)] == 0)
                continue;
            const float* z = heights.ptr<float>(r);
            for (int c = 0; c < m_cols; ++c) {
                if (z[c] == lowest)
                    continue;
                const Point p = pointAt(r, c);
                sampled[size_t(c)] += usable(p.x, p.y, 0.0f);
            }
        }
        for (int c = 0; c < m_cols; ++c) {
            if (sampled[size_t(c)] < kLineValues)
                m_gathered.columns.push_back(c);
        }
        if (!m_gathered.columns.empty()) {
            for (int r = 0; r < m_rows; ++r) {
                if (m_rowPoints[size_t(r)] == 0)
                    continue;
                const float* z = heights.ptr<float>(r);
                for (int c : m_gathered.columns) {
                    if (z[c] != lowest)
                        m_gathered.columnPoints[size_t(c)].push_back(pointAt(r, c));
                }
            }
        }
    }
    if (int(m_sampledCols.size()) < m_cols) {
        for (int r = 0; r < m_rows; ++r) {
            if (m_rowPoints[size_t(r)] == 0)
                continue;
            const float* z = heights.ptr<float>(r);
            int sampled = 0;
            for (int c : m_sampledCols) {
                if (z[c] == lowest)
                    continue;
                const Point p = pointAt(r, c);
                sampled += usable(p.x, p.y, 0.0f);
            }
            if (sampled < kLineValues)
                m_gathered.rows.push_back(r);
        }
        forIndices(int(m_gathered.rows.size()), m_cols, [&](const tbb::blocked_range<int>& range) {
            for (int k = range.begin(); k != range.end(); ++k) {
                const int r = m_gathered.rows[size_t(k)];
                const float* z = heights.ptr<float>(r);
                std::vector<Point>& points = m_gathered.rowPoints[size_t(r)];
                for (int c = 0; c < m_cols; ++c) {
                    if (z[c] != lowest)
                        points.push_back(pointAt(r, c));
                }
            }
        });
    }
}

std::vector<PointGridFinder::AxisValue> PointGridFinder::columnValues(const cv::Mat& heights, float threshold) const
{
    const float lowest = std::numeric_limits<float>::lowest();
    return valuesOf(mediansOf(m_cols, int(m_sampledRows.size()), [&](int c, std::vector<float>& v) {
        const std::vector<Point>& gathered = m_gathered.columnPoints[size_t(c)];
        if (!gathered.empty()) {
            for (const Point& p : gathered) {
                if (usable(p.x, p.y, threshold))
                    v.push_back(p.x);
            }
            return;
        }
        for (int r : m_sampledRows) {
            if (m_rowPoints[size_t(r)] == 0 || heights.ptr<float>(r)[c] == lowest)
                continue;
            const Point p = pointAt(r, c);
            if (usable(p.x, p.y, threshold))
                v.push_back(p.x);
        }
    }));
}

std::vector<PointGridFinder::AxisValue> PointGridFinder::rowValues(const cv::Mat& heights, float threshold) const
{
    const float lowest = std::numeric_limits<float>::lowest();
    return valuesOf(mediansOf(m_rows, int(m_sampledCols.size()), [&](int r, std::vector<float>& v) {
        if (m_rowPoints[size_t(r)] == 0)
            return;
        const std::vector<Point>& gathered = m_gathered.rowPoints[size_t(r)];
        if (!gathered.empty()) {
            for (const Point& p : gathered) {
                if (usable(p.x, p.y, threshold))
                    v.push_back(p.y);
            }
            return;
        }
        const float* z = heights.ptr<float>(r);
        for (int c : m_sampledCols) {
            if (z[c] == lowest)
                continue;
            const Point p = pointAt(r, c);
            if (usable(p.x, p.y, threshold))
                v.push_back(p.y);
        }
    }));
}

// Holes other programs write lie far nearer 0 than the points of the grid:
// where the magnitudes of the sampled points leave a gap of some powers of
// two, the points below it may be holes: the lower ends of the widest such
// gaps, ascending.
std::vector<float> PointGridFinder::holeThresholds(const cv::Mat& heights) const
{
    const float lowest = std::numeric_limits<float>::lowest();
    // The stored exponent of the larger magnitude: 0 below the normal floats.
    std::vector<long long> bins(256, 0);
    const auto count = [&](int r, int c) {
        if (heights.ptr<float>(r)[c] == lowest)
            return;
        const Point p = pointAt(r, c);
        if (!usable(p.x, p.y, 0.0f))
            return;
        const float s = std::max(std::fabs(p.x), std::fabs(p.y));
        uint32_t word;
        std::memcpy(&word, &s, sizeof word);
        ++bins[size_t(word >> 23)];
    };
    for (int r : m_sampledRows) {
        if (m_rowPoints[size_t(r)] != 0)
            for (int c = 0; c < m_cols; ++c)
                count(r, c);
    }
    for (int r = 0; r < m_rows; ++r) {
        if (m_rowPoints[size_t(r)] != 0)
            for (int c : m_sampledCols)
                count(r, c);
    }
    // Gaps as (empty bins, first bin above).
    std::vector<std::pair<int, int>> gaps;
    int last = -1;
    for (int b = 0; b < int(bins.size()); ++b) {
        if (bins[size_t(b)] == 0)
            continue;
        if (last >= 0 && b - last - 1 >= kHoleGapBins)
            gaps.emplace_back(b - last - 1, b);
        last = b;
    }
    std::stable_sort(gaps.begin(), gaps.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (gaps.size() > size_t(kHoleThresholds))
        gaps.resize(size_t(kHoleThresholds));
    std::vector<float> thresholds;
    for (const auto& g : gaps)
        thresholds.push_back(std::ldexp(1.0f, g.second - 127));
    std::sort(thresholds.begin(), thresholds.end());
    return thresholds;
}

namespace {

// How far from its place a point keeps its height on an axis of count
// positions: half a cell, or the step of values of `bits` significant bits
// at the axis's largest coordinate where that is more.
double toleranceOf(int count, double resolution, double offset, int bits)
{
    const double half = 0.5 * resolution;
    if (bits <= 0)
        return half;
    const double largest = std::max(std::fabs(-offset * resolution), std::fabs((count - 1 - offset) * resolution));
    return std::max(half, quantum(largest, bits));
}

struct Line {
    double resolution;
    double offset;
};

} // namespace

bool PointGridFinder::fitAxis(const std::vector<AxisValue>& values, int count, int bits, Axis& axis)
{
    const size_t m = values.size();
    if (m == 0)
        return false;
    Line line{1.0, values[0].at - values[0].value};
    const auto distance = [&](const AxisValue& v, const Line& l) {
        return std::fabs(v.value - (v.at - l.offset) * l.resolution);
    };
    if (m > 1) {
        // Lines through pairs of values spread along the axis, one from each
        // run of them at a place that varies from run to run (values off
        // the line on a regular pattern cannot make up a pair alone); the
        // one most values lie near wins, the farther apart pair where two
        // tie. The line through the ends, when every value lies near it,
        // wins at once.
        const auto score = [&](size_t ia, size_t ib) -> long long {
            const AxisValue& a = values[ia];
            const AxisValue& b = values[ib];
            if (!(b.value > a.value))
                return 0;
            const double res = (b.value - a.value) / (b.at - a.at);
            const Line l{res, a.at - a.value / res};
            const double within = toleranceOf(count, l.resolution, l.offset, bits);
            long long near = 0;
            for (const AxisValue& v : values)
                near += distance(v, l) <= within;
            return near;
        };
        size_t bestA = 0, bestB = m - 1;
        long long best = score(bestA, bestB);
        if (best < static_cast<long long>(m)) {
            const size_t spread = std::min<size_t>(m, kSpread);
            std::vector<size_t> pick(spread);
            for (size_t i = 0; i < spread; ++i) {
                const size_t first = i * m / spread, n = (i + 1) * m / spread - first;
                pick[i] = first + mixed(uint32_t(i)) % n;
            }
            for (size_t i = 0; i < spread; ++i) {
                for (size_t j = i + 1; j < spread; ++j) {
                    const long long near = score(pick[i], pick[j]);
                    const int apart = values[pick[j]].at - values[pick[i]].at;
                    if (near > best || (near == best && near > 0 && apart > values[bestB].at - values[bestA].at)) {
                        best = near;
                        bestA = pick[i];
                        bestB = pick[j];
                    }
                }
            }
        }
        if (best == 0)
            return false;
        const AxisValue& a = values[bestA];
        const AxisValue& b = values[bestB];
        line.resolution = (b.value - a.value) / (b.at - a.at);
        line.offset = a.at - a.value / line.resolution;
        // Fitted again to the values near it until they stay the same: by
        // least squares, or through the farthest two of them where that
        // leaves none of them farther off (exact values stay exact).
        std::vector<char> near(m, 0), before;
        for (int round = 0; round < kFitRounds; ++round) {
            const double within = toleranceOf(count, line.resolution, line.offset, bits);
            for (size_t k = 0; k < m; ++k)
                near[k] = distance(values[k], line) <= within;
            if (near == before)
                break;
            before = near;
            double n = 0.0, at = 0.0, value = 0.0;
            size_t first = m, last = m;
            for (size_t k = 0; k < m; ++k) {
                if (!near[k])
                    continue;
                n += 1.0;
                at += values[k].at;
                value += values[k].value;
                first = std::min(first, k);
                last = k;
            }
            if (n < 2.0)
                break;
            at /= n;
            value /= n;
            double sxy = 0.0, sxx = 0.0;
            for (size_t k = 0; k < m; ++k) {
                if (!near[k])
                    continue;
                sxy += (values[k].at - at) * (values[k].value - value);
                sxx += (values[k].at - at) * (values[k].at - at);
            }
            const double fitted = sxy / sxx;
            const Line squares{fitted, at - value / fitted};
            const double through = (values[last].value - values[first].value) / (values[last].at - values[first].at);
            const Line ends{through, values[first].at - values[first].value / through};
            const auto worst = [&](const Line& l) {
                double w = 0.0;
                for (size_t k = 0; k < m; ++k) {
                    if (near[k])
                        w = std::max(w, distance(values[k], l));
                }
                return w;
            };
            if (ends.resolution > 0.0 && (!(squares.resolution > 0.0) || worst(ends) <= worst(squares)))
                line = ends;
            else if (squares.resolution > 0.0)
                line = squares;
        }
    }
    if (!(line.resolution > 0.0) || line.resolution > kLargestResolution || !std::isfinite(line.offset))
        return false;
    axis.resolution = line.resolution;
    axis.offset = line.offset;
    axis.tolerance = toleranceOf(count, line.resolution, line.offset, bits);
    axis.place.assign(size_t(count), 0.0);
    axis.nearZero.assign(size_t(count), 0);
    axis.origin.assign(size_t(count), 0);
    axis.low.assign(size_t(count), 0.0f);
    axis.high.assign(size_t(count), 0.0f);
    for (int i = 0; i < count; ++i) {
        const double place = (i - line.offset) * line.resolution;
        axis.place[size_t(i)] = place;
        floatsWithin(place, axis.tolerance, axis.low[size_t(i)], axis.high[size_t(i)]);
        axis.nearZero[size_t(i)] = std::fabs(place) < axis.tolerance + 0.5 * line.resolution;
        axis.origin[size_t(i)] = std::fabs(place) < 0.25 * line.resolution;
    }
    return true;
}

PointGridFinder::Lies PointGridFinder::lies(float x, float y, int c, int r) const
{
    // Most points: near their place, away from 0.
    if (x >= m_x.low[size_t(c)] && x <= m_x.high[size_t(c)] && y >= m_y.low[size_t(r)] && y <= m_y.high[size_t(r)]
        && !(m_x.nearZero[size_t(c)] && m_y.nearZero[size_t(r)]))
        return Lies::On;
    const double dx = std::fabs(x - m_x.place[size_t(c)]), dy = std::fabs(y - m_y.place[size_t(r)]);
    const bool nearPlace = dx <= m_x.tolerance && dy <= m_y.tolerance;
    if (nearPlace && !(m_x.nearZero[size_t(c)] && m_y.nearZero[size_t(r)]))
        return Lies::On;
    if (m_x.origin[size_t(c)] && m_y.origin[size_t(r)])
        return nearPlace ? Lies::On : Lies::Off;
    // In cells from 0.
    const double ux = std::fabs(x) / m_x.resolution, uy = std::fabs(y) / m_y.resolution;
    const bool nearZero = ux < 0.5 && uy < 0.5;
    if (!nearPlace)
        return nearZero ? Lies::Hole : Lies::Off;
    // Near its place and near 0 both, beside the origin's point: a hole
    // when nearer 0.
    const bool nearerZero = std::max(ux, uy) < std::max(dx / m_x.resolution, dy / m_y.resolution);
    return nearZero && nearerZero ? Lies::Hole : Lies::On;
}

bool PointGridFinder::linesOnGrid(const std::vector<AxisValue>& columns, const std::vector<AxisValue>& rows) const
{
    const auto on = [](const std::vector<AxisValue>& values, const Axis& axis) {
        for (const AxisValue& v : values) {
            if (!(std::fabs(v.value - axis.place[size_t(v.at)]) <= axis.tolerance))
                return false;
        }
        return true;
    };
    return on(columns, m_x) && on(rows, m_y);
}

PointGridFinder::OnGrid PointGridFinder::sampleOnGrid(const cv::Mat& heights) const
{
    const float lowest = std::numeric_limits<float>::lowest();
    const auto sum = [](const OnGrid& a, const OnGrid& b) { return OnGrid{a.on + b.on, a.off + b.off}; };
    const auto count = [&](int r, int c, OnGrid& found) {
        if (heights.ptr<float>(r)[c] == lowest)
            return;
        const Point p = pointAt(r, c);
        const Lies l = lies(p.x, p.y, c, r);
        found.on += l == Lies::On;
        found.off += l == Lies::Off;
    };
    // Sums of whole numbers: the same in any order.
    const auto alongRows = [&](const tbb::blocked_range<int>& range, OnGrid found) {
        for (int k = range.begin(); k != range.end(); ++k) {
            const int r = m_sampledRows[size_t(k)];
            if (m_rowPoints[size_t(r)] != 0)
                for (int c = 0; c < m_cols; ++c)
                    count(r, c, found);
        }
        return found;
    };
    const auto acrossRows = [&](const tbb::blocked_range<int>& range, OnGrid found) {
        for (int r = range.begin(); r != range.end(); ++r) {
            if (m_rowPoints[size_t(r)] != 0)
                for (int c : m_sampledCols)
                    count(r, c, found);
        }
        return found;
    };
    const tbb::blocked_range<int> sampled(0, int(m_sampledRows.size())), all(0, m_rows);
    if (static_cast<long long>(m_sampledRows.size()) * m_cols + static_cast<long long>(m_sampledCols.size()) * m_rows
        < kParallelPoints)
        return sum(alongRows(sampled, OnGrid{}), acrossRows(all, OnGrid{}));
    return sum(tbb::parallel_reduce(sampled, OnGrid{}, alongRows, sum),
               tbb::parallel_reduce(all, OnGrid{}, acrossRows, sum));
}

bool PointGridFinder::finish(RangeHeader& header, const cv::Mat& heights)
{
    std::vector<Held> columns(static_cast<size_t>(m_cols));
    for (const Part& part : m_parts) {
        for (size_t c = 0; c < part.columns.size(); ++c)
            columns[c].merge(part.columns[c]);
    }
    m_points = 0;
    for (int n : m_rowPoints)
        m_points += n;
    m_clean = true;
    for (const auto* held : {&columns, &m_rowHeld}) {
        for (const Held& h : *held)
            m_clean = m_clean && h.single;
    }
    m_linesOff = false;
    m_rowsNearZero.clear();
    if (m_clean) {
        // Each column and row holds one value: the grid is found from those.
        const auto keep = [](const std::vector<Held>& held, std::vector<float>& kept) {
            kept.assign(held.size(), std::numeric_limits<float>::quiet_NaN());
            for (size_t i = 0; i < held.size(); ++i) {
                if (held[i].any)
                    kept[i] = held[i].value;
            }
            return valuesOf(kept);
        };
        if (!fitAxis(keep(columns, m_columnValue), m_cols, m_bits, m_x)
            || !fitAxis(keep(m_rowHeld, m_rowValue), m_rows, m_bits, m_y))
            return false;
        for (int c = 0; c < m_cols; ++c) {
            const float v = m_columnValue[size_t(c)];
            if (columns[size_t(c)].any && !(std::fabs(v - m_x.place[size_t(c)]) <= m_x.tolerance))
                m_linesOff = true;
        }
        for (int r = 0; r < m_rows; ++r) {
            const float v = m_rowValue[size_t(r)];
            if (m_rowHeld[size_t(r)].any && !(std::fabs(v - m_y.place[size_t(r)]) <= m_y.tolerance))
                m_linesOff = true;
            if (m_rowHeld[size_t(r)].any && m_y.nearZero[size_t(r)])
                m_rowsNearZero.push_back(r);
        }
    } else {
        // Medians of the sampled points, with the points nearest 0 left out
        // or not. A grid every column's and row's value lies on is taken at
        // once; else the one that holds the most sampled points, the first
        // of those where two hold as many.
        sampleLines();
        gatherSparseLines(heights);
        long long best = -1;
        Axis x, y;
        const auto tryGrid = [&](float threshold) {
            const std::vector<AxisValue> columnsFound = columnValues(heights, threshold);
            const std::vector<AxisValue> rowsFound = rowValues(heights, threshold);
            if (!fitAxis(columnsFound, m_cols, m_bits, m_x) || !fitAxis(rowsFound, m_rows, m_bits, m_y))
                return false;
            const bool taken = linesOnGrid(columnsFound, rowsFound);
            const long long on = taken ? std::numeric_limits<long long>::max() : sampleOnGrid(heights).on;
            if (on > best) {
                best = on;
                x = m_x;
                y = m_y;
            }
            return taken;
        };
        if (!tryGrid(0.0f)) {
            for (float threshold : holeThresholds(heights)) {
                if (tryGrid(threshold))
                    break;
            }
        }
        if (best < 0)
            return false;
        m_x = std::move(x);
        m_y = std::move(y);
    }
    header.resolutionX = m_x.resolution;
    header.resolutionY = m_y.resolution;
    header.offsetX = m_x.offset;
    header.offsetY = m_y.offset;
    return true;
}

OffGrid PointGridFinder::markOffGrid(cv::Mat& heights) const
{
    const float lowest = std::numeric_limits<float>::lowest();
    const auto mark = [&](int c, Lies l, float* z, OffGrid& found) {
        if (l == Lies::On)
            return;
        z[c] = lowest;
        ++(l == Lies::Off ? found.off : found.holes);
    };
    if (m_clean) {
        OffGrid found;
        const auto markRow = [&](int r) {
            float* z = heights.ptr<float>(r);
            for (int c = 0; c < heights.cols; ++c) {
                if (z[c] != lowest)
                    mark(c, lies(m_columnValue[size_t(c)], m_rowValue[size_t(r)], c, r), z, found);
            }
        };
        if (m_linesOff) {
            for (int r = 0; r < heights.rows; ++r)
                markRow(r);
        } else {
            for (int r : m_rowsNearZero)
                markRow(r);
        }
        return found;
    }
    // Each point as it lies; sums of whole numbers, the same in any order.
    // Most points lie near their place, away from 0: those are told apart
    // first.
    const float* xLow = m_x.low.data();
    const float* xHigh = m_x.high.data();
    const char* xNearZero = m_x.nearZero.data();
    const auto body = [&](const tbb::blocked_range<int>& range, OffGrid found) {
        for (int r = range.begin(); r != range.end(); ++r) {
            if (m_rowPoints[size_t(r)] == 0)
                continue;
            float* z = heights.ptr<float>(r);
            const RowPoints& source = m_rowSource[size_t(r)];
            const float yLow = m_y.low[size_t(r)], yHigh = m_y.high[size_t(r)];
            const bool yNearZero = m_y.nearZero[size_t(r)] != 0;
            const auto judge = [&](int c, float x, float y) {
                if (x >= xLow[c] && x <= xHigh[c] && y >= yLow && y <= yHigh && !(yNearZero && xNearZero[c]))
                    return;
                mark(c, lies(x, y, c, r), z, found);
            };
            if (source.points != nullptr) {
                const float* p = source.points;
                for (int c = 0; c < m_cols; ++c, p += source.step) {
                    if (z[c] != lowest)
                        judge(c, p[0], p[1]);
                }
            } else {
                const float y = m_rowHeld[size_t(r)].value;
                for (int c = 0; c < m_cols; ++c) {
                    if (z[c] != lowest)
                        judge(c, source.columns[c].value, y);
                }
            }
        }
        return found;
    };
    const auto sum = [](const OffGrid& a, const OffGrid& b) { return OffGrid{a.off + b.off, a.holes + b.holes}; };
    const tbb::blocked_range<int> all(0, m_rows);
    if (static_cast<long long>(m_rows) * m_cols < kParallelPoints)
        return body(all, OffGrid{});
    return tbb::parallel_reduce(all, OffGrid{}, body, sum);
}

bool PointGridFinder::holdsMostPoints(const OffGrid& found) const
{
    const long long remaining = m_points - found.holes;
    return remaining > 0 && 2 * (remaining - found.off) >= remaining;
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

bool heightsOnGrid(const cv::Mat& points, int bits, RangeHeader& header, cv::Mat& heights)
{
    const int channels = points.channels();
    PointGridFinder finder(points.rows, points.cols, channels, bits);
    cv::Mat z(points.rows, points.cols, CV_32F);
    for (int r = 0; r < points.rows; ++r)
        finder.addRows(r, 1, points.ptr<float>(r), z.ptr<float>(r), true);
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
    cv::Mat heights = largeMat(rows, cols, CV_32F);
    for (int first = 0; first < rows; first += kGridBandRows) {
        const int count = std::min(rows - first, kGridBandRows);
        const float* points = band(first, count);
        if (points == nullptr)
            return false;
        finder.addRows(first, count, points, heights.ptr<float>(first));
    }
    RangeHeader found;
    if (!finder.finish(found, heights) || !gridEndsAgree(cols, rows, header, found))
        return false;
    const OffGrid off = finder.markOffGrid(heights);
    return off.off == 0 && off.holes == 0;
}

} // namespace kiv3dio
