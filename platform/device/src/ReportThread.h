#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace DeviceLogic {

// DeviceLogic's own thread: runs posted tasks one after another, in order.
// Tasks run without any lock of the poster held. The queue is bounded: a
// poster that is not a report thread waits while it is full, and a task
// posted under a key that already waits is the same task.
class ReportThread {
public:
    ReportThread();
    // Stops the thread unless Stop did. Never on the thread itself, which
    // would run on in a freed object: its owner ends elsewhere.
    ~ReportThread();
    ReportThread(const ReportThread&) = delete;
    ReportThread& operator=(const ReportThread&) = delete;

    // Tasks that wait at most before a poster waits for room.
    static constexpr size_t kMaxWaiting = 1024;

    void Post(std::function<void()> task);
    // Posts unless a task of the same key (not 0) waits to run; a task that
    // has started no longer counts.
    void PostOnce(int key, std::function<void()> task);
    // A task run on the thread once per period, between the posted tasks.
    void SetIdleTask(std::function<void()> task, std::chrono::milliseconds period);
    bool IsCurrent() const;
    // True on the thread of any ReportThread. Such a thread never waits for
    // another one: that one may be waiting for it to deliver a report.
    static bool OnAnyReportThread();
    // Runs the tasks already posted, then ends the thread and waits for it;
    // later posts are dropped. From a task of the thread itself it cannot
    // wait: it logs the fault and returns, and the thread ends after the
    // task. Not from two threads at once.
    void Stop();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    struct Task {
        int key;
        std::function<void()> run;
    };

    void push(int key, std::function<void()> task);

    std::condition_variable m_room;
    std::deque<Task> m_tasks;
    bool m_stopping = false;
    std::function<void()> m_idleTask;
    std::chrono::milliseconds m_idlePeriod{0};
    std::thread m_thread;
    // Kept apart from m_thread, which Stop clears while other threads may
    // still post; cleared once the thread has ended, as a later thread may be
    // given the same id.
    std::atomic<std::thread::id> m_threadId;
};

} // namespace DeviceLogic
