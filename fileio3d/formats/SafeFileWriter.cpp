/*
 * Output goes to a uniquely named temporary file in the target's folder, and a rename puts it at
 * the target's path. A call to open settles the real target and creates the temporary file, the
 * write calls fill it, and commit flushes, closes and renames. A non-empty m_temp means a
 * temporary file is still owned and has to be unlinked, so each path that gives the file up clears
 * it.
 */
#include "SafeFileWriter.h"

#include "PathText.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv3dio {

namespace {

// Shared by all writers of the process, so two of them never try the same temporary name; the
// process id separates processes.
std::atomic<unsigned> g_tempCounter{0};

constexpr size_t kStreamBuffer = size_t(1) << 20;

} // namespace

SafeFileWriter::~SafeFileWriter()
{
    discard();
}

bool SafeFileWriter::open(const std::wstring& path)
{
    // A writer can be opened again: an uncommitted earlier file is dropped first.
    discard();
    bool complete = false;
    m_target = utf8FromWide(path, &complete);
    if (!complete || m_target.empty() || m_target.back() == '/' || !resolveTarget())
        return false;
    // The slash stays in the folder; without one the folder is empty and the temporary file lands
    // in the working directory.
    const size_t slash = m_target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A short name of its own, so a target name of the longest length
        // still leaves room for it.
        m_temp = folder + ".kivtmp-" + std::to_string(::getpid()) + "-"
               + std::to_string(g_tempCounter.fetch_add(1, std::memory_order_relaxed));
        // O_EXCL refuses an existing name, so a leftover file is never overwritten; the next
        // attempt takes the next counter value.
        const int fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            // Cleared because nothing was created: discard must not unlink this name.
            m_temp.clear();
            return false;
        }
        // A file that is replaced keeps its permissions.
        struct stat old {};
        if (::stat(m_target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            ::fchmod(fd, old.st_mode & 07777);
        m_file = ::fdopen(fd, "wb");
        if (m_file == nullptr) {
            ::close(fd);
            ::unlink(m_temp.c_str());
            m_temp.clear();
            return false;
        }
        std::setvbuf(m_file, nullptr, _IOFBF, kStreamBuffer);
        m_failed = false;
        return true;
    }
    m_temp.clear();
    return false;
}

bool SafeFileWriter::resolveTarget()
{
    struct stat st {};
    if (::lstat(m_target.c_str(), &st) != 0)
        return errno == ENOENT;
    // A link is written through, as opening it for writing would.
    if (S_ISLNK(st.st_mode)) {
        // With the real path as target, the rename replaces the linked file and leaves the link
        // itself in place. A dangling link fails here.
        char* real = ::realpath(m_target.c_str(), nullptr);
        if (real == nullptr)
            return false;
        m_target = real;
        std::free(real);
        if (::stat(m_target.c_str(), &st) != 0)
            return false;
    }
    // What could not be opened for writing is not replaced either.
    return S_ISREG(st.st_mode) && ::access(m_target.c_str(), W_OK) == 0;
}

bool SafeFileWriter::write(const void* bytes, size_t n)
{
    if (m_file == nullptr || m_failed)
        return false;
    // One short write marks the whole file as failed, and commit then refuses it.
    if (n > 0 && std::fwrite(bytes, 1, n, m_file) != n)
        m_failed = true;
    return !m_failed;
}

bool SafeFileWriter::writeU32(unsigned int value)
{
    // Lowest byte first on any host: 0x01020304 is written as 04 03 02 01.
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return write(b, 4);
}

bool SafeFileWriter::commit()
{
    if (m_file == nullptr)
        return false;
    const bool flushed = !m_failed && std::fflush(m_file) == 0 && !std::ferror(m_file);
    // Closed even after a failed flush, since fclose releases the stream in either case.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!flushed || !closed || std::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
        return false;
    }
    // The temporary name no longer exists after the rename, so the destructor has nothing to
    // remove.
    m_temp.clear();
    return true;
}

void SafeFileWriter::discard()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

} // namespace kiv3dio
