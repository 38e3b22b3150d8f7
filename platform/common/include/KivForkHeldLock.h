#pragma once

#include <mutex>

#include <pthread.h>

namespace kiv {

// Registers fork handlers that take `Lock` before a fork and free it after
// it, in the parent and in the child: a child never finds it held by a
// thread it has not got, nor what it guards half written. For a lock made
// as its library loads; returns what pthread_atfork returns.
template <std::mutex& Lock>
int holdAcrossFork()
{
    return pthread_atfork([] { Lock.lock(); }, [] { Lock.unlock(); }, [] { Lock.unlock(); });
}

} // namespace kiv
