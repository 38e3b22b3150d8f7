#include "KivInputFile.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KIVNS {

namespace {

// Looked at under the lock only while a test has set a hook, so that an
// opening never waits on a lock a forked child may find taken.
std::atomic<bool> g_hooked{false};
std::mutex g_hookMutex;
KivInputFile::Hook g_hook;

bool hooked()
{
    return g_hooked.load(std::memory_order_acquire);
}

void tellHook(const std::string& path, KivInputFile::Moment moment)
{
    if (!hooked())
        return;
    KivInputFile::Hook hook;
    {
        const std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        hook(path, moment);
}

} // namespace

void KivInputFile::setHook(Hook hook)
{
    const std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
    g_hooked.store(static_cast<bool>(g_hook), std::memory_order_release);
}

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
    m_opened = identityOf(st);
    if (hooked()) {
        m_path = path;
        tellHook(path, Moment::Opened);
    }
    return true;
}

bool KivInputFile::Identity::operator==(const Identity& o) const
{
    return size == o.size && modified[0] == o.modified[0] && modified[1] == o.modified[1]
           && changed[0] == o.changed[0] && changed[1] == o.changed[1] && inode == o.inode && device == o.device;
}

KivInputFile::Identity KivInputFile::identityOf(const struct stat& st)
{
    Identity id;
    id.size = static_cast<uint64_t>(st.st_size);
    id.modified[0] = st.st_mtim.tv_sec;
    id.modified[1] = st.st_mtim.tv_nsec;
    id.changed[0] = st.st_ctim.tv_sec;
    id.changed[1] = st.st_ctim.tv_nsec;
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.device = static_cast<uint64_t>(st.st_dev);
    return id;
}

bool KivInputFile::unchanged() const
{
    tellHook(m_path, Moment::Checking);
    struct stat st {};
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && identityOf(st) == m_opened;
}

size_t KivInputFile::readAt(uint64_t offset, void* out, size_t length) const
{
    tellHook(m_path, Moment::Reading);
    auto* at = static_cast<char*>(out);
    size_t filled = 0;
    while (filled < length) {
        const ssize_t got = ::pread(m_fd, at + filled, length - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
    }
    return filled;
}

int KivInputFile::release()
{
    const int fd = m_fd;
    m_fd = -1;
    m_opened = Identity();
    m_path.clear();
    return fd;
}

bool KivInputFile::readAll(std::string& bytes, uint64_t maxBytes)
{
    if (m_fd < 0 || m_opened.size > maxBytes)
        return false;
    bytes.resize(static_cast<size_t>(m_opened.size));
    const size_t filled = readAt(0, &bytes[0], bytes.size());
    // A file cut or rewritten while it was read is refused. A read that met
    // a cut can copy the zeros the cut puts in the page it falls in and
    // count them as read, and a rewrite that keeps the size mixes old bytes
    // with new: either changes what the file looks like before its bytes,
    // so a file that still looks as at its opening was whole while it was
    // read.
    bytes.resize(filled);
    return filled == m_opened.size && unchanged();
}

void KivInputFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_opened = Identity();
    m_path.clear();
}

} // namespace KIVNS
