// A library whose only content is a fork handler with steps of all three
// kinds, each of which bears being skipped or run twice: it counts them.
#include <pthread.h>

#include <atomic>

namespace {

std::atomic<int> g_steps {0};

void step()
{
    g_steps.fetch_add(1, std::memory_order_relaxed);
}

__attribute__((constructor)) void registerHandler()
{
    ::pthread_atfork(step, step, step);
}

} // namespace
