#pragma once

#include <deque>
#include <mutex>
#include <thread>

namespace kiv {

// One value a thread for the bodies of a parallel loop, made the first time
// the thread asks for it and kept while the object lives. Not oneTBB's
// per-thread storage: that allocates through oneTBB's allocator, whose spin
// locks, held by another thread when a host forks, stop the child for ever.
template <typename T>
class ThreadLocal {
    struct Slot {
        explicit Slot(std::thread::id id)
            : owner(id)
        {
        }
        std::thread::id owner;
        T value {};
    };
    using Slots = std::deque<Slot>;

public:
    class const_iterator {
    public:
        explicit const_iterator(typename Slots::const_iterator at)
            : m_at(at)
        {
        }
        const T& operator*() const { return m_at->value; }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator!=(const const_iterator& other) const { return m_at != other.m_at; }

    private:
        typename Slots::const_iterator m_at;
    };

    ThreadLocal() = default;
    ThreadLocal(const ThreadLocal&) = delete;
    ThreadLocal& operator=(const ThreadLocal&) = delete;

    // The calling thread's value; a deque keeps it in place as others come.
    T& local()
    {
        const std::thread::id me = std::this_thread::get_id();
        std::lock_guard<std::mutex> hold(m_lock);
        for (Slot& slot : m_slots)
            if (slot.owner == me)
                return slot.value;
        return m_slots.emplace_back(me).value;
    }

    // Every thread's value, once the loop that asked for them has ended.
    const_iterator begin() const { return const_iterator(m_slots.begin()); }
    const_iterator end() const { return const_iterator(m_slots.end()); }

private:
    std::mutex m_lock;
    Slots m_slots;
};

} // namespace kiv
