#include "GridAxis.h"

#include "PointGridKernels.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace kiv3dio {

namespace {

// Values spread along an axis through whose pairs lines are tried.
constexpr size_t kSpread = 16;

// Rounds of fitting a line to the values near it.
constexpr int kFitRounds = 4;

// The step between neighbouring values of v's magnitude that values of
// `bits` significant bits can hold; 0 holds 0 exactly.
double quantum(double v, int bits)
{
    return v == 0.0 ? 0.0 : std::ldexp(1.0, std::ilogb(v) - (bits - 1));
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

std::vector<AxisValue> GridAxis::valuesOf(const std::vector<float>& held)
{
    std::vector<AxisValue> values;
    for (size_t i = 0; i < held.size(); ++i) {
        if (std::isfinite(held[i]))
            values.push_back({static_cast<int>(i), held[i]});
    }
    return values;
}

bool GridAxis::fit(const std::vector<AxisValue>& values, int count, int bits)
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
            // Every pair's score, on any thread; then taken in order.
            std::vector<std::pair<size_t, size_t>> pairs;
            for (size_t i = 0; i < spread; ++i) {
                for (size_t j = i + 1; j < spread; ++j)
                    pairs.emplace_back(pick[i], pick[j]);
            }
            std::vector<long long> scores(pairs.size());
            forIndices(int(pairs.size()), static_cast<long long>(m), [&](const tbb::blocked_range<int>& range) {
                for (int k = range.begin(); k != range.end(); ++k)
                    scores[size_t(k)] = score(pairs[size_t(k)].first, pairs[size_t(k)].second);
            });
            for (size_t k = 0; k < pairs.size(); ++k) {
                const size_t i = pairs[k].first, j = pairs[k].second;
                const long long near = scores[k];
                const int apart = values[j].at - values[i].at;
                if (near > best || (near == best && near > 0 && apart > values[bestB].at - values[bestA].at)) {
                    best = near;
                    bestA = i;
                    bestB = j;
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
    resolution = line.resolution;
    offset = line.offset;
    tolerance = toleranceOf(count, line.resolution, line.offset, bits);
    place.assign(size_t(count), 0.0);
    nearZero.assign(size_t(count), 0);
    origin.assign(size_t(count), 0);
    low.assign(size_t(count), 0.0f);
    high.assign(size_t(count), 0.0f);
    for (int i = 0; i < count; ++i) {
        const double at = (i - line.offset) * line.resolution;
        place[size_t(i)] = at;
        floatsWithin(at, tolerance, low[size_t(i)], high[size_t(i)]);
        nearZero[size_t(i)] = std::fabs(at) < tolerance + 0.5 * line.resolution;
        origin[size_t(i)] = m > 1 && std::fabs(at) < 0.25 * line.resolution;
    }
    single = m > 1 ? -1 : values[0].at;
    return true;
}

bool GridAxis::originAt(int i, const GridAxis& across) const
{
    if (single < 0)
        return origin[size_t(i)] != 0;
    // A writer's rounding or noise leaves a line through 0 a little off it:
    // it is the origin's where 0 lies within half a cell of it, the other
    // axis giving the cell (a point there is on the grid in any case).
    return i == single && std::fabs(place[size_t(i)]) <= across.tolerance;
}

bool GridAxis::nearPlace(double d) const
{
    return d <= tolerance || (place.size() == 1 && std::isfinite(d));
}

double GridAxis::cell(const GridAxis& across) const
{
    return single >= 0 && across.single < 0 ? across.resolution : resolution;
}

Lies GridAxis::lies(const GridAxis& xs, const GridAxis& ys, float x, float y, int c, int r)
{
    // Most points: near their place, away from 0.
    if (x >= xs.low[size_t(c)] && x <= xs.high[size_t(c)] && y >= ys.low[size_t(r)] && y <= ys.high[size_t(r)]
        && !(xs.nearZero[size_t(c)] && ys.nearZero[size_t(r)]))
        return Lies::On;
    const double dx = std::fabs(x - xs.place[size_t(c)]), dy = std::fabs(y - ys.place[size_t(r)]);
    if (dx <= xs.tolerance && dy <= ys.tolerance && !(xs.nearZero[size_t(c)] && ys.nearZero[size_t(r)]))
        return Lies::On;
    const bool nearPlace = xs.nearPlace(dx) && ys.nearPlace(dy);
    if (xs.originAt(c, ys) && ys.originAt(r, xs))
        return nearPlace ? Lies::On : Lies::Off;
    // In cells from 0; an axis of one value is measured in the other's
    // cells (its own step is made up).
    const double cellX = xs.cell(ys), cellY = ys.cell(xs);
    const double ux = std::fabs(x) / cellX, uy = std::fabs(y) / cellY;
    const bool nearZero = ux < 0.5 && uy < 0.5;
    if (!nearPlace)
        return nearZero ? Lies::Hole : Lies::Off;
    // Near its place and near 0 both, beside the origin's point or across a
    // profile from it: a hole when nearer 0.
    const bool nearerZero = std::max(ux, uy) < std::max(dx / cellX, dy / cellY);
    return nearZero && nearerZero ? Lies::Hole : Lies::On;
}

} // namespace kiv3dio
