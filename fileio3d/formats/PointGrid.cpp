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
      m_rowHeld(size_t(m_rows)), m_rowPoints(size_t(m_rows), 0)
{
    m_rowStride = std::max(1, (m_rows + kSampleLines - 1) / kSampleLines);
    m_colStride = std::max(1, (m_cols + kSampleLines - 1) / kSampleLines);
    m_sampledCols = (m_cols + m_colStride - 1) / m_colStride;
    const int sampledRows = (m_rows + m_rowStride - 1) / m_rowStride;
    // Every place is written before it is read.
    m_rowSample = largeMat(sampledRows, m_cols, CV_32FC2);
    m_colSample = largeMat(m_rows, m_sampledCols, CV_32FC2);
}

// x along each row, y down each column.
void PointGridFinder::addRows(int first, int count, const float* points, float* heights)
{
    std::vector<Held>& mine = m_columns.local();
    if (mine.empty())
        mine.resize(size_t(m_cols));
    Held* columns = mine.data();
    const float lowest = std::numeric_limits<float>::lowest();
    for (int r = first; r < first + count; ++r) {
        const float* row = points;
        Held held;
        int valid = 0;
        for (int c = 0; c < m_cols; ++c, points += m_channels) {
            const bool missing = missingPoint(points);
            if (heights != nullptr)
                *heights++ = missing ? lowest : points[2];
            if (missing)
                continue;
            ++valid;
            columns[c].add(points[0]);
            held.add(points[1]);
        }
        m_rowHeld[size_t(r)] = held;
        m_rowPoints[size_t(r)] = valid;
        keepSample(r, row);
    }
}

void PointGridFinder::keepSample(int r, const float* row)
{
    if (m_cols == 0)
        return;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto keep = [&](const float* p, float* to) {
        const bool missing = missingPoint(p);
        to[0] = missing ? nan : p[0];
        to[1] = missing ? nan : p[1];
    };
    if (r % m_rowStride == 0) {
        float* to = m_rowSample.ptr<float>(r / m_rowStride);
        for (int c = 0; c < m_cols; ++c)
            keep(row + size_t(c) * m_channels, to + 2 * size_t(c));
    }
    float* to = m_colSample.ptr<float>(r);
    for (int k = 0; k < m_sampledCols; ++k)
        keep(row + size_t(k) * m_colStride * m_channels, to + 2 * size_t(k));
}

namespace {

// Whether a sampled point takes part in the values of its column and row:
// it is not missing, and lies no nearer 0 than threshold (points at 0
// itself are the holes most programs write).
bool usable(const float* p, float threshold)
{
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
        return false;
    const float s = std::max(std::fabs(p[0]), std::fabs(p[1]));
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

// The median of the coordinates gather(i, values) collects for each of
// count indices, some perIndex each; NaN where none. Each index apart from
// the others, on any thread.
template <typename Gather>
std::vector<float> mediansOf(int count, int perIndex, Gather&& gather)
{
    std::vector<float> median(static_cast<size_t>(count));
    const auto body = [&](const tbb::blocked_range<int>& range) {
        std::vector<float> v;
        v.reserve(size_t(perIndex));
        for (int i = range.begin(); i != range.end(); ++i) {
            v.clear();
            gather(i, v);
            median[size_t(i)] = medianOf(v);
        }
    };
    const tbb::blocked_range<int> all(0, count);
    if (static_cast<long long>(count) * perIndex < kParallelPoints)
        body(all);
    else
        tbb::parallel_for(all, body);
    return median;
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

std::vector<PointGridFinder::AxisValue> PointGridFinder::columnValues(float threshold) const
{
    const int sampledRows = (m_rows + m_rowStride - 1) / m_rowStride;
    return valuesOf(mediansOf(m_cols, sampledRows, [&](int c, std::vector<float>& v) {
        for (int k = 0; k < sampledRows; ++k) {
            const float* p = m_rowSample.ptr<float>(k) + 2 * size_t(c);
            if (usable(p, threshold))
                v.push_back(p[0]);
        }
    }));
}

std::vector<PointGridFinder::AxisValue> PointGridFinder::rowValues(float threshold) const
{
    return valuesOf(mediansOf(m_rows, m_sampledCols, [&](int r, std::vector<float>& v) {
        const float* p = m_colSample.ptr<float>(r);
        for (int k = 0; k < m_sampledCols; ++k, p += 2) {
            if (usable(p, threshold))
                v.push_back(p[1]);
        }
    }));
}

// Holes other programs write lie far nearer 0 than the points of the grid:
// where the magnitudes of the sampled points leave a gap of some powers of
// two, the points below it may be holes: the lower ends of the widest such
// gaps, ascending.
std::vector<float> PointGridFinder::holeThresholds() const
{
    // The stored exponent of the larger magnitude: 0 below the normal floats.
    std::vector<long long> bins(256, 0);
    const auto count = [&](const cv::Mat& sample) {
        for (int k = 0; k < sample.rows; ++k) {
            const float* p = sample.ptr<float>(k);
            for (int i = 0; i < sample.cols; ++i, p += 2) {
                if (!usable(p, 0.0f))
                    continue;
                const float s = std::max(std::fabs(p[0]), std::fabs(p[1]));
                uint32_t word;
                std::memcpy(&word, &s, sizeof word);
                ++bins[size_t(word >> 23)];
            }
        }
    };
    count(m_rowSample);
    count(m_colSample);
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
        // Lines through pairs of values spread along the axis; the one most
        // values lie near wins, the farther apart pair where two tie.
        const size_t spread = std::min<size_t>(m, kSpread);
        long long best = 0;
        size_t bestA = 0, bestB = 0;
        for (size_t i = 0; i < spread; ++i) {
            for (size_t j = i + 1; j < spread; ++j) {
                const AxisValue& a = values[i * (m - 1) / (spread - 1)];
                const AxisValue& b = values[j * (m - 1) / (spread - 1)];
                if (!(b.value > a.value))
                    continue;
                const double res = (b.value - a.value) / (b.at - a.at);
                const Line l{res, a.at - a.value / res};
                const double within = toleranceOf(count, l.resolution, l.offset, bits);
                long long score = 0;
                for (const AxisValue& v : values)
                    score += distance(v, l) <= within;
                if (score > best || (score == best && score > 0 && b.at - a.at > values[bestB].at - values[bestA].at)) {
                    best = score;
                    bestA = i * (m - 1) / (spread - 1);
                    bestB = j * (m - 1) / (spread - 1);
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
    for (int i = 0; i < count; ++i) {
        const double place = (i - line.offset) * line.resolution;
        axis.place[size_t(i)] = place;
        axis.nearZero[size_t(i)] = std::fabs(place) < axis.tolerance + 0.5 * line.resolution;
        axis.origin[size_t(i)] = std::fabs(place) < 0.25 * line.resolution;
    }
    return true;
}

PointGridFinder::Lies PointGridFinder::lies(float x, float y, int c, int r) const
{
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

PointGridFinder::OnGrid PointGridFinder::sampleOnGrid() const
{
    // Sums of whole numbers: the same in any order.
    const auto onIn = [this](const cv::Mat& sample, int rowStep, int colStep) {
        const auto body = [&](const tbb::blocked_range<int>& rows, OnGrid found) {
            for (int k = rows.begin(); k != rows.end(); ++k) {
                const float* p = sample.ptr<float>(k);
                for (int i = 0; i < sample.cols; ++i, p += 2) {
                    if (!std::isfinite(p[0]))
                        continue;
                    const Lies l = lies(p[0], p[1], i * colStep, k * rowStep);
                    found.on += l == Lies::On;
                    found.off += l == Lies::Off;
                }
            }
            return found;
        };
        const auto sum = [](const OnGrid& a, const OnGrid& b) { return OnGrid{a.on + b.on, a.off + b.off}; };
        return tbb::parallel_reduce(tbb::blocked_range<int>(0, sample.rows), OnGrid{}, body, sum);
    };
    const OnGrid rows = onIn(m_rowSample, m_rowStride, 1), cols = onIn(m_colSample, 1, m_colStride);
    return {rows.on + cols.on, rows.off + cols.off};
}

bool PointGridFinder::finish(RangeHeader& header)
{
    std::vector<Held> columns(static_cast<size_t>(m_cols));
    for (const std::vector<Held>& part : m_columns) {
        for (size_t c = 0; c < part.size(); ++c)
            columns[c].merge(part[c]);
    }
    m_points = 0;
    for (int n : m_rowPoints)
        m_points += n;
    bool clean = true;
    for (const auto* held : {&columns, &m_rowHeld}) {
        for (const Held& h : *held)
            clean = clean && h.single;
    }
    m_secondLook = !clean;
    m_linesOff = false;
    m_rowsNearZero.clear();
    if (clean) {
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
        // or not: the grid that holds the most sampled points, the first of
        // those where two hold as many; one that leaves none off is taken at
        // once.
        long long best = -1;
        Axis x, y;
        const auto tryGrid = [&](float threshold) {
            if (!fitAxis(columnValues(threshold), m_cols, m_bits, m_x)
                || !fitAxis(rowValues(threshold), m_rows, m_bits, m_y))
                return false;
            const OnGrid found = sampleOnGrid();
            if (found.on > best) {
                best = found.on;
                x = m_x;
                y = m_y;
            }
            return found.off == 0;
        };
        if (!tryGrid(0.0f)) {
            for (float threshold : holeThresholds()) {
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
    OffGrid found;
    const float lowest = std::numeric_limits<float>::lowest();
    const auto markRow = [&](int r) {
        float* z = heights.ptr<float>(r);
        for (int c = 0; c < heights.cols; ++c) {
            if (z[c] == lowest)
                continue;
            const Lies l = lies(m_columnValue[size_t(c)], m_rowValue[size_t(r)], c, r);
            if (l == Lies::On)
                continue;
            z[c] = lowest;
            ++(l == Lies::Off ? found.off : found.holes);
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

OffGrid PointGridFinder::markOffGridRows(int first, int count, const float* points, float* heights) const
{
    OffGrid found;
    for (int r = first; r < first + count; ++r) {
        for (int c = 0; c < m_cols; ++c, points += m_channels) {
            if (missingPoint(points))
                continue;
            const Lies l = lies(points[0], points[1], c, r);
            if (l == Lies::On)
                continue;
            ++(l == Lies::Off ? found.off : found.holes);
            if (heights != nullptr)
                heights[size_t(r - first) * size_t(m_cols) + size_t(c)] = std::numeric_limits<float>::lowest();
        }
    }
    return found;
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
        finder.addRows(r, 1, points.ptr<float>(r), z.ptr<float>(r));
    if (!finder.finish(header))
        return false;
    OffGrid found;
    if (finder.needsSecondLook()) {
        for (int r = 0; r < points.rows; ++r) {
            const OffGrid row = finder.markOffGridRows(r, 1, points.ptr<float>(r), z.ptr<float>(r));
            found.off += row.off;
            found.holes += row.holes;
        }
    } else {
        found = finder.markOffGrid(z);
    }
    if (!finder.holdsMostPoints(found))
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
    const auto allOn = [&](int first, int count) {
        const float* points = band(first, count);
        if (points == nullptr)
            return false;
        const OffGrid off = finder.markOffGridRows(first, count, points, nullptr);
        return off.off == 0 && off.holes == 0;
    };
    if (!finder.needsSecondLook()) {
        if (finder.linesOff())
            return false;
        for (int r : finder.rowsNearZero()) {
            if (!allOn(r, 1))
                return false;
        }
        return true;
    }
    for (int first = 0; first < rows; first += kGridBandRows) {
        if (!allOn(first, std::min(rows - first, kGridBandRows)))
            return false;
    }
    return true;
}

} // namespace kiv3dio
