#include "MappedFile.h"

#include "PathText.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv3dio {

MappedFile::~MappedFile()
{
    if (m_map != nullptr)
        ::munmap(m_map, m_size);
}

bool MappedFile::open(const std::wstring& path)
{
    bool complete = false;
    const std::string name = utf8FromWide(path, &complete);
    if (!complete || name.empty())
        return false;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_size = static_cast<size_t>(st.st_size);
    if (m_size > 0) {
        void* map = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map == MAP_FAILED) {
            ::close(fd);
            m_size = 0;
            return false;
        }
        ::madvise(map, m_size, MADV_SEQUENTIAL);
        m_map = map;
        m_data = static_cast<const char*>(map);
    }
    ::close(fd);
    return true;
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

} // namespace kiv3dio
