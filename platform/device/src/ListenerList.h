#pragma once

#include "DeviceLogicTypes.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace DeviceLogic {

// Listeners of one kind. Calls are made by one thread at a time (the report
// thread) with no lock held; Remove waits for a running call to the removed
// listener to end, unless it is made from inside that call.
template <class Listener>
class ListenerList {
public:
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

    template <class Call>
    void ForEach(Call call)
    {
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

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<Listener*> m_listeners;
    Listener* m_current = nullptr;
    std::thread::id m_calling;
};

} // namespace DeviceLogic
