#pragma once

#include <atomic>
#include <thread>

namespace KIVNS {

// Holds a spin lock for its scope. For the fork handlers' tables: a child
// may find such a lock held by a thread it does not have, and clears it.
class KivSpinGuard {
public:
    explicit KivSpinGuard(std::atomic_flag& lock) : m_lock(lock)
    {
        while (m_lock.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    ~KivSpinGuard() { m_lock.clear(std::memory_order_release); }
    KivSpinGuard(const KivSpinGuard&) = delete;
    KivSpinGuard& operator=(const KivSpinGuard&) = delete;

private:
    std::atomic_flag& m_lock;
};

} // namespace KIVNS
