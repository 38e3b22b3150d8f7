#pragma once

#include "KivParallel.h"

#include <exception>
#include <optional>
#include <utility>

namespace kiv {

// A tbb::task_group, or where loops run on the calling thread, tasks run
// at once by run(); as with oneTBB, what a task throws reaches wait().
// The tasks must not wait for one another.
class TaskGroup {
public:
    TaskGroup()
    {
        if (useScheduler())
            m_group.emplace();
    }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    template <typename F>
    void run(F&& f)
    {
        if (m_group) {
            m_group->run(std::forward<F>(f));
            return;
        }
        try {
            f();
        } catch (...) {
            if (!m_thrown)
                m_thrown = std::current_exception();
        }
    }

    void wait()
    {
        if (m_group) {
            m_group->wait();
            return;
        }
        if (m_thrown)
            std::rethrow_exception(std::exchange(m_thrown, nullptr));
    }

private:
    std::optional<tbb::task_group> m_group;
    std::exception_ptr m_thrown;
};

} // namespace kiv
