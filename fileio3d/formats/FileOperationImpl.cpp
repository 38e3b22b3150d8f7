#include "FileOperationImpl.h"

#include <tbb/parallel_for.h>

#include <new>
#include <sys/mman.h>

namespace kiv3dio {

namespace {

constexpr size_t kMappedFrom = size_t(2) << 20;
constexpr size_t kTouchStride = 4096;

} // namespace

unsigned char* FileOperationImpl::Scratch::sized(size_t n)
{
    if (m_size >= n && m_bytes != nullptr)
        return m_bytes;
    release();
    if (n >= kMappedFrom) {
        void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        ::madvise(p, n, MADV_HUGEPAGE);
        m_bytes = static_cast<unsigned char*>(p);
        // First touches on all cores, so the single-threaded codecs that
        // fill the buffer later meet no page faults.
        unsigned char* bytes = m_bytes;
        const size_t pages = (n + kTouchStride - 1) / kTouchStride;
        tbb::parallel_for(size_t(0), pages, [bytes](size_t i) { bytes[i * kTouchStride] = 0; });
        m_mapped = true;
    } else {
        m_bytes = new unsigned char[n == 0 ? 1 : n];
        m_mapped = false;
    }
    m_size = n;
    return m_bytes;
}

void FileOperationImpl::Scratch::release()
{
    if (m_bytes == nullptr)
        return;
    if (m_mapped)
        ::munmap(m_bytes, m_size);
    else
        delete[] m_bytes;
    m_bytes = nullptr;
    m_size = 0;
}

} // namespace kiv3dio
