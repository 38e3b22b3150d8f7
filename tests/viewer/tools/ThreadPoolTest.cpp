/*
 * Checks that ThreadPool runs tasks in parallel, passes results and exceptions on through futures,
 * signals finished tasks, and drains its queue on destruction while refusing new work. Gate and
 * FinishCounter let the tests steer and observe the workers; waits that could hang on a broken
 * pool mostly carry a time limit.
 */
#include "ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Counts the finish signals, on whatever thread they come.
struct FinishCounter {
    explicit FinishCounter(ThreadPool& pool)
    {
        // No receiver object is given, so Qt runs the lambda directly on the emitting thread;
        // hence the atomic count.
        QObject::connect(&pool, &ThreadPool::dealOneTaskFinish, [this] { ++count; });
    }
    std::atomic<int> count{0};
};

// A gate that tasks wait at until the test opens it.
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate makes a gate opened earlier return at once and ignores spurious wakeups.
        // False means the time ran out.
        return m_cv.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

TEST(ThreadPool, TasksRunAndReturnTheirResults)
{
    ThreadPool pool(2);
    FinishCounter finished(pool);
    auto a = pool.enqueue([] { return 6 * 7; });
    auto b = pool.enqueue([] { return std::string("done"); });
    EXPECT_EQ(a.get(), 42);
    EXPECT_EQ(b.get(), "done");
}

TEST(ThreadPool, TwoWorkersRunTwoTasksAtOnce)
{
    ThreadPool pool(2);
    std::atomic<int> inside{0};
    Gate bothInside;
    std::mutex idsMutex;
    std::set<std::thread::id> ids;
    auto task = [&] {
        {
            // The lock ends with this block, before the wait; held longer, it would keep the
            // second task from ever reaching the gate.
            std::lock_guard<std::mutex> lock(idsMutex);
            ids.insert(std::this_thread::get_id());
        }
        // The second task to arrive opens the gate. With a single worker the count stays at 1 and
        // the first wait returns false after 10 seconds.
        if (++inside == 2)
            bothInside.open();
        return bothInside.wait();
    };
    auto first = pool.enqueue(task);
    auto second = pool.enqueue(task);
    // Each task waits for the other: both finish only if they overlap.
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

TEST(ThreadPool, ShutdownRunsQueuedTasksAndSignalsEach)
{
    // Held by pointer so that the test can run the destructor at a chosen point and look at the
    // counters afterwards.
    auto pool = std::make_unique<ThreadPool>(1);
    FinishCounter finished(*pool);
    Gate release;
    std::atomic<int> ran{0};
    pool->enqueue([&] {
        release.wait();
        ++ran;
    });
    pool->enqueue([&] { ++ran; });
    // Another thread must open the gate, as this one is busy in the destructor. The delay makes it
    // likely that shutdown begins while the second task is still queued.
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        release.open();
    });
    pool.reset();
    opener.join();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(finished.count, 2);
}

TEST(ThreadPool, TasksMayQueueTasksAndThrow)
{
    ThreadPool pool(2);
    FinishCounter finished(pool);
    std::promise<void> followUpRan;
    auto failing = pool.enqueue([]() -> int { throw std::logic_error("broken"); });
    EXPECT_THROW(failing.get(), std::logic_error);
    pool.enqueue([&] { pool.enqueue([&] { followUpRan.set_value(); }); });
    ASSERT_EQ(followUpRan.get_future().wait_for(10s), std::future_status::ready);
    // A future can be ready before the finish signal has been sent, so the count is polled. Three
    // tasks signal: the throwing one, the outer one and the one it queued.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (finished.count < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(finished.count, 3);
}

TEST(ThreadPool, EnqueueAfterShutdownBeganIsRefused)
{
    std::string refusal;
    std::atomic<int> chain{0};
    // Declared outside the inner scope, like the two above, because links still run and use them
    // while the pool is being destroyed.
    std::function<void()> link;
    {
        ThreadPool pool(1);
        // Each link queues the next until the pool refuses; the destructor
        // keeps running links, so the refusal comes once it has begun.
        link = [&] {
            ++chain;
            std::this_thread::sleep_for(1ms);
            try {
                pool.enqueue(link);
            } catch (const std::runtime_error& e) {
                refusal = e.what();
            }
        };
        pool.enqueue(link);
    }
    EXPECT_EQ(refusal, "enqueue on stopped ThreadPool");
    EXPECT_GE(chain, 1);
}

} // namespace
