#include "KivParallelState.h"

#include <atomic>

#include <pthread.h>

namespace KIVNS {

namespace {

std::atomic<bool> g_scheduled {false};
std::atomic<bool> g_serialOnly {false};

void inChild()
{
    if (g_scheduled.load(std::memory_order_relaxed))
        g_serialOnly.store(true, std::memory_order_relaxed);
}

// In place when the library loads, before any loop can run.
[[maybe_unused]] const int g_forkHandlers = pthread_atfork(nullptr, nullptr, inChild);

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

} // namespace KIVNS
