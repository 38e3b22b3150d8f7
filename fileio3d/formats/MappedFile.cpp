#include "MappedFile.h"

#include "PathText.h"

#include "KivInputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace kiv3dio {

MappedFile::~MappedFile()
{
    if (m_map != nullptr)
        ::munmap(m_map, m_size);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool MappedFile::open(const std::wstring& path, bool populate)
{
    bool complete = false;
    const std::string name = utf8FromWide(path, &complete);
    return complete && open(name, populate);
}

bool MappedFile::open(const std::string& utf8Path, bool populate)
{
    KIVNS::KivInputFile file;
    if (!file.open(utf8Path))
        return false;
    m_size = static_cast<size_t>(file.size());
    if (m_size > 0) {
        void* map = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0),
                           file.descriptor(), 0);
        if (map == MAP_FAILED) {
            m_size = 0;
            return false;
        }
        ::madvise(map, m_size, MADV_SEQUENTIAL);
        m_map = map;
        m_data = static_cast<const char*>(map);
    }
    // Kept for reads of the body by read calls.
    m_fd = file.release();
    return true;
}

bool MappedFile::readAt(uint64_t offset, void* out, size_t length) const
{
    auto* at = static_cast<char*>(out);
    while (length > 0) {
        const ssize_t n = ::pread(m_fd, at, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool MappedFile::readInPieces(uint64_t offset, char* out, size_t length, size_t pieceBytes) const
{
    std::atomic<bool> failed{false};
    tbb::parallel_for(tbb::blocked_range<size_t>(0, length, pieceBytes), [&](const tbb::blocked_range<size_t>& r) {
        if (!failed && !readAt(offset + r.begin(), out + r.begin(), r.size()))
            failed = true;
    });
    return !failed;
}

bool ByteReader::take(void* out, size_t n)
{
    if (remaining() < n)
        return false;
    std::memcpy(out, pos, n);
    pos += n;
    return true;
}

const char* ByteReader::skip(size_t n)
{
    if (remaining() < n)
        return nullptr;
    const char* at = pos;
    pos += n;
    return at;
}

bool ByteReader::takeU32(unsigned int* value)
{
    unsigned char b[4];
    if (!take(b, 4))
        return false;
    *value = unsigned(b[0]) | unsigned(b[1]) << 8 | unsigned(b[2]) << 16 | unsigned(b[3]) << 24;
    return true;
}

void MappedFile::readIn(const char* begin, const char* end) const
{
#ifdef MADV_POPULATE_READ
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = std::max(reinterpret_cast<uintptr_t>(begin), reinterpret_cast<uintptr_t>(m_data));
    const auto to = std::min(reinterpret_cast<uintptr_t>(end), reinterpret_cast<uintptr_t>(m_data + m_size));
    const uintptr_t first = from / page * page;
    if (m_map != nullptr && from < to)
        ::madvise(reinterpret_cast<void*>(first), to - first, MADV_POPULATE_READ);
#else
    (void)begin;
    (void)end;
#endif
}

void MappedFile::dropPages(const char* begin, const char* end) const
{
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = std::max(reinterpret_cast<uintptr_t>(begin), reinterpret_cast<uintptr_t>(m_data));
    const auto to = std::min(reinterpret_cast<uintptr_t>(end), reinterpret_cast<uintptr_t>(m_data + m_size));
    const uintptr_t first = (from + page - 1) / page * page;
    const uintptr_t last = to / page * page;
    if (m_map != nullptr && first < last)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void adviseHugePages(void* block, size_t bytes)
{
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const auto from = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (from + kHuge - 1) / kHuge * kHuge;
    const uintptr_t last = (from + bytes) / kHuge * kHuge;
    if (first < last)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace kiv3dio
