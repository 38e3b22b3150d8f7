#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace DeviceLogic {

// DeviceLogic's own thread: runs posted tasks one after another, in order.
// Tasks run without any lock of the poster held.
class ReportThread {
public:
    ReportThread();
    // Runs the tasks already posted, then ends the thread.
    ~ReportThread();
    ReportThread(const ReportThread&) = delete;
    ReportThread& operator=(const ReportThread&) = delete;

    void Post(std::function<void()> task);
    // A task run on the thread once per period, between the posted tasks.
    void SetIdleTask(std::function<void()> task, std::chrono::milliseconds period);
    bool IsCurrent() const;

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::function<void()> m_idleTask;
    std::chrono::milliseconds m_idlePeriod{0};
    std::thread m_thread;
};

} // namespace DeviceLogic
