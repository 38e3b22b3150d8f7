#include "KivSafeFileWriter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KIVNS {

namespace {

std::atomic<unsigned> g_tempCounter{0};
std::atomic<KivSafeFileWriter::FaultHook> g_faultHook{nullptr};

constexpr size_t kStreamBuffer = size_t(1) << 20;
// Temporaries are named ".kivtmp-<pid>-<n>": short, so a target name of the
// longest length still leaves room, and telling which process owns them.
constexpr char kTempPrefix[] = ".kivtmp-";

bool injected(KivSafeFileWriter::Step step, const std::string& target)
{
    const KivSafeFileWriter::FaultHook hook = g_faultHook.load();
    return hook != nullptr && hook(step, target);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nextTempName(const std::string& folder)
{
    return folder + kTempPrefix + std::to_string(::getpid()) + "-"
         + std::to_string(g_tempCounter.fetch_add(1, std::memory_order_relaxed));
}

// The owner of a temporary by its name; 0 when the name is not one of ours.
pid_t ownerOf(const char* name)
{
    const size_t prefix = sizeof kTempPrefix - 1;
    if (std::string_view(name).compare(0, prefix, kTempPrefix) != 0)
        return 0;
    const char* p = name + prefix;
    long long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits)
        pid = pid * 10 + (*p - '0');
    if (digits == 0 || *p != '-' || pid <= 0 || pid > 0x7fffffff)
        return 0;
    for (++p, digits = 0; *p >= '0' && *p <= '9'; ++p)
        ++digits;
    return digits > 0 && *p == '\0' ? static_cast<pid_t>(pid) : 0;
}

// Removes the temporaries of processes that no longer run. Only regular
// files of this user are touched; a process of another user, or one that
// cannot be asked, is taken to be alive.
void removeDeadTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return;
    const pid_t self = ::getpid();
    const uid_t user = ::geteuid();
    while (const dirent* e = ::readdir(dir)) {
        const pid_t owner = ownerOf(e->d_name);
        if (owner == 0 || owner == self || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == user)
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

// A rename is on the disk once its folder is.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

KivSafeFileWriter::~KivSafeFileWriter()
{
    discard();
}

void KivSafeFileWriter::setFaultHook(FaultHook hook)
{
    g_faultHook.store(hook);
}

bool KivSafeFileWriter::open(const std::string& path)
{
    discard();
    m_target = path;
    if (m_target.empty() || m_target.back() == '/' || !resolveTarget())
        return false;
    const std::string folder = folderOf(m_target);
    removeDeadTemporaries(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temp = nextTempName(folder);
        const int fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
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

bool KivSafeFileWriter::resolveTarget()
{
    struct stat st {};
    if (::lstat(m_target.c_str(), &st) != 0)
        return errno == ENOENT;
    // A link is written through, as opening it for writing would.
    if (S_ISLNK(st.st_mode)) {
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

bool KivSafeFileWriter::write(const void* bytes, size_t n)
{
    if (m_file == nullptr || m_failed)
        return false;
    if (n > 0 && (injected(Step::Write, m_target) || std::fwrite(bytes, 1, n, m_file) != n))
        m_failed = true;
    return !m_failed;
}

bool KivSafeFileWriter::writeU32(unsigned int value)
{
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return write(b, 4);
}

bool KivSafeFileWriter::finish()
{
    if (m_file == nullptr)
        return false;
    const bool flushed = !m_failed && std::fflush(m_file) == 0 && !std::ferror(m_file);
    const bool synced = flushed && !injected(Step::Sync, m_target) && ::fsync(::fileno(m_file)) == 0;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return synced && closed;
}

bool KivSafeFileWriter::renameIntoPlace()
{
    if (injected(Step::Rename, m_target) || std::rename(m_temp.c_str(), m_target.c_str()) != 0)
        return false;
    m_temp.clear();
    return true;
}

bool KivSafeFileWriter::commit()
{
    const bool done = finish() && renameIntoPlace();
    if (done)
        syncFolder(folderOf(m_target));
    discard();
    return done;
}

bool KivSafeFileWriter::commitPair(KivSafeFileWriter& main, KivSafeFileWriter& companion)
{
    const bool finished = main.finish() && companion.finish();
    // The old companion is kept under a temporary name until the main file
    // is in place, to be put back when it cannot be.
    std::string kept;
    bool hadOld = false;
    if (finished) {
        struct stat st {};
        hadOld = ::stat(companion.m_target.c_str(), &st) == 0;
        const std::string folder = folderOf(companion.m_target);
        for (int attempt = 0; hadOld && kept.empty() && attempt < 100; ++attempt) {
            std::string name = nextTempName(folder);
            if (::link(companion.m_target.c_str(), name.c_str()) == 0)
                kept = std::move(name);
            else if (errno != EEXIST)
                break;
        }
    }
    bool done = finished && (!hadOld || !kept.empty()) && companion.renameIntoPlace();
    if (done && !main.renameIntoPlace()) {
        done = false;
        if (!kept.empty() ? ::rename(kept.c_str(), companion.m_target.c_str()) == 0
                          : ::unlink(companion.m_target.c_str()) == 0)
            kept.clear();
    }
    if (!kept.empty())
        ::unlink(kept.c_str());
    if (done)
        syncFolder(folderOf(main.m_target));
    main.discard();
    companion.discard();
    return done;
}

void KivSafeFileWriter::discard()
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

} // namespace KIVNS
