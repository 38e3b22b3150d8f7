#include "KivSafeFileWriter.h"
#include "KivWriteAll.h"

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
// Blocks from this size on go to the file straight from the caller's
// bytes: copying them into the stream's buffer first costs more than the
// call saved.
constexpr size_t kDirectFrom = size_t(64) << 10;
// Temporaries are named ".kivtmp-<pid>-<n>": short, so a target name of the
// longest length still leaves room, and telling which process owns them.
constexpr char kTempPrefix[] = ".kivtmp-";

// A 32-bit word as files store it, low byte first.
struct LittleEndianU32 {
    explicit LittleEndianU32(unsigned int value)
        : bytes{static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)}
    {
    }
    unsigned char bytes[4];
};

bool injected(KivSafeFileWriter::Step step, const std::string& target)
{
    const KivSafeFileWriter::FaultHook hook = g_faultHook.load();
    if (hook == nullptr)
        return false;
    errno = 0;
    return hook(step, target);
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

// A rename is on the disk once its folder is.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// A pair commit is journalled as ".kivpair-<pid>-<n>" beside the main
// target: four lines naming the main temporary and target, then the
// companion's. The journal is written under a temporary name and renamed,
// so one that exists is whole.
constexpr char kJournalPrefix[] = ".kivpair-";
constexpr size_t kMaxJournal = 4 * 4096 + 8;

struct PairJournal {
    std::string mainTemp, mainTarget, companionTemp, companionTarget;
};

// A path that another process, in another working folder, finds.
std::string absolute(const std::string& path)
{
    if (path.front() == '/')
        return path;
    char* here = ::getcwd(nullptr, 0);
    if (here == nullptr)
        return {};
    std::string full = std::string(here) + '/' + path;
    std::free(here);
    return full;
}

// The journal's name, or empty when it could not be written to the disk.
std::string writeJournal(const PairJournal& j, const std::string& folder)
{
    std::string text;
    for (const std::string* path : {&j.mainTemp, &j.mainTarget, &j.companionTemp, &j.companionTarget}) {
        const std::string full = absolute(*path);
        if (full.empty() || full.find('\n') != std::string::npos)
            return {};
        text += full + '\n';
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = nextTempName(folder);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())
                          && ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        const std::string name = folder + kJournalPrefix + temp.substr(folder.size() + sizeof kTempPrefix - 1);
        if (written && closed && ::rename(temp.c_str(), name.c_str()) == 0) {
            syncFolder(folder);
            return name;
        }
        ::unlink(temp.c_str());
        return {};
    }
    return {};
}

bool readJournal(int dirFd, const char* name, PairJournal& j)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    std::string text(kMaxJournal, '\0');
    const ssize_t n = ::read(fd, &text[0], text.size());
    ::close(fd);
    if (n <= 0 || static_cast<size_t>(n) >= text.size())
        return false;
    text.resize(static_cast<size_t>(n));
    std::string* fields[] = {&j.mainTemp, &j.mainTarget, &j.companionTemp, &j.companionTarget};
    size_t start = 0;
    for (std::string* field : fields) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos || end == start)
            return false;
        *field = text.substr(start, end - start);
        start = end + 1;
    }
    return start == text.size();
}

// Why no file can be created in a folder that is missing: what the nearest
// folder above it that is there says to a new entry (EROFS, EACCES, ...),
// which is also why the missing one could not be made; ENOENT when it could.
int whyFolderIsMissing(std::string folder)
{
    if (folder.empty())
        folder = ".";
    struct stat st {};
    bool missing = false;
    while (::stat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return errno;
        if (folder == ".")
            return ENOENT;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash + 1);
        missing = true;
    }
    if (!missing)
        return ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? ENOENT : errno;
}

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether a file of ours that a process left behind may be acted on: the
// process is gone, and the file is a regular one of this user.
bool leftByDeadProcess(int dirFd, const char* name, pid_t owner)
{
    if (owner == 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
        return false;
    struct stat st {};
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Finishes the pair commits of processes that died during them, before
// their temporaries are removed. The companion is renamed first, so while
// the main temporary remains the commit went no further than its renames
// and they are completed; without it the pair is already in place.
void finishDeadPairCommits(const std::string& folder)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return;
    const size_t prefix = sizeof kJournalPrefix - 1;
    while (const dirent* e = ::readdir(dir)) {
        if (std::string_view(e->d_name).compare(0, prefix, kJournalPrefix) != 0)
            continue;
        const std::string asTemp = std::string(kTempPrefix) + (e->d_name + prefix);
        const pid_t owner = ownerOf(asTemp.c_str());
        if (!leftByDeadProcess(::dirfd(dir), e->d_name, owner))
            continue;
        PairJournal j;
        // Only temporaries of the dead process itself are renamed.
        auto ownTemp = [&](const std::string& path) {
            return path.front() == '/' && ownerOf(path.substr(path.rfind('/') + 1).c_str()) == owner;
        };
        if (readJournal(::dirfd(dir), e->d_name, j) && ownTemp(j.mainTemp) && ownTemp(j.companionTemp)
            && isRegularFile(j.mainTemp)) {
            if (isRegularFile(j.companionTemp))
                ::rename(j.companionTemp.c_str(), j.companionTarget.c_str());
            ::rename(j.mainTemp.c_str(), j.mainTarget.c_str());
            syncFolder(folderOf(j.companionTarget));
            syncFolder(folderOf(j.mainTarget));
        }
        ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

// Removes the temporaries of processes that no longer run. Only regular
// files of this user are touched; a process of another user, or one that
// cannot be asked, is taken to be alive.
void removeDeadTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* e = ::readdir(dir)) {
        if (leftByDeadProcess(::dirfd(dir), e->d_name, ownerOf(e->d_name)))
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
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
    m_error = 0;
    m_target = path;
    if (m_target.empty() || m_target.back() == '/') {
        m_error = EINVAL;
        return false;
    }
    if (!resolveTarget()) {
        noteError();
        return false;
    }
    const std::string folder = folderOf(m_target);
    finishDeadPairCommits(folder);
    removeDeadTemporaries(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temp = nextTempName(folder);
        const int fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (errno == ENOENT)
                errno = whyFolderIsMissing(folder);
            noteError();
            m_temp.clear();
            return false;
        }
        // A file that is replaced keeps its permissions.
        struct stat old {};
        if (::stat(m_target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            ::fchmod(fd, old.st_mode & 07777);
        m_file = ::fdopen(fd, "wb");
        if (m_file == nullptr) {
            noteError();
            ::close(fd);
            ::unlink(m_temp.c_str());
            m_temp.clear();
            return false;
        }
        std::setvbuf(m_file, nullptr, _IOFBF, kStreamBuffer);
        m_failed = false;
        m_written = 0;
        return true;
    }
    m_error = EEXIST;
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
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return ::access(m_target.c_str(), W_OK) == 0;
}

bool KivSafeFileWriter::write(const void* bytes, size_t n)
{
    if (m_file == nullptr || m_failed)
        return false;
    if (n > 0 && injected(Step::Write, m_target))
        m_failed = true;
    else if (n >= kDirectFrom)
        // What the stream holds goes first.
        m_failed = std::fflush(m_file) != 0
                || !writeAll(::fileno(m_file), bytes, n);
    else if (n > 0 && std::fwrite(bytes, 1, n, m_file) != n)
        m_failed = true;
    if (m_failed)
        noteError();
    m_written += n;
    return !m_failed;
}

bool KivSafeFileWriter::writeAt(uint64_t offset, const void* bytes, size_t n)
{
    if (m_file == nullptr || m_failed)
        return false;
    if (offset > m_written || n > m_written - offset) {
        m_failed = true;
        errno = EINVAL;
        noteError();
        return false;
    }
    // What stdio still holds reaches the file first, so it cannot land on
    // top of these bytes later.
    if (n > 0 && (injected(Step::Write, m_target) || std::fflush(m_file) != 0))
        m_failed = true;
    if (!m_failed && !writeAll(::fileno(m_file), bytes, n, static_cast<off_t>(offset)))
        m_failed = true;
    if (m_failed)
        noteError();
    return !m_failed;
}

bool KivSafeFileWriter::writeU32(unsigned int value)
{
    const LittleEndianU32 b(value);
    return write(b.bytes, 4);
}

bool KivSafeFileWriter::writeU32At(uint64_t offset, unsigned int value)
{
    const LittleEndianU32 b(value);
    return writeAt(offset, b.bytes, 4);
}

bool KivSafeFileWriter::finish()
{
    if (m_file == nullptr)
        return false;
    const bool flushed = !m_failed && std::fflush(m_file) == 0 && !std::ferror(m_file);
    const bool synced = flushed && !injected(Step::Sync, m_target) && ::fsync(::fileno(m_file)) == 0;
    if (!synced)
        noteError();
    const bool closed = std::fclose(m_file) == 0;
    if (!closed)
        noteError();
    m_file = nullptr;
    return synced && closed;
}

bool KivSafeFileWriter::renameIntoPlace()
{
    if (injected(Step::Rename, m_target) || std::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        noteError();
        return false;
    }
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
    // From the journal on, a process killed during the renames leaves the
    // next writer in the folder to finish them.
    const std::string journal = finished && (!hadOld || !kept.empty())
        ? writeJournal({main.m_temp, main.m_target, companion.m_temp, companion.m_target}, folderOf(main.m_target))
        : std::string();
    bool done = !journal.empty() && companion.renameIntoPlace();
    if (done && !main.renameIntoPlace()) {
        done = false;
        if (!kept.empty() ? ::rename(kept.c_str(), companion.m_target.c_str()) == 0
                          : ::unlink(companion.m_target.c_str()) == 0)
            kept.clear();
    }
    if (!kept.empty())
        ::unlink(kept.c_str());
    if (done) {
        syncFolder(folderOf(companion.m_target));
        syncFolder(folderOf(main.m_target));
    }
    if (!journal.empty())
        ::unlink(journal.c_str());
    main.discard();
    companion.discard();
    return done;
}

void KivSafeFileWriter::finishInterruptedPairs(const std::string& path)
{
    if (!path.empty())
        finishDeadPairCommits(folderOf(path));
}

void KivSafeFileWriter::noteError()
{
    if (m_error == 0)
        m_error = errno != 0 ? errno : EIO;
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
