/*
 * Runs queued tasks on worker threads that share one queue under m_mutex and sleep on m_condition;
 * the destructor lets them empty the queue before it joins them.
 */
#include "ThreadPool.h"

ThreadPool::ThreadPool(size_t threads) : QObject(nullptr)
{
    m_workers.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_condition.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void ThreadPool::workerLoop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_condition.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            if (m_stop && m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop();
        }
        // Runs without the lock, so other workers can take tasks meanwhile; the signal is emitted
        // on the worker's thread.
        task();
        emit dealOneTaskFinish();
    }
}
