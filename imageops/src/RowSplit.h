#pragma once

#include "KivParallel.h"

#include <tbb/blocked_range.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <limits>

namespace tbbup {

// Below these many samples a kernel runs on the caller's thread alone: the
// hand-over to workers costs more than it saves. These are the figures for
// many threads; parallelThreshold() raises them for few. Measured with the
// image operations benchmark (one thread against all threads) and
// RowSplitBench (parallel against serial on 2 and 8 threads): kernels doing
// single-precision work per sample gain from about 256 K samples on; the
// integer ones (sums, bitwise, extrema, differences, comparisons, depth
// changes) are bound by memory and gained nothing below about a million
// samples.
constexpr long long kSerialSamples = 1 << 18;
constexpr long long kMemoryBoundSerialSamples = 1 << 20;
// Without a row-split setting no band is smaller than this many samples, so
// that each band's set-up stays small beside its work.
constexpr long long kMinBandSamples = 1 << 15;
// Nor does a call get more than this many bands per thread. oneTBB splits a
// range down to its grain, and bands of the smallest size left large calls
// bound by memory paying for hundreds of bands (a 4096x3072 8-bit image:
// 512), each with its hand-over and, for streamed stores, its closing
// fence (about 0.13 us). Eight per thread still leave work for the threads
// that wake last: on a virtual machine they join up to 150 us after the
// call starts.
constexpr long long kMaxBandsPerThread = 8;

// Grain size of the row split: 1 without a setting, rows / setting with one,
// never below 1.
inline int grainSize(int rows, int rowSplit)
{
    return rowSplit < 1 ? 1 : std::max(1, rows / rowSplit);
}

// How many threads oneTBB may run this call on: the application's limit or
// the arena's slots, whichever is fewer.
inline int usableThreads()
{
    return static_cast<int>(kiv::parallelThreads());
}

// Whether oneTBB may run no more than the caller's thread (a limit set by
// the application, or an arena of one slot). Every band would then run on
// the caller anyway, one after another: the split would only add each
// band's set-up (11 to 15 % of an 8-bit addition of 2448x2048 on one core).
inline bool callerThreadOnly()
{
    return usableThreads() <= 1;
}

// The serial threshold for `threads` threads (at least 2): `serialSamples`
// times (threads + 2) / (threads - 1), i.e. 4 times on 2 threads, 2 times on
// 4 and about 1.4 times on 8. Few threads share the hand-over's cost among
// little gain. RowSplitBench, parallel / serial, medians of 5 on a shared
// machine (load about 2): on 2 threads the memory-bound families were up to
// 1.23 slower at 1 M samples and 1.15 at 2 M, the single-precision ones up
// to 1.10 at 256 K and 1.08 at 512 K, none above 1.05 from 4 M and 1 M on;
// on 8 threads the worst were 1.06 (memory-bound, 1 M) and 1.09 (single
// precision, 256 K), none above 1.05 from 2 M and 512 K on.
inline long long parallelThreshold(long long serialSamples, int threads)
{
    return serialSamples * (threads + 2) / (threads - 1);
}

// The threads a call of `samples` samples is split over: 1 where it gains
// nothing by running on several. The cheap test first, so that small calls
// never read the thread limit.
inline int splitThreads(long long samples, long long serialSamples)
{
    if (samples < serialSamples)
        return 1;
    const int threads = usableThreads();
    return threads > 1 && samples >= parallelThreshold(serialSamples, threads) ? threads : 1;
}

// Rows per band without a row-split setting, on `threads` threads: bands of
// at least kMinBandSamples samples, and at most kMaxBandsPerThread per thread.
inline int defaultGrain(int rows, long long samplesPerRow, int threads)
{
    const long long perRow = std::max(1LL, samplesPerRow);
    const long long band =
        std::max(kMinBandSamples, perRow * rows / (kMaxBandsPerThread * std::max(1, threads)));
    return static_cast<int>(std::min<long long>(rows, (band + perRow - 1) / perRow));
}

// Runs `body` over rows 0 .. rows - 1, each row exactly once, in blocks
// (tbb::blocked_range<int>); returns when every row is done.
template <class Body>
void runRows(const Body& body, int rows, long long samplesPerRow, int rowSplit,
             long long serialSamples = kSerialSamples)
{
    if (rows <= 0)
        return;
    const int threads = rows == 1 ? 1 : splitThreads(static_cast<long long>(rows) * samplesPerRow, serialSamples);
    if (threads == 1) {
        body(tbb::blocked_range<int>(0, rows));
        return;
    }
    if (rowSplit < 1) {
        const int grain = defaultGrain(rows, samplesPerRow, threads);
        kiv::parallelFor(tbb::blocked_range<int>(0, rows, static_cast<size_t>(grain)), body,
                          tbb::auto_partitioner());
    } else {
        const tbb::blocked_range<int> range(0, rows, static_cast<size_t>(grainSize(rows, rowSplit)));
        tbb::task_group_context context;
        kiv::parallelFor(range, body, tbb::auto_partitioner(), context);
    }
}

// Rows first .. end - 1 of `samplesPerRow` samples each, handed to
// f(row, samples) as one run when the images hold their rows without gaps,
// else row by row: a small image then costs one call, not one per row.
template <class F>
void forRowRuns(int first, int end, int samplesPerRow, bool gapless, F&& f)
{
    const long long all = static_cast<long long>(samplesPerRow) * (end - first);
    if (gapless && all <= std::numeric_limits<int>::max()) {
        if (all > 0)
            f(first, static_cast<int>(all));
        return;
    }
    for (int r = first; r < end; ++r)
        f(r, samplesPerRow);
}

// A kernel given as a callable on (first row, end row).
template <class F>
class RowBandInvoker {
public:
    explicit RowBandInvoker(F f) : m_f(std::move(f)) {}
    void operator()(const tbb::blocked_range<int>& range) const { m_f(range.begin(), range.end()); }

private:
    F m_f;
};

template <class F>
void runRowBands(F f, int rows, long long samplesPerRow, int rowSplit, long long serialSamples = kSerialSamples)
{
    runRows(RowBandInvoker<F>(std::move(f)), rows, samplesPerRow, rowSplit, serialSamples);
}

} // namespace tbbup
