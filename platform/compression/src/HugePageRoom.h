#pragma once

#include "KivHugePages.h"

#include <cstddef>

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

    unsigned char* data() const { return m_bytes; }
    size_t size() const { return m_size; }

private:
    void release()
    {
        if (m_bytes != nullptr)
            unmapHugePages(m_bytes, m_size);
        m_bytes = nullptr;
        m_size = 0;
    }

    unsigned char* m_bytes = nullptr;
    size_t m_size = 0;
};

} // namespace KIVNS
