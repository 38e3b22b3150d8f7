/*
 * Lends scratch memory that is reused while it is large enough and otherwise replaced, taken from
 * mmap for sizes of 2 MB and up and from new[] below that; populate faults in the pages of such a
 * large buffer, stripe by stripe, on a task group.
 */
#include "FileOperationImpl.h"

#include "KivTaskGroup.h"

#include <algorithm>
#include <new>
#include <sys/mman.h>

namespace kiv3dio {

namespace {

constexpr size_t kMappedFrom = size_t(2) << 20;
constexpr size_t kPopulateStripe = size_t(8) << 20;

} // namespace

unsigned char* FileOperationImpl::Scratch::sized(size_t n)
{
    if (m_size >= n && m_bytes != nullptr)
        return m_bytes;
    // Freed before the new buffer is made, so the old contents are lost, and a failed allocation
    // leaves the scratch empty rather than dangling.
    release();
    if (n >= kMappedFrom) {
        void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        ::madvise(p, n, MADV_HUGEPAGE);
        m_bytes = static_cast<unsigned char*>(p);
        m_mapped = true;
    } else {
        m_bytes = new unsigned char[n == 0 ? 1 : n];
        m_mapped = false;
    }
    m_size = n;
    return m_bytes;
}

void FileOperationImpl::populate(kiv::TaskGroup& group, unsigned char* bytes, size_t n)
{
    if (n < kMappedFrom)
        return;
    // Whole pages only: the buffer's mapping starts on a page.
    for (size_t at = 0; at < n; at += kPopulateStripe) {
        // A buffer of 20 MB gives stripes of 8, 8 and 4 MB.
        const size_t len = std::min(kPopulateStripe, n - at);
        group.run([bytes, at, len] { ::madvise(bytes + at, len, MADV_POPULATE_WRITE); });
    }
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
