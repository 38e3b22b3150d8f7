#include "KivParallelState.h"

#include <atomic>

#include <tbb/cache_aligned_allocator.h>

namespace KIVNS {

namespace {

std::atomic<bool> g_scheduled {false};
std::atomic<bool> g_serialOnly {false};

// oneTBB loads its allocator library on its first allocation, and holds the
// dynamic loader's and the exit handlers' locks while that library starts;
// a child forked meanwhile would find them held for ever. Done as this
// library loads, no library call does it.
[[maybe_unused]] const bool g_allocatorLoaded = [] {
    tbb::cache_aligned_allocator<char> allocator;
    allocator.deallocate(allocator.allocate(1), 1);
    return true;
}();

} // namespace

void KivParallelState::noteScheduled()
{
    if (!g_scheduled.load(std::memory_order_relaxed))
        g_scheduled.store(true, std::memory_order_seq_cst);
}

bool KivParallelState::scheduled()
{
    return g_scheduled.load(std::memory_order_relaxed);
}

bool KivParallelState::serialOnly()
{
    return g_serialOnly.load(std::memory_order_relaxed);
}

void KivParallelState::noteForkedChild()
{
    g_serialOnly.store(true, std::memory_order_relaxed);
}

} // namespace KIVNS
