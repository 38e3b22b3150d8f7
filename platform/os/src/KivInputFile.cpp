#include "KivInputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KIVNS {

KivInputFile::~KivInputFile()
{
    close();
}

bool KivInputFile::open(const std::string& path)
{
    close();
    if (path.empty())
        return false;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || flags < 0
        || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = static_cast<uint64_t>(st.st_size);
    return true;
}

int KivInputFile::release()
{
    const int fd = m_fd;
    m_fd = -1;
    m_size = 0;
    return fd;
}

bool KivInputFile::readAll(std::string& bytes, uint64_t maxBytes)
{
    if (m_fd < 0 || m_size > maxBytes)
        return false;
    bytes.resize(static_cast<size_t>(m_size));
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::pread(m_fd, &bytes[filled], bytes.size() - filled, static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
    }
    // A file that shrank while it was read is refused. A read that met the
    // cut can copy the zeros the cut puts in the page it falls in and count
    // them as read; the cut shortens the file before it zeroes anything, so
    // a file still as long as at its opening was whole while it was read.
    bytes.resize(filled);
    struct stat now {};
    return filled == m_size && ::fstat(m_fd, &now) == 0 && static_cast<uint64_t>(now.st_size) >= m_size;
}

void KivInputFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

} // namespace KIVNS
