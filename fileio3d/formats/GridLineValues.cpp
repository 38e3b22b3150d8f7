#include "GridLineValues.h"

#include "KivThreadLocal.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kiv3dio {

namespace {

// Sampled points a line needs to give its value from the sample alone.
constexpr int kLineValues = 32;

// Powers of two between the points of the grid and holes nearer 0, at the
// least; and how many such gaps are tried, at most.
constexpr int kHoleGapBins = 2;
constexpr int kHoleThresholds = 4;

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

// The bin of each of n points of a row kept as steps from its columns'
// first x and from its first y (of bits yBits), into bins, as
// magnitudeBins gives them with heights; escaped points get theirs after.
// Held: no steps, the points lie at those values. On the bits, without a
// branch on a point's kind: the loop runs on vectors.
template <typename Step, bool Held>
inline __attribute__((always_inline)) void stepBinsOn(const Step* __restrict steps,
                                                      const PointRows::Held* __restrict columns, uint32_t yBits,
                                                      const float* __restrict z, size_t n, uint16_t* __restrict bins)
{
    constexpr uint32_t kFinite = 0x7f7fffffu;
    const float lowest = std::numeric_limits<float>::lowest();
    for (size_t c = 0; c < n; ++c) {
        const int32_t dx = Held ? 0 : steps[2 * c], dy = Held ? 0 : steps[2 * c + 1];
        const uint32_t xb = (columns[c].bits + uint32_t(dx)) & 0x7fffffffu, yb = (yBits + uint32_t(dy)) & 0x7fffffffu;
        const uint32_t m = std::max(xb, yb);
        // A step to (0, 0) counts as no point.
        const uint32_t counts = uint32_t(xb <= kFinite) & uint32_t(yb <= kFinite) & uint32_t(m != 0) &
                                uint32_t(z[c] != lowest) & uint32_t(dx != kZeroStep<Step>);
        bins[c] = static_cast<uint16_t>(counts != 0 ? m >> 23 : kMagnitudeBins - 1);
    }
}

template <typename Step, bool Held = false>
void stepBins(const Step* steps, const PointRows::Held* columns, uint32_t yBits, const float* z, size_t n,
              uint16_t* bins)
{
    onWidestVectors<stepBinsOn<Step, Held>>(steps, columns, yBits, z, n, bins);
}

// The widest gaps of at least kHoleGapBins empty bins between counted bins
// of magnitudes, kHoleThresholds at most, ascending, each as its ends: the
// lower end of the bin just above the last one counted below it, and the
// lower end of the first bin counted above it.
std::vector<std::pair<float, float>> gapsOf(const std::vector<long long>& bins)
{
    // Gaps as (empty bins, the bins just above the last below and the first
    // above).
    std::vector<std::pair<int, std::pair<int, int>>> gaps;
    int last = -1;
    for (int b = 0; b < int(bins.size()); ++b) {
        if (bins[size_t(b)] == 0)
            continue;
        if (last >= 0 && b - last - 1 >= kHoleGapBins)
            gaps.push_back({b - last - 1, {last + 1, b}});
        last = b;
    }
    std::stable_sort(gaps.begin(), gaps.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (gaps.size() > size_t(kHoleThresholds))
        gaps.resize(size_t(kHoleThresholds));
    std::vector<std::pair<float, float>> ends;
    for (const auto& g : gaps)
        ends.emplace_back(std::ldexp(1.0f, g.second.first - 127), std::ldexp(1.0f, g.second.second - 127));
    std::sort(ends.begin(), ends.end());
    return ends;
}

// The gaps of a single empty bin between counted bins, kHoleThresholds at
// most, ascending, each as gapsOf gives its ends: those with the most
// points on their emptier side, and at least a line's worth (a gap between
// a few points of a scan is no gap above its holes).
std::vector<std::pair<float, float>> narrowGapsOf(const std::vector<long long>& bins)
{
    // Gaps as (points on the emptier side, the bin empty).
    std::vector<std::pair<long long, int>> gaps;
    long long below = 0, total = 0;
    for (long long n : bins)
        total += n;
    for (int b = 1; b + 1 < int(bins.size()); ++b) {
        below += bins[size_t(b) - 1];
        if (bins[size_t(b)] == 0 && bins[size_t(b) - 1] != 0 && bins[size_t(b) + 1] != 0
            && std::min(below, total - below) >= kLineValues)
            gaps.push_back({std::min(below, total - below), b});
    }
    std::stable_sort(gaps.begin(), gaps.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (gaps.size() > size_t(kHoleThresholds))
        gaps.resize(size_t(kHoleThresholds));
    std::vector<std::pair<float, float>> ends;
    for (const auto& g : gaps)
        ends.emplace_back(std::ldexp(1.0f, g.second - 127), std::ldexp(1.0f, g.second + 1 - 127));
    std::sort(ends.begin(), ends.end());
    return ends;
}

} // namespace

GridLineValues::GridLineValues(const PointRows& rows)
    : m_kept(rows), m_rowCount(rows.rows()), m_cols(rows.cols()), m_channels(rows.channels())
{
}

bool GridLineValues::rowsKnown() const
{
    const std::vector<char>& gathered = m_gathered.rows;
    return std::find(gathered.begin(), gathered.end(), 1) == gathered.end();
}

// body(r, points) once for each of rows (ascending), from any threads, with
// a body make() gave for that thread's run of rows: points(f) calls
// f(c, x, y) for each point of row r whose height is not missing, in column
// order, or, where threshold is no nearer 0 than any point a scan measures,
// for at least those that lie no nearer 0 than it. Rows not kept are asked
// for again, but for those that list every such point: all their points a
// scan measures, where none of their tiny points counts at threshold.
template <typename MakeBody>
bool GridLineValues::forRowsAlong(const std::vector<int>& rows, const cv::Mat& heights, float threshold,
                                   const PointRowsAgain& again, MakeBody&& make) const
{
    const float lowest = std::numeric_limits<float>::lowest();
    std::vector<int> kept, unread;
    const auto listsAll = [&](int r) {
        const PointRows::Span& span = m_kept.span(r);
        return span.look == PointRows::Look::Listed && span.onlyListed
               && (span.faint == 0 || floatOf(span.faint) < threshold);
    };
    for (int r : rows)
        (m_kept.held(r) || listsAll(r) ? kept : unread).push_back(r);
    forIndices(int(kept.size()), m_cols, [&](const tbb::blocked_range<int>& range) {
        auto body = make();
        for (int i = range.begin(); i != range.end(); ++i) {
            const int r = kept[size_t(i)];
            const float* z = heights.ptr<float>(r);
            if (m_kept.held(r)) {
                body(r, [&](auto&& f) { m_kept.forRowRangeAt(r, z, 0, m_cols, threshold, f); });
                continue;
            }
            const PointRows::Span& span = m_kept.span(r);
            // The heights looked at only where one may be missing: each
            // would be a read far from the last.
            body(r, [&](auto&& f) {
                for (int k = 0; k < span.listedCount; ++k) {
                    const PointRows::Escape& e = span.listed[k];
                    if (span.listedHeld || z[e.col] != lowest)
                        f(e.col, e.x, e.y);
                }
            });
        }
    });
    return m_kept.forRowsAgain(unread, again, [&] {
        return [&, body = make()](int r, const float* points) mutable {
            const float* z = heights.ptr<float>(r);
            body(r, [&](auto&& f) {
                const float* p = points;
                for (int c = 0; c < m_cols; ++c, p += m_channels) {
                    if (z[c] != lowest || tinyPoint(p[0], p[1], p[2]))
                        f(c, p[0], p[1]);
                }
            });
        };
    });
}

// The rows whose sampled points that count at threshold were too few to
// give their value robustly take all such points instead, wherever they
// lie, in a look along them alone: a row's median at once. Rows whose
// points all lie nearer 0 than threshold are passed over.
bool GridLineValues::gatherSparseRows(const cv::Mat& heights, float threshold, const PointRowsAgain& again,
                                      std::vector<float>& rowMedian)
{
    const Gathered& g = m_gathered;
    std::vector<int> along;
    for (int r = 0; r < m_rowCount; ++r) {
        if (g.rows[size_t(r)] && m_kept.countsAt(r, threshold))
            along.push_back(r);
    }
    kiv::ThreadLocal<std::vector<float>> ys;
    return forRowsAlong(along, heights, threshold, again, [&] {
        return [&, &y = ys.local()](int r, auto&& points) {
            y.clear();
            points([&](int, float px, float py) {
                if (usable(px, py, threshold))
                    y.push_back(py);
            });
            rowMedian[size_t(r)] = medianOf(y);
        };
    });
}

// So do the columns, in one look along the rows that hold any: their points
// gathered into one buffer, a column's apart from the others'.
bool GridLineValues::gatherSparseColumns(const cv::Mat& heights, float threshold, const PointRowsAgain& again,
                                         std::vector<float>& columnMedian)
{
    const Gathered& g = m_gathered;
    const size_t n = g.columns.size();
    if (n == 0)
        return true;
    std::vector<int> along;
    for (int r = 0; r < m_rowCount; ++r) {
        if (m_kept.countsAt(r, threshold))
            along.push_back(r);
    }
    // A thread's points gathered have room for all that may come, up to a
    // bound: a buffer grown row after row would copy them, and fault in its
    // pages, many times over (room not written takes no memory).
    constexpr size_t kMostGathered = size_t(1) << 20;
    size_t most = 0;
    for (int r : along)
        most += std::min(size_t(m_kept.pointCount(r)), n);
    most = std::min(most, kMostGathered);
    // Per thread: the gathered columns' points (index among them, x).
    kiv::ThreadLocal<std::vector<std::pair<int, float>>> found;
    const bool looked = forRowsAlong(along, heights, threshold, again, [&] {
        std::vector<std::pair<int, float>>& mine = found.local();
        mine.reserve(most);
        return [&, &f = mine](int, auto&& points) {
            points([&](int c, float x, float y) {
                const int k = g.at[size_t(c)];
                if (k >= 0 && usable(x, y, threshold))
                    f.emplace_back(k, x);
            });
        };
    });
    if (!looked)
        return false;
    // A column's points in any order: only their median is taken.
    std::vector<size_t> start(n + 1, 0);
    for (const auto& f : found) {
        for (const auto& kx : f)
            ++start[size_t(kx.first) + 1];
    }
    for (size_t k = 0; k < n; ++k)
        start[k + 1] += start[k];
    std::vector<float> x(start[n]);
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (const auto& f : found) {
        for (const auto& kx : f)
            x[next[size_t(kx.first)]++] = kx.second;
    }
    // Each column's median costs at least a line's of kLineValues.
    forIndices(int(n), std::max<long long>(kLineValues, static_cast<long long>(start[n] / std::max<size_t>(n, 1))),
               [&](const tbb::blocked_range<int>& range) {
                   for (int k = range.begin(); k != range.end(); ++k)
                       columnMedian[size_t(g.columns[size_t(k)])] =
                           medianOf(x.data() + start[size_t(k)], start[size_t(k) + 1] - start[size_t(k)]);
               });
    return true;
}

// The median x of each column's sampled points that count at threshold
// (NaN for none); a column of too few, where not every row is sampled, is
// left to gatherSparseLines.
std::vector<float> GridLineValues::columnValues(const cv::Mat& heights, float threshold)
{
    // Blocks of columns, each along the sampled rows: the rows' points are
    // read in order.
    constexpr int kBlock = 64;
    const int blocks = (m_cols + kBlock - 1) / kBlock;
    const int sampled = int(m_kept.sampledRows().size());
    const bool gather = sampled < m_rowCount;
    Gathered& g = m_gathered;
    g.at.assign(size_t(m_cols), -1);
    std::vector<float> median(size_t(m_cols), std::numeric_limits<float>::quiet_NaN());
    forIndices(blocks, static_cast<long long>(kBlock) * sampled, [&](const tbb::blocked_range<int>& range) {
        std::vector<float> values(size_t(kBlock) * size_t(sampled));
        std::vector<int> counts(kBlock);
        for (int b = range.begin(); b != range.end(); ++b) {
            const int first = b * kBlock, end = std::min(m_cols, first + kBlock);
            std::fill(counts.begin(), counts.end(), 0);
            for (int r : m_kept.sampledRows()) {
                if (!m_kept.countsAt(r, threshold))
                    continue;
                const float* z = heights.ptr<float>(r);
                const PointRows::RowPoints& source = m_kept.source(r);
                if (source.points != nullptr && source.step == 2
                    && (threshold < kMeasuredAtLeast || source.measuredCount < 0)) {
                    // Every point of a row the finder keeps as floats, without
                    // a branch on whether it is missing (holes come at random):
                    // such a point's x is usable at no threshold.
                    const float* p = source.points + 2 * size_t(first);
                    for (int c = first; c < end; ++c, p += 2) {
                        int& count = counts[size_t(c - first)];
                        values[size_t(c - first) * size_t(sampled) + size_t(count)] = p[0];
                        count += int(usable(p[0], p[1], threshold));
                    }
                    continue;
                }
                m_kept.forRowRangeAt(r, z, first, end, threshold, [&](int c, float x, float y) {
                    int& count = counts[size_t(c - first)];
                    values[size_t(c - first) * size_t(sampled) + size_t(count)] = x;
                    count += int(usable(x, y, threshold));
                });
            }
            for (int c = first; c < end; ++c) {
                const int count = counts[size_t(c - first)];
                if (gather && count < kLineValues) {
                    g.at[size_t(c)] = 0;
                    continue;
                }
                median[size_t(c)] = medianOf(values.data() + size_t(c - first) * size_t(sampled), size_t(count));
            }
        }
    });
    g.columns.clear();
    for (int c = 0; c < m_cols; ++c) {
        if (g.at[size_t(c)] >= 0) {
            g.at[size_t(c)] = int(g.columns.size());
            g.columns.push_back(c);
        }
    }
    return median;
}

// The median y of each row's sampled points, as columnValues.
std::vector<float> GridLineValues::rowValues(const cv::Mat& heights, float threshold)
{
    const size_t sampled = m_kept.sampledCols().size();
    const bool gather = sampled < size_t(m_cols);
    Gathered& g = m_gathered;
    g.rows.assign(size_t(m_rowCount), 0);
    return mediansOf(m_rowCount, int(sampled), [&](int r, std::vector<float>& v) {
        if (!m_kept.countsAt(r, threshold))
            return;
        v.resize(sampled);
        size_t count = 0;
        if (m_kept.source(r).sampled) {
            // A missing point's mark, an x of no number, is never usable.
            count = usableYs(m_kept.samplesOf(r), sampled, threshold, v.data());
        } else {
            m_kept.forSampledPoints(r, heights.ptr<float>(r), [&](int, float x, float y) {
                v[count] = y;
                count += size_t(usable(x, y, threshold));
            });
        }
        v.resize(count);
        if (gather && int(v.size()) < kLineValues) {
            g.rows[size_t(r)] = 1;
            v.clear();
        }
    });
}

// Whether a point of a row not sampled lies no nearer 0 than low and nearer
// than high (no farther than kMeasuredAtLeast): of a row spanned, its tiny
// points tell; a row kept whole is looked along where its largest
// coordinate reaches low.
bool GridLineValues::anyBetween(const cv::Mat& heights, float low, float high) const
{
    const std::vector<int>& sampled = m_kept.sampledRows();
    for (int r = 0; r < m_rowCount; ++r) {
        if (m_kept.pointCount(r) == 0 || !(m_kept.largest(r) >= low))
            continue;
        if (!m_kept.held(r)) {
            const uint32_t faint = m_kept.span(r).faint;
            if (faint != 0 && floatOf(faint) >= low)
                return true;
            continue;
        }
        if (std::binary_search(sampled.begin(), sampled.end(), r))
            continue;
        bool found = false;
        m_kept.forRowPoints(r, heights.ptr<float>(r), [&](int, float x, float y) {
            const float m = std::max(std::fabs(x), std::fabs(y));
            found = found || (m >= low && m < high);
        });
        if (found)
            return true;
    }
    return false;
}

// Holes other programs write lie far nearer 0 than the points of the grid:
// where the magnitudes of the sampled points leave a gap of some powers of
// two, the points below it may be holes: the lower ends of the widest such
// gaps, ascending; then those of the gaps between the rows' largest
// coordinates. The rows' largest must be found.
std::vector<float> GridLineValues::holeThresholds(const cv::Mat& heights)
{
    // The stored exponent of the larger magnitude: 0 below the normal floats;
    // a point that does not count goes to the last bin. Per thread, then
    // summed: whole numbers, the same in any order.
    // Each count goes to one of kWays copies of the bins in turn: most
    // points fall in a few bins, and one copy would have each count wait on
    // the last.
    // Rows kept as floats or steps and the samples kept have their bins
    // found on vectors, a run at a time.
    constexpr size_t kBins = kMagnitudeBins, kWays = 4;
    const float lowest = std::numeric_limits<float>::lowest();
    const auto binOf = [](float x, float y) {
        const float s = std::max(std::fabs(x), std::fabs(y));
        uint32_t word;
        std::memcpy(&word, &s, sizeof word);
        return usable(x, y, 0.0f) ? size_t(word >> 23) : kBins - 1;
    };
    struct Counter {
        long long* at;
        size_t way = 0;
        void operator()(size_t bin)
        {
            ++at[bin * kWays + way];
            way = (way + 1) % kWays;
        }
        // kWays bins at a time, each to its copy: no count waits on the
        // turn of the copies.
        void all(const uint16_t* bins, size_t n)
        {
            size_t i = 0;
            for (; i + kWays <= n; i += kWays) {
                for (size_t w = 0; w < kWays; ++w)
                    ++at[size_t(bins[i + w]) * kWays + w];
            }
            for (; i < n; ++i)
                (*this)(bins[i]);
        }
    };
    kiv::ThreadLocal<std::vector<long long>> parts;
    const auto count = [](std::vector<long long>& bins) {
        if (bins.empty())
            bins.assign(kBins * kWays, 0);
        return Counter{bins.data()};
    };
    constexpr size_t kChunk = 1024;
    forIndices(int(m_kept.sampledRows().size()), m_cols, [&](const tbb::blocked_range<int>& range) {
        auto add = count(parts.local());
        std::array<uint16_t, kChunk> chunk;
        std::vector<uint16_t> rowBins(static_cast<size_t>(m_cols));
        for (int k = range.begin(); k != range.end(); ++k) {
            const int r = m_kept.sampledRows()[size_t(k)];
            if (m_kept.pointCount(r) == 0)
                continue;
            const float* z = heights.ptr<float>(r);
            const PointRows::RowPoints& source = m_kept.source(r);
            if (source.points == nullptr && source.columns != nullptr) {
                const uint32_t yBits = m_kept.rowHeld(r).bits;
                const size_t n = size_t(m_cols);
                if (source.bits == 8)
                    stepBins(static_cast<const int8_t*>(source.steps), source.columns, yBits, z, n, rowBins.data());
                else if (source.bits == 16)
                    stepBins(static_cast<const int16_t*>(source.steps), source.columns, yBits, z, n, rowBins.data());
                else
                    stepBins<int8_t, true>(nullptr, source.columns, yBits, z, n, rowBins.data());
                // The escapes, in column order, one for each escape step.
                for (int i = 0; source.bits != 0 && i < source.escapeCount; ++i) {
                    const PointRows::Escape& e = source.escapes[i];
                    rowBins[size_t(e.col)] = z[e.col] != lowest ? uint16_t(binOf(e.x, e.y)) : uint16_t(kBins - 1);
                }
                add.all(rowBins.data(), rowBins.size());
                continue;
            }
            if (source.points == nullptr || source.step != 2) {
                m_kept.forRowPoints(r, z, [&](int, float x, float y) { add(binOf(x, y)); });
                continue;
            }
            for (size_t at = 0; at < size_t(m_cols); at += kChunk) {
                const size_t n = std::min(kChunk, size_t(m_cols) - at);
                magnitudeBins<true>(source.points + 2 * at, z + at, n, chunk.data());
                add.all(chunk.data(), n);
            }
        }
    });
    forIndices(m_rowCount, static_cast<long long>(m_kept.sampledCols().size()), [&](const tbb::blocked_range<int>& range) {
        auto add = count(parts.local());
        std::array<uint16_t, kChunk> chunk;
        for (int r = range.begin(); r != range.end(); ++r) {
            if (m_kept.pointCount(r) == 0)
                continue;
            if (!m_kept.source(r).sampled) {
                m_kept.forSampledPoints(r, heights.ptr<float>(r), [&](int, float x, float y) { add(binOf(x, y)); });
                continue;
            }
            // A missing point's mark is no number: it goes to the last bin.
            const float* p = m_kept.samplesOf(r);
            for (size_t at = 0; at < m_kept.sampledCols().size(); at += kChunk) {
                const size_t n = std::min(kChunk, m_kept.sampledCols().size() - at);
                magnitudeBins<false>(p + 2 * at, nullptr, n, chunk.data());
                add.all(chunk.data(), n);
            }
        }
    });
    std::vector<long long> bins(kBins - 1, 0);
    for (const std::vector<long long>& part : parts) {
        for (size_t b = 0; b + 1 < kBins; ++b) {
            for (size_t w = 0; w < kWays; ++w)
                bins[b] += part[b * kWays + w];
        }
    }
    // A gap in the sample may hold points that were not sampled, and a
    // scan's among them, however near 0 (the origin's point): a line whose
    // only such point lay below a threshold would have no value, and the
    // point would load missing, the grid made of the others. So each gap is
    // tried from its lower end first, where any point not sampled lies
    // between it and where most scans' points begin (kMeasuredAtLeast);
    // then raised to that while it is still within the gap, for an unsampled
    // hole above the lower end; then from its upper end, which leaves out
    // what else may lie in it.
    std::vector<float> thresholds;
    const auto add = [&thresholds](float t) {
        if (std::find(thresholds.begin(), thresholds.end(), t) == thresholds.end())
            thresholds.push_back(t);
    };
    for (const auto& gap : gapsOf(bins)) {
        const float raised = std::max(gap.first, std::min(kMeasuredAtLeast, gap.second));
        if (raised > gap.first && anyBetween(heights, gap.first, raised))
            add(gap.first);
        add(raised);
        add(gap.second);
    }
    // A scan of a few points may have none of them sampled: the rows'
    // largest coordinates show the gap above holes written as tiny values
    // too (whole numbers again, tried after the others). A row's other
    // points may lie anywhere below its largest, so such a gap is taken
    // from below: just above the largest of the rows that hold holes alone.
    std::vector<long long> rowBins(kBins - 1, 0);
    for (int r = 0; r < m_rowCount; ++r) {
        const float largest = m_kept.largest(r);
        if (m_kept.pointCount(r) != 0 && largest > 0.0f && largest <= std::numeric_limits<float>::max())
            ++rowBins[bitsOf(largest) >> 23];
    }
    for (const auto& gap : gapsOf(rowBins))
        add(gap.first);
    // Points of a scan between four and eight times as far from 0 as the
    // largest hole may leave a single power of two empty above the holes:
    // where nothing before shows the grid, such gaps are tried last, those
    // with the most points on either side first.
    for (const auto& gap : narrowGapsOf(bins)) {
        add(gap.first);
        add(gap.second);
    }
    m_magnitudes = std::move(bins);
    return thresholds;
}

float GridLineValues::aboveBelow(float threshold) const
{
    float above = 0.0f;
    // The bins of normal floats: bin b holds [2^(b - 127), 2^(b - 126)).
    for (size_t b = 1; b + 1 < m_magnitudes.size(); ++b) {
        const float low = std::ldexp(1.0f, int(b) - 127);
        if (!(low < threshold))
            break;
        if (m_magnitudes[b] != 0)
            above = std::ldexp(1.0f, int(b) + 1 - 127);
    }
    return above;
}

std::vector<float> GridLineValues::powerThresholds() const
{
    // The sampled points of normal magnitudes above each bin of them.
    long long above = 0;
    for (size_t b = 1; b < m_magnitudes.size(); ++b)
        above += m_magnitudes[b];
    std::vector<float> thresholds;
    for (size_t b = 1; b + 2 < m_magnitudes.size(); ++b) {
        above -= m_magnitudes[b];
        if (above < kLineValues)
            break;
        if (m_magnitudes[b] != 0)
            thresholds.push_back(std::ldexp(1.0f, int(b) + 1 - 127));
    }
    return thresholds;
}

} // namespace kiv3dio
