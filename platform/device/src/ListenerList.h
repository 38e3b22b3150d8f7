#pragma once

#include "DeviceLogicTypes.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace DeviceLogic {

// Listeners of one kind. Reports may come from two threads at once (the
// report thread of a library that is ending and that of one started
// meanwhile). The lists that share a delivery mutex deliver one report at a
// time among them all, so at most one call to any of their listeners runs:
// a host object listening to several kinds is called by one thread at a
// time, and every listener hears the reports in the same order. Calls are
// made with no lock of the list held. Remove waits for a running call to
// the removed listener to end, unless it is made from inside a call on the
// same thread (a listener removing itself, or another one, which then is
// not running).
template <class Listener>
class ListenerList {
public:
    explicit ListenerList(std::mutex& delivery) : m_delivery(delivery) {}
    ListenerList(const ListenerList&) = delete;
    ListenerList& operator=(const ListenerList&) = delete;

    int Add(Listener* listener)
    {
        if (!listener)
            return DL_ERR_INVALID_ARGUMENT;
        std::lock_guard<std::mutex> guard(m_mutex);
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            return DL_ERR_INVALID_ARGUMENT;
        m_listeners.push_back(listener);
        return DL_OK;
    }

    int Remove(Listener* listener)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto found = std::find(m_listeners.begin(), m_listeners.end(), listener);
        if (found == m_listeners.end())
            return DL_ERR_INVALID_ARGUMENT;
        m_listeners.erase(found);
        if (m_calling != std::this_thread::get_id())
            m_done.wait(lock, [&] { return m_current != listener; });
        return DL_OK;
    }

    // Not from inside a call of a list sharing the delivery mutex: reports
    // are delivered by tasks of the report threads, never from a listener.
    template <class Call>
    void ForEach(Call call)
    {
        std::lock_guard<std::mutex> delivering(m_delivery);
        std::vector<Listener*> listeners;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            listeners = m_listeners;
        }
        for (Listener* listener : listeners) {
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
                    continue;
                m_current = listener;
                m_calling = std::this_thread::get_id();
            }
            try {
                call(listener);
            } catch (...) {
                // A failing listener must not stop the reports to the others.
            }
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                m_current = nullptr;
                m_calling = std::thread::id();
            }
            m_done.notify_all();
        }
    }

    // Across a fork the list's own lock is held, so a child finds the
    // listeners as they were. A call that was running belongs to a thread
    // the child does not have: nobody waits for it there.
    void LockForFork() { m_mutex.lock(); }
    void UnlockAfterFork() { m_mutex.unlock(); }
    void RenewInChild()
    {
        new (&m_done) std::condition_variable;
        m_current = nullptr;
        m_calling = std::thread::id();
        m_mutex.unlock();
    }

private:
    // Held through a whole report, so m_current is the one running call.
    std::mutex& m_delivery;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<Listener*> m_listeners;
    Listener* m_current = nullptr;
    std::thread::id m_calling;
};

} // namespace DeviceLogic
