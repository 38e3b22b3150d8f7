#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include <algorithm>

namespace tbbup {

// Below this many samples a kernel runs on the caller's thread alone: the
// hand-over to workers would cost more than it saves.
constexpr long long kSerialSamples = 1 << 16;

// Grain size of the row split: 1 without a setting, rows / setting with one,
// never below 1.
inline int grainSize(int rows, int rowSplit)
{
    return rowSplit < 1 ? 1 : std::max(1, rows / rowSplit);
}

// Runs `body` over rows 0 .. rows - 1, each row exactly once, in blocks
// (tbb::blocked_range<int>); returns when every row is done.
template <class Body>
void runRows(const Body& body, int rows, long long samplesPerRow, int rowSplit)
{
    if (rows <= 0)
        return;
    if (rows == 1 || static_cast<long long>(rows) * samplesPerRow < kSerialSamples) {
        body(tbb::blocked_range<int>(0, rows));
        return;
    }
    const tbb::blocked_range<int> range(0, rows, static_cast<size_t>(grainSize(rows, rowSplit)));
    if (rowSplit < 1) {
        tbb::parallel_for(range, body, tbb::auto_partitioner());
    } else {
        tbb::task_group_context context;
        tbb::parallel_for(range, body, tbb::auto_partitioner(), context);
    }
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
void runRowBands(F f, int rows, long long samplesPerRow, int rowSplit)
{
    runRows(RowBandInvoker<F>(std::move(f)), rows, samplesPerRow, rowSplit);
}

} // namespace tbbup
