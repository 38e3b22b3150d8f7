#pragma once

#include "KivExport.h"

#include <sys/mman.h>

#include <cstddef>
#include <limits>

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
        constexpr size_t kHugePage = size_t(2) << 20;
        if (n > std::numeric_limits<size_t>::max() - kHugePage)
            return nullptr;
        const size_t size = (n + kHugePage - 1) / kHugePage * kHugePage;
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        ::madvise(p, size, MADV_HUGEPAGE);
        m_bytes = static_cast<unsigned char*>(p);
        m_size = size;
        return m_bytes;
    }

    unsigned char* data() const { return m_bytes; }
    size_t size() const { return m_size; }

private:
    void release()
    {
        if (m_bytes != nullptr)
            ::munmap(m_bytes, m_size);
        m_bytes = nullptr;
        m_size = 0;
    }

    unsigned char* m_bytes = nullptr;
    size_t m_size = 0;
};

} // namespace KIVNS
