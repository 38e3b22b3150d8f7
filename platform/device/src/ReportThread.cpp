#include "ReportThread.h"

#include <QtGlobal>

namespace DeviceLogic {

namespace {

thread_local bool t_reportThread = false;

} // namespace

ReportThread::ReportThread() : m_thread([this] { run(); }), m_threadId(m_thread.get_id()) {}

ReportThread::~ReportThread()
{
    Stop();
}

void ReportThread::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_room.notify_all();
    // Only another thread can wait for this one to end; from inside a task
    // the thread ends once the task returns, and its owner joins it later.
    if (IsCurrent()) {
        qCritical("DeviceLogic: the report thread was asked to wait for its own end");
        return;
    }
    if (m_thread.joinable()) {
        m_thread.join();
        m_threadId = std::thread::id();
    }
}

void ReportThread::Post(std::function<void()> task)
{
    push(0, std::move(task));
}

void ReportThread::PostOnce(int key, std::function<void()> task)
{
    push(key, std::move(task));
}

void ReportThread::push(int key, std::function<void()> task)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (key != 0) {
            for (const Task& waiting : m_tasks) {
                if (waiting.key == key)
                    return;
            }
        }
        // No report thread waits for room: a task that posts must not block
        // the queue it would wait on, and another report thread may be
        // waiting for this one to deliver its report.
        if (!OnAnyReportThread())
            m_room.wait(lock, [this] { return m_stopping || m_tasks.size() < kMaxWaiting; });
        if (m_stopping)
            return;
        m_tasks.push_back({key, std::move(task)});
    }
    m_wake.notify_one();
}

void ReportThread::SetIdleTask(std::function<void()> task, std::chrono::milliseconds period)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_idleTask = std::move(task);
        m_idlePeriod = period;
    }
    m_wake.notify_one();
}

bool ReportThread::IsCurrent() const { return std::this_thread::get_id() == m_threadId.load(); }

bool ReportThread::OnAnyReportThread() { return t_reportThread; }

void ReportThread::run()
{
    t_reportThread = true;
    auto nextIdle = std::chrono::steady_clock::now();
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            auto ready = [this] { return m_stopping || !m_tasks.empty(); };
            if (m_idleTask)
                m_wake.wait_until(lock, nextIdle, ready);
            else
                m_wake.wait(lock, ready);
            // The idle task also runs between busy stretches of tasks.
            if (m_idleTask && !m_stopping && std::chrono::steady_clock::now() >= nextIdle) {
                task = m_idleTask;
                nextIdle = std::chrono::steady_clock::now() + m_idlePeriod;
            } else {
                if (m_tasks.empty()) {
                    if (m_stopping)
                        return;
                    continue;
                }
                task = std::move(m_tasks.front().run);
                m_tasks.pop_front();
                m_room.notify_one();
            }
        }
        task();
    }
}

} // namespace DeviceLogic
