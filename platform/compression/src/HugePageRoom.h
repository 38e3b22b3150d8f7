#pragma once

#include "KivHugePages.h"

#include <cstddef>
#include <utility>

namespace KIVNS {

// Scratch bytes for one decoder, straight from the kernel on huge pages and
// never cleared. Fresh small pages cost a fault each, which on a virtual
// machine is a trip to the host: a megabyte of them costs more than
// decoding it.
class HugePageRoom {
public:
    HugePageRoom() = default;
    HugePageRoom(const HugePageRoom&) = delete;
    HugePageRoom& operator=(const HugePageRoom&) = delete;
    ~HugePageRoom() { release(); }

    // At least n bytes; what they held is kept only when the room did not
    // have to grow. Null when the kernel refuses them.
    unsigned char* reserve(size_t n)
    {
        if (n <= m_size && m_bytes != nullptr)
            return m_bytes;
        release();
        void* p = mapHugePages(n);
        if (p == nullptr)
            return nullptr;
        m_bytes = static_cast<unsigned char*>(p);
        m_size = hugePageLength(n);
        return m_bytes;
    }

    void swap(HugePageRoom& other) noexcept
    {
        std::swap(m_bytes, other.m_bytes);
        std::swap(m_size, other.m_size);
    }

    void release()
    {
        if (m_bytes != nullptr)
            unmapHugePages(m_bytes, m_size);
        m_bytes = nullptr;
        m_size = 0;
    }

    unsigned char* data() const { return m_bytes; }
    size_t size() const { return m_size; }

private:
    unsigned char* m_bytes = nullptr;
    size_t m_size = 0;
};

// A room that the calling thread keeps from one call to the next, for work
// that needs tens of megabytes of scratch each time: clearing fresh pages
// and unmapping them again, with every processor told to drop them, would
// cost a sizeable share of the work, and so would even advising the kernel
// that it may take them back between calls. The largest room a thread used,
// up to kKeptBytes, stays with it until the thread ends; larger ones are
// given back. A call on the same thread while one holds the room maps a
// room of its own.
class KeptRoom {
public:
    static constexpr size_t kKeptBytes = size_t(64) << 20;

    explicit KeptRoom(size_t n)
    {
        HugePageRoom& kept = threadRoom();
        if (kept.data() != nullptr && kept.size() >= n) {
            m_room.swap(kept);
            return;
        }
        kept.release();
        m_fresh = m_room.reserve(n) != nullptr;
    }
    KeptRoom(const KeptRoom&) = delete;
    KeptRoom& operator=(const KeptRoom&) = delete;
    ~KeptRoom()
    {
        if (m_room.data() == nullptr)
            return;
        HugePageRoom& kept = threadRoom();
        if (kept.size() < m_room.size() && m_room.size() <= kKeptBytes)
            kept.swap(m_room);
    }

    // Null when the kernel refused the room.
    unsigned char* data() const { return m_room.data(); }
    // Whether its pages are newly mapped, not yet faulted in.
    bool fresh() const { return m_fresh; }

private:
    static HugePageRoom& threadRoom()
    {
        thread_local HugePageRoom kept;
        return kept;
    }

    HugePageRoom m_room;
    bool m_fresh = false;
};

} // namespace KIVNS
