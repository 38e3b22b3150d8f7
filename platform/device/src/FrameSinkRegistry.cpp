/*
 * Hands each camera frame to the sinks registered for that camera or, under an empty id, for all
 * cameras. Sinks are called without the lock, so they may call Add and Remove themselves. A count
 * of running calls per sink, together with a per-thread list of sinks being delivered to, lets
 * Remove wait for calls in progress without waiting for itself.
 */
#include "FrameSinkRegistry.h"

#include "DeviceLogicTypes.h"

#include <algorithm>

namespace DeviceLogic {

namespace {

// The sinks the calling thread is delivering to right now.
thread_local std::vector<IFrameSink*> t_delivering;

} // namespace

int FrameSinkRegistry::Add(const std::string& cameraId, IFrameSink* sink)
{
    if (!sink)
        return DL_ERR_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> guard(m_mutex);
    // Only the same pair is refused; one sink may be registered under several ids.
    const auto entry = std::make_pair(cameraId, sink);
    if (std::find(m_sinks.begin(), m_sinks.end(), entry) != m_sinks.end())
        return DL_ERR_INVALID_ARGUMENT;
    m_sinks.push_back(entry);
    return DL_OK;
}

int FrameSinkRegistry::Remove(const std::string& cameraId, IFrameSink* sink)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto found = std::find(m_sinks.begin(), m_sinks.end(), std::make_pair(cameraId, sink));
    if (found == m_sinks.end())
        return DL_ERR_INVALID_ARGUMENT;
    m_sinks.erase(found);
    // Inside the sink's own OnFrame the count cannot reach zero before this returns, so waiting
    // would never end; the wait is skipped there, for calls on other threads too. Otherwise it
    // covers the sink's calls for every camera, as the count is kept per sink.
    if (std::find(t_delivering.begin(), t_delivering.end(), sink) == t_delivering.end())
        m_done.wait(lock, [&] {
            auto running = m_running.find(sink);
            return running == m_running.end() || running->second == 0;
        });
    return DL_OK;
}

bool FrameSinkRegistry::HasSinks(const std::string& cameraId) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return std::any_of(m_sinks.begin(), m_sinks.end(),
                       [&](const auto& entry) { return entry.first.empty() || entry.first == cameraId; });
}

bool FrameSinkRegistry::Deliver(const GrabFrame& frame)
{
    std::vector<IFrameSink*> sinks;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // A sink registered both under the empty id and under the frame's camera is listed once,
        // and so gets the frame once.
        for (const auto& entry : m_sinks) {
            if ((entry.first.empty() || entry.first == frame.cameraId)
                && std::find(sinks.begin(), sinks.end(), entry.second) == sinks.end())
                sinks.push_back(entry.second);
        }
    }
    for (IFrameSink* sink : sinks) {
        {
            // The sink may have been removed since the list was made. Checking and counting under
            // one lock leaves Remove two cases: it comes first and the sink is skipped, or it
            // finds the count and waits.
            std::lock_guard<std::mutex> guard(m_mutex);
            const bool registered = std::any_of(m_sinks.begin(), m_sinks.end(), [&](const auto& entry) {
                return entry.second == sink && (entry.first.empty() || entry.first == frame.cameraId);
            });
            if (!registered)
                continue;
            ++m_running[sink];
        }
        t_delivering.push_back(sink);
        try {
            sink->OnFrame(frame);
        } catch (...) {
            // A failing sink must not stop the stream nor the other sinks.
        }
        t_delivering.pop_back();
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (--m_running[sink] == 0)
                m_running.erase(sink);
        }
        m_done.notify_all();
    }
    // Tells whether any sink matched at the start, even if it was removed before its turn or
    // threw.
    return !sinks.empty();
}

} // namespace DeviceLogic
