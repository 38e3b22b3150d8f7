#pragma once

#include <QObject>

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

// A fixed number of workers serving a first-in first-out queue of tasks.
// Every finished task is announced with dealOneTaskFinish on its worker.
// Destruction runs every task still queued, then joins the workers.
class ThreadPool : public QObject {
    Q_OBJECT
public:
    explicit ThreadPool(size_t threads);
    ~ThreadPool() override;

    // Throws std::runtime_error "enqueue on stopped ThreadPool" once the pool
    // is being destroyed. The future may be dropped at once: the task still runs.
    template <class F>
    std::future<std::invoke_result_t<F>> enqueue(F&& task)
    {
        using Result = std::invoke_result_t<F>;
        auto packaged = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(task));
        std::future<Result> future = packaged->get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                throw std::runtime_error("enqueue on stopped ThreadPool");
            m_tasks.emplace([packaged] { (*packaged)(); });
        }
        m_condition.notify_one();
        return future;
    }

signals:
    void dealOneTaskFinish();

private:
    void workerLoop();

    std::vector<std::thread> m_workers;
    std::queue<std::function<void()>> m_tasks;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_stop = false;
};
