#pragma once

// The libraries' parallel loops: oneTBB's, or the calling thread alone in a
// forked child that must not enter oneTBB (see KivParallelState). Include
// only where KivData is linked.

#include "KivParallelState.h"

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace kiv {

// Whether a loop may go to oneTBB; marks the process as using it if so.
inline bool useScheduler()
{
    if (KIVNS::KivParallelState::serialOnly())
        return false;
    KIVNS::KivParallelState::noteScheduled();
    return true;
}

// tbb::parallel_for(range, body[, partitioner[, context]]).
template <typename Range, typename Body, typename = std::enable_if_t<!std::is_integral_v<Range>>>
void parallelFor(const Range& range, const Body& body)
{
    if (useScheduler())
        tbb::parallel_for(range, body);
    else if (!range.empty())
        body(range);
}

template <typename Range, typename Body, typename Partitioner,
          typename = std::enable_if_t<!std::is_integral_v<Range>>>
void parallelFor(const Range& range, const Body& body, Partitioner&& partitioner)
{
    if (useScheduler())
        tbb::parallel_for(range, body, std::forward<Partitioner>(partitioner));
    else if (!range.empty())
        body(range);
}

template <typename Range, typename Body, typename Partitioner,
          typename = std::enable_if_t<!std::is_integral_v<Range>>>
void parallelFor(const Range& range, const Body& body, Partitioner&& partitioner, tbb::task_group_context& context)
{
    if (useScheduler())
        tbb::parallel_for(range, body, std::forward<Partitioner>(partitioner), context);
    else if (!range.empty())
        body(range);
}

// tbb::parallel_for(first, last, f[, partitioner]): f(i) for every i in [first, last).
template <typename Index, typename Function, typename = std::enable_if_t<std::is_integral_v<Index>>>
void parallelFor(Index first, Index last, const Function& f)
{
    if (useScheduler()) {
        tbb::parallel_for(first, last, f);
        return;
    }
    for (Index i = first; i < last; ++i)
        f(i);
}

template <typename Index, typename Function, typename Partitioner,
          typename = std::enable_if_t<std::is_integral_v<Index>>>
void parallelFor(Index first, Index last, const Function& f, Partitioner&& partitioner)
{
    if (useScheduler()) {
        tbb::parallel_for(first, last, f, std::forward<Partitioner>(partitioner));
        return;
    }
    for (Index i = first; i < last; ++i)
        f(i);
}

// tbb::parallel_reduce(range, identity, body, reduction), functional form.
template <typename Range, typename Value, typename Body, typename Reduction>
Value parallelReduce(const Range& range, const Value& identity, const Body& body, const Reduction& reduction)
{
    if (useScheduler())
        return tbb::parallel_reduce(range, identity, body, reduction);
    return range.empty() ? identity : body(range, identity);
}

// Threads a loop may run on in the calling context: the application's
// limit or the arena's slots, whichever is fewer; 1 where loops run on the
// calling thread.
inline std::size_t parallelThreads()
{
    if (!useScheduler())
        return 1;
    const auto arena = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    return std::max<std::size_t>(
        1, std::min(arena, tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)));
}

} // namespace kiv
