#include "KivLogFile.h"

#include "KivLogFormat.h"
#include "KivMakeFolders.h"
#include "KivWriteAll.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KIVNS {
namespace KivLog {

std::mutex g_outsideLocks;

std::string cacheFolder()
{
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        return std::string(xdg) + "/kiv";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/kiv";
    return "/tmp/kiv";
}

long currentUtcOffset()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::lock_guard<std::mutex> hold(g_outsideLocks);
    return localtime_r(&now, &local) ? local.tm_gmtoff : 0;
}

void closeFile(State& s)
{
    const int fd = s.fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

namespace {

// Opens the file, making its folder when that is missing (not there yet, or
// removed meanwhile); a folder that cannot be made is why the file cannot be
// opened.
bool openCurrent(State& s)
{
    const auto openFile = [&s] { return ::open(s.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644); };
    int fd = openFile();
    if (fd < 0 && errno == ENOENT) {
        if (const int error = makeFolders(s.folder, 0755); error != 0) {
            s.openError = error;
            return false;
        }
        fd = openFile();
    }
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        s.openError = errno;
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    s.inode = st.st_ino;
    s.fd.store(fd);
    return true;
}

// A folder that cannot be written is tried again a second later, not on
// every batch.
bool ensureOpen(State& s)
{
    if (s.fd.load() >= 0)
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < s.reopenAt)
        return false;
    if (!openCurrent(s)) {
        s.reopenAt = now + kReopenDelay;
        return false;
    }
    if (s.lockFd < 0)
        s.lockFd = ::open(s.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    return true;
}

// Another process may have rotated the file under us: write to the one
// that now carries the name.
bool followRotation(State& s)
{
    struct stat st {};
    if (::stat(s.path.c_str(), &st) == 0 && st.st_ino == s.inode)
        return true;
    closeFile(s);
    return openCurrent(s);
}

std::string rotatedName(const State& s, int index)
{
    return index == 0 ? s.path : s.path + "." + std::to_string(index);
}

bool rotate(State& s)
{
    if (s.files <= 1) {
        ::unlink(s.path.c_str());
    } else {
        for (int i = s.files - 1; i >= 1; --i)
            ::rename(rotatedName(s, i - 1).c_str(), rotatedName(s, i).c_str());
    }
    closeFile(s);
    return openCurrent(s);
}

} // namespace

std::size_t linesWithin(const char* data, std::size_t size, long room)
{
    std::size_t taken = 0;
    for (std::size_t i = 0; i < size && static_cast<long>(i) < room; ++i) {
        if (data[i] == '\n')
            taken = i + 1;
    }
    return taken;
}

bool appendWhole(int fd, const char* data, std::size_t n, int& error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        return false;
    }
    errno = 0;
    if (writeAll(fd, data, n))
        return true;
    error = errno != 0 ? errno : EIO;
    // The file is opened to append: the bytes went after its end as it was,
    // which the lock file kept still.
    if (::ftruncate(fd, st.st_size) != 0) {
        // Nothing more can be done: a file that cannot be cut back (a
        // device) took nothing either.
    }
    return false;
}

std::size_t formatGapMarker(const State& s, std::uint64_t count, char* out)
{
    LineWriter w(out);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    writeStamp(w, now, static_cast<unsigned long>(pthread_self()), s.utcOffset.load());
    w.text("ERROR KivFastLogger: ");
    w.number(count);
    w.text(count == 1 ? " record lost" : " records lost");
    const bool stamped = s.lostFrom[0] >= '0' && s.lostFrom[0] <= '9' && s.lostTo[0] >= '0' && s.lostTo[0] <= '9';
    if (stamped && std::memcmp(s.lostFrom, s.lostTo, kStampBytes) == 0) {
        w.text(", logged at ");
        w.text(s.lostFrom, kStampBytes);
    } else if (stamped) {
        w.text(", logged from ");
        w.text(s.lostFrom, kStampBytes);
        w.text(" to ");
        w.text(s.lostTo, kStampBytes);
    }
    w.text(": the file could not be written");
    const std::size_t why = boundedLength(s.lostWhy, sizeof s.lostWhy);
    if (why > 0) {
        w.text(" (");
        w.text(s.lostWhy, why);
        w.text(")");
    }
    w.text("\n");
    return w.length();
}

namespace {

// Lines that could not be written: counted as dropped, and kept for the
// marker that the next line written follows.
void noteLost(State& s, const char* data, std::size_t size, int error)
{
    std::uint64_t lines = 0;
    bool first = s.lost.load() == 0;
    for (std::size_t start = 0; start < size;) {
        const char* end = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
        const std::size_t length = end ? static_cast<std::size_t>(end - (data + start)) : size - start;
        const char* line = data + start;
        if (length >= kStampBytes && line[0] >= '0' && line[0] <= '9') {
            if (first || std::memcmp(line, s.lostFrom, kStampBytes) < 0)
                std::memcpy(s.lostFrom, line, kStampBytes);
            if (first || std::memcmp(line, s.lostTo, kStampBytes) > 0)
                std::memcpy(s.lostTo, line, kStampBytes);
            first = false;
        }
        lines += end != nullptr;
        start += length + 1;
    }
    char text[sizeof s.lostWhy];
    const char* why = ::strerror_r(error, text, sizeof text);
    std::snprintf(s.lostWhy, sizeof s.lostWhy, "%s", why);
    s.dropped.fetch_add(lines, std::memory_order_relaxed);
    s.lost.fetch_add(lines);
    // The hook hears of the first failure of a time the file cannot be
    // written, once: a hook set meanwhile hears of it there.
    std::lock_guard<std::mutex> guard(s.failureHookMutex);
    if (s.failing.exchange(error) == 0)
        s.untold.store(error);
}

// A line was written: the file can be written again.
void noteWritten(State& s)
{
    if (s.failing.load() == 0)
        return;
    std::lock_guard<std::mutex> guard(s.failureHookMutex);
    s.failing.store(0);
}

// A batch a crash flush took over is its to write: the drain leaves it
// alone, and waits before it fills the buffer again.
void awaitFlushed(Handoff& h)
{
    while (h.stage.load() != Handoff::kFlushed)
        std::this_thread::yield();
    h.stage.store(Handoff::kIdle);
}

// Appends the batch the drain has just filled, whole lines under the lock
// file, rotating before a file would pass its size limit; what cannot be
// written is counted as dropped. A crash flush may take the batch over
// until the lock is held.
void writeBatch(State& s, const char* data, std::size_t size)
{
    Handoff& h = s.handoff;
    h.data.store(data);
    h.size.store(size);
    int stage = Handoff::kFilling;
    if (!h.stage.compare_exchange_strong(stage, Handoff::kReady)) {
        awaitFlushed(h);
        return;
    }
    std::size_t pos = 0;
    const bool open = ensureOpen(s);
    int error = open ? 0 : s.openError;
    const bool locked = open && s.lockFd >= 0 && ::flock(s.lockFd, LOCK_EX) == 0;
    stage = Handoff::kReady;
    const bool claimed = h.stage.compare_exchange_strong(stage, Handoff::kWriting);
    if (claimed && open) {
        struct stat st {};
        bool ok = followRotation(s) && ::fstat(s.fd.load(), &st) == 0;
        if (!ok)
            error = s.fd.load() < 0 ? s.openError : errno;
        long fileSize = ok ? static_cast<long>(st.st_size) : 0;
        while (ok && pos < size && h.stage.load() == Handoff::kWriting) {
            // Lines lost before are told of first, in a line of their own.
            if (const std::uint64_t lost = s.lost.exchange(0); lost != 0) {
                char marker[kMarkerMax];
                const std::size_t length = formatGapMarker(s, lost, marker);
                if (fileSize > 0 && fileSize + static_cast<long>(length) > s.maxFileBytes) {
                    s.lost.fetch_add(lost);
                    ok = rotate(s);
                    error = s.openError;
                    fileSize = 0;
                    continue;
                }
                ok = appendWhole(s.fd.load(), marker, length, error);
                if (ok)
                    fileSize += static_cast<long>(length);
                else
                    s.lost.fetch_add(lost);
                continue;
            }
            const std::size_t take = linesWithin(data + pos, size - pos, s.maxFileBytes - fileSize);
            if (take == 0) {
                ok = fileSize > 0 && rotate(s);
                error = fileSize > 0 ? s.openError : EFBIG;
                fileSize = 0;
                continue;
            }
            ok = appendWhole(s.fd.load(), data + pos, take, error);
            if (ok) {
                pos += take;
                fileSize += static_cast<long>(take);
                h.written.store(pos);
            }
        }
        if (!ok)
            closeFile(s);
    }
    if (locked)
        ::flock(s.lockFd, LOCK_UN);
    stage = Handoff::kWriting;
    if (!claimed || !h.stage.compare_exchange_strong(stage, Handoff::kIdle)) {
        awaitFlushed(h);
        return;
    }
    if (pos < size)
        noteLost(s, data + pos, size - pos, error != 0 ? error : EIO);
    else
        noteWritten(s);
}

// Tells the failure hook, once, that the file cannot be written; outside
// the drain's lock, so that the hook may log.
void tellFailure(State& s)
{
    if (s.untold.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard<std::mutex> guard(s.failureHookMutex);
    const int error = s.untold.exchange(0);
    if (error != 0 && s.failureHook)
        s.failureHook(error);
}

void drainLocked(State& s)
{
    Handoff& h = s.handoff;
    h.drainer.store(threadId());
    const long offset = currentUtcOffset();
    s.utcOffset.store(offset);
    Ring* const first = s.rings.load(std::memory_order_acquire);
    for (Ring* ring = first; ring; ring = ring->next)
        ring->drainEnd = ring->head.load(std::memory_order_acquire);
    // Announced before records leave their rings, so that a crash flush
    // finds each record in a ring or in the batch.
    for (;;) {
        h.data.store(s.batch);
        h.size.store(0);
        h.written.store(0);
        h.stage.store(Handoff::kFilling);
        std::size_t used = 0;
        for (Ring* ring = first; ring; ring = ring->next) {
            used += takeRecords(*ring, offset, s.batch + used, kBatchBytes - used, ring->drainEnd);
            h.size.store(used);
        }
        if (used == 0)
            break;
        writeBatch(s, s.batch, used);
    }
    {
        std::lock_guard<std::mutex> guard(s.textMutex);
        s.textsTaken.swap(s.texts);
        h.data.store(s.textsTaken.data());
        h.size.store(s.textsTaken.size());
    }
    if (!s.textsTaken.empty())
        writeBatch(s, s.textsTaken.data(), s.textsTaken.size());
    h.stage.store(Handoff::kIdle);
    s.textsTaken.clear();
}

} // namespace

void drain(State& s)
{
    {
        std::lock_guard<std::mutex> lock(s.writeMutex);
        drainLocked(s);
    }
    tellFailure(s);
}

[[noreturn]] void writerLoop(State* s)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s->wakeMutex);
            s->wake.wait_for(lock, kWriterPeriod);
        }
        drain(*s);
    }
}

} // namespace KivLog
} // namespace KIVNS
