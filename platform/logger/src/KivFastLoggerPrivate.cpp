#include "KivFastLoggerPrivate.h"

#include "KivConfig.h"
#include "KivForkLocks.h"
#include "KivWriteAll.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace KIVNS {

namespace {

constexpr int kInfoLevel = 2;
constexpr std::size_t kSlots = 4096; // per thread; a power of two
constexpr std::size_t kTextBytes = 112;
constexpr std::size_t kTagMax = 32;
constexpr std::size_t kModuleMax = 32;
constexpr std::size_t kBatchBytes = 64 * 1024;
// Longest formatted line: time stamp, thread, the texts, separators and line number.
constexpr std::size_t kLineMax = 64 + kTextBytes;
constexpr long kMinFileBytes = 4096;
constexpr auto kWriterPeriod = std::chrono::milliseconds(50);
constexpr auto kReopenDelay = std::chrono::seconds(1);
constexpr int kOffLevel = 5;
// Well inside the smallest file, so that a text line always fits one.
constexpr std::size_t kTextMax = 2048;
// Text lines waiting for the writer, at most; more are dropped and counted.
constexpr std::size_t kTextsPending = 1 << 20;
// A crash flush tries the text lines' lock, and waits for a batch another
// thread's drain is writing, this often, this far apart.
constexpr int kCrashAttempts = 20;
constexpr long kCrashPauseNs = 250000;
// "YYYY-MM-DD HH:MM:SS.mmm", the start of every line.
constexpr std::size_t kStampBytes = 23;
// The line that marks a gap: a stamp, a thread, two stamps, a count and why.
constexpr std::size_t kMarkerMax = 512;

// One record as the caller leaves it, nothing formatted, in one cache line:
// for texts that live as long as the process only their addresses (`byAddress`
// set, a null address standing for an empty text); otherwise their lengths,
// the texts themselves going to the record's SlotText, which a thread logging
// by address never touches.
struct alignas(64) Slot {
    timespec time{};
    std::int32_t line = 0;
    bool byAddress = false;
    std::uint8_t tagLength = 0;
    std::uint8_t moduleLength = 0;
    std::uint8_t functionLength = 0;
    unsigned long thread = 0;
    const char* address[3] = {};
};

// The copied texts of a record, back to back.
struct SlotText {
    char text[kTextBytes];
};

enum Mode : unsigned { kWrites = 1, kHooked = 2 };

struct State;

// A batch of formatted lines on its way to the file. The drain and a crash
// flush each claim it before they write it, so that it is written once: a
// flush takes a batch whose drain waits for the lock file, and waits a
// little for one whose drain is formatting or writing it. On the drain's
// own thread, which a crash does not give back, the flush writes what the
// drain had not.
struct Handoff {
    enum Stage : int { kIdle, kFilling, kReady, kWriting, kFlushing, kFlushed };

    std::atomic<int> stage{kIdle};
    std::atomic<const char*> data{nullptr};
    // Bytes formatted into `data` so far, and of them written so far.
    std::atomic<std::size_t> size{0};
    std::atomic<std::size_t> written{0};
    // The drain's thread, as the kernel numbers it.
    std::atomic<long> drainer{0};
};

// The records of one thread: that thread alone fills it (no atomic
// read-modify-write on the way in), the writer empties it. A ring outlives
// its thread and is taken over by the next thread that starts logging.
struct Ring {
    explicit Ring(State* state) : state(state) {}

    State* const state;
    Ring* next = nullptr;
    std::atomic<bool> owned{true};
    // Taken by whoever empties the ring, so a crash flush never empties it
    // at the same time as the writer.
    std::atomic_flag emptying = ATOMIC_FLAG_INIT;
    // The owner's line: it writes these, others only read `head` and
    // `dropped`.
    alignas(64) std::atomic<std::uint64_t> head{0};
    // `tail` as the owner last read it: the owner reads the writer's line
    // only when this says the ring may be full.
    std::uint64_t tailSeen = 0;
    unsigned long thread = 0;
    // Records the owner found no room for; one counter per ring, so a
    // dropped record costs no locked instruction.
    std::atomic<std::uint64_t> dropped{0};
    alignas(64) std::atomic<std::uint64_t> tail{0};
    // Where the writer's current drain stops; the writer's alone.
    std::uint64_t drainEnd = 0;
    Slot slots[kSlots];
    SlotText texts[kSlots];
};

struct State {
    // Bit set of Mode; 0 makes a call return at once.
    std::atomic<unsigned> mode{0};
    std::atomic<Ring*> rings{nullptr};
    alignas(64) std::atomic<unsigned long long> dropped{0};

    long maxFileBytes = 0;
    int files = 1;
    std::string path;
    std::string lockPath;
    std::string folder;

    std::mutex hookMutex;
    KivFastLoggerPrivate::CaptureHook hook;

    // The settings' level, for LogText; text lines formatted and waiting.
    int level = kInfoLevel;
    std::mutex textMutex;
    std::string texts;
    // The lines the writer took from `texts` and is writing.
    std::string textsTaken;

    // One drain at a time in this process; the lock file orders processes.
    std::mutex writeMutex;
    std::atomic<int> fd{-1};
    int lockFd = -1;
    ino_t inode = 0;
    std::chrono::steady_clock::time_point reopenAt;
    std::atomic<long> utcOffset{0};
    char batch[kBatchBytes];
    // `batch` or `textsTaken` while a drain has it under way.
    Handoff handoff;

    // Lines that could not be written since the file last took one
    // (claimed by whoever writes their marker), the stamps of the first and
    // last of them as logged, and why, in the system's words: the drain's,
    // under writeMutex, read by a crash flush.
    std::atomic<std::uint64_t> lost{0};
    char lostFrom[kStampBytes] = {};
    char lostTo[kStampBytes] = {};
    char lostWhy[96] = {};
    // Why the file last failed to open, for the batches that do not try it.
    int openError = 0;
    // The error of the time the file cannot be written, 0 while it can; the
    // failure hook hears it once, when it begins (`untold`).
    std::atomic<int> failing{0};
    std::atomic<int> untold{0};
    std::mutex failureHookMutex;
    KivFastLoggerPrivate::WriteFailureHook failureHook;

    std::mutex wakeMutex;
    std::condition_variable wake;

    // States of the parent process that a forked child left behind.
    State* retired = nullptr;
};

std::atomic<State*> g_state{nullptr};
std::atomic_flag g_creating = ATOMIC_FLAG_INIT;
State* g_retired = nullptr;

// ---- formatting shared by the writer and the crash flush (async-signal-safe)

struct Civil {
    long long year;
    unsigned month, day, hour, minute, second;
};

Civil civilFromSeconds(long long t)
{
    long long days = t / 86400;
    long long rest = t % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = static_cast<long long>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
            static_cast<unsigned>(rest % 60)};
}

class LineWriter {
public:
    explicit LineWriter(char* out) : m_out(out) {}

    void text(const char* s, std::size_t n)
    {
        std::memcpy(m_out + m_length, s, n);
        m_length += n;
    }
    void text(const char* s) { text(s, std::strlen(s)); }
    void number(unsigned long long v, unsigned base = 10, unsigned width = 1)
    {
        char digits[24];
        unsigned n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v != 0);
        while (n < width)
            digits[n++] = '0';
        while (n > 0)
            m_out[m_length++] = digits[--n];
    }
    std::size_t length() const { return m_length; }

private:
    char* m_out;
    std::size_t m_length = 0;
};

// strnlen, written out: the crash flush may call it.
std::size_t boundedLength(const char* s, std::size_t max)
{
    std::size_t n = 0;
    while (n < max && s[n] != '\0')
        ++n;
    return n;
}

const char* orEmpty(const char* text)
{
    return text ? text : "";
}

// "YYYY-MM-DD HH:MM:SS.mmm [thread] ", the start of every line.
void writeStamp(LineWriter& w, const timespec& time, unsigned long thread, long utcOffset)
{
    const Civil t = civilFromSeconds(static_cast<long long>(time.tv_sec) + utcOffset);
    w.number(static_cast<unsigned long long>(t.year), 10, 4);
    w.text("-");
    w.number(t.month, 10, 2);
    w.text("-");
    w.number(t.day, 10, 2);
    w.text(" ");
    w.number(t.hour, 10, 2);
    w.text(":");
    w.number(t.minute, 10, 2);
    w.text(":");
    w.number(t.second, 10, 2);
    w.text(".");
    w.number(static_cast<unsigned>(time.tv_nsec / 1000000), 10, 3);
    w.text(" [");
    w.number(thread, 16);
    w.text("] ");
}

// "YYYY-MM-DD HH:MM:SS.mmm [thread] tag module::function:line\n"; at most
// kLineMax bytes.
std::size_t formatRecord(const Slot& slot, const char* text, long utcOffset, char* out)
{
    LineWriter w(out);
    writeStamp(w, slot.time, slot.thread, utcOffset);
    if (slot.byAddress) {
        const char* tag = orEmpty(slot.address[0]);
        const char* module = orEmpty(slot.address[1]);
        const char* function = orEmpty(slot.address[2]);
        w.text(tag, boundedLength(tag, kTagMax));
        w.text(" ");
        w.text(module, boundedLength(module, kModuleMax));
        w.text("::");
        w.text(function, boundedLength(function, kTextBytes - kTagMax - kModuleMax));
    } else {
        w.text(text, slot.tagLength);
        w.text(" ");
        w.text(text + slot.tagLength, slot.moduleLength);
        w.text("::");
        w.text(text + slot.tagLength + slot.moduleLength, slot.functionLength);
    }
    w.text(":");
    if (slot.line < 0) {
        w.text("-");
        w.number(0ull - static_cast<unsigned long long>(static_cast<long long>(slot.line)));
    } else {
        w.number(static_cast<unsigned long long>(slot.line));
    }
    w.text("\n");
    return w.length();
}

// Formats the records of `ring` before position `end` into `out` (at most
// `room` bytes) and frees their slots; returns the bytes used. Gives up when
// another caller is emptying the ring, so the crash flush may run it too.
std::size_t takeRecords(Ring& ring, long utcOffset, char* out, std::size_t room, std::uint64_t end)
{
    if (ring.emptying.test_and_set(std::memory_order_acquire))
        return 0;
    const std::uint64_t head = std::min(ring.head.load(std::memory_order_acquire), end);
    std::uint64_t tail = ring.tail.load(std::memory_order_relaxed);
    std::size_t used = 0;
    for (; tail < head && used + kLineMax <= room; ++tail) {
        const std::size_t index = tail & (kSlots - 1);
        used += formatRecord(ring.slots[index], ring.texts[index].text, utcOffset, out + used);
    }
    ring.tail.store(tail, std::memory_order_release);
    ring.emptying.clear(std::memory_order_release);
    return used;
}

// gettid, which a signal handler may call.
long threadId()
{
    return static_cast<long>(::syscall(SYS_gettid));
}

// ---- the file side, run by the writer thread and by Flush

std::string cacheFolder()
{
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        return std::string(xdg) + "/kiv";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/kiv";
    return "/tmp/kiv";
}

void makeFolders(const std::string& path)
{
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/')
            ::mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

// Held around calls that take locks of the C library or of Qt which a
// forked child could find taken for ever (the time zone's, the settings
// file's): a fork waits until no thread of the logger is inside one.
std::mutex g_outsideLocks;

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

bool openCurrent(State& s)
{
    const int fd = ::open(s.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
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
    makeFolders(s.folder);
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

// Whole lines from the front of `data` that fit in `room` bytes.
std::size_t linesWithin(const char* data, std::size_t size, long room)
{
    std::size_t taken = 0;
    for (std::size_t i = 0; i < size && static_cast<long>(i) < room; ++i) {
        if (data[i] == '\n')
            taken = i + 1;
    }
    return taken;
}

// Appends the n bytes whole or not at all: what a short write left (a full
// disk takes part of a line) is taken back, so that the file ends with a
// whole line and the next one does not run on from a cut one. Only system
// calls, so a crash flush may call it. false, and why in `error`, when the
// file did not take them all.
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

// The line that tells of the lines lost before it: how many, when they were
// logged and why they are not in the file. Async-signal-safe.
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

void drainLocked(State& s);

// Writes out what the rings hold when it starts, and no more: chasing a
// thread that logs faster than records can be written would keep the
// writer running beside it without a pause, slowing it down. Later records
// wait for the next turn, a period later: coming back sooner when a ring was
// a quarter full made a thread logging without pause slower (it filled the
// freed slots instead of dropping its records) with little more written.
void drain(State& s)
{
    {
        std::lock_guard<std::mutex> lock(s.writeMutex);
        drainLocked(s);
    }
    tellFailure(s);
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

// ---- the state's life: created on first use, renewed in a forked child

void flushAtExit()
{
    if (g_state.load() != nullptr)
        KivFastLoggerPrivate::Flush();
}

// Registered as the library loads, not on the first call: the C library's
// exit-handler lock is not freed in a forked child, so a child forked while
// another thread registered one would wait for ever in its exit.
[[maybe_unused]] const int g_flushAtExit = std::atexit(flushAtExit);

// The writer thread runs this library's code until the process ends, so
// once it starts the library stays loaded.
void stayLoaded()
{
    Dl_info self {};
    if (::dladdr(reinterpret_cast<void*>(&stayLoaded), &self) != 0 && self.dli_fname != nullptr)
        ::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void beforeFork()
{
    g_outsideLocks.lock();
}

void afterForkInParent()
{
    g_outsideLocks.unlock();
}

// The child of a fork has no writer thread and must not write out its
// parent's records again: it starts over with a state of its own (and the
// settings of its own environment), even when the fork came while another
// thread of the parent was creating one. The parent's state stays
// reachable; its descriptors are closed, so that the lock file's lock goes
// with the parent and a child's writer never waits for a lock that a dead
// parent's writer held.
void afterForkInChild()
{
    g_outsideLocks.unlock();
    if (State* old = g_state.load()) {
        closeFile(*old);
        if (old->lockFd >= 0)
            ::close(old->lockFd);
        old->lockFd = -1;
        old->retired = g_retired;
        g_retired = old;
    }
    g_state.store(nullptr);
    g_creating.clear();
}

// In place from the library's load on, before any call can take a guard.
const KivForkLocks::Member g_heldAcrossFork(KivForkLocks::kLoggerOutside, beforeFork, afterForkInParent, afterForkInChild);

State* createState()
{
    while (g_creating.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
    State* s = g_state.load(std::memory_order_acquire);
    if (s) {
        g_creating.clear(std::memory_order_release);
        return s;
    }
    s = new State;
    int level = kInfoLevel;
    long maxBytes = 0;
    int files = 1;
    {
        std::lock_guard<std::mutex> hold(g_outsideLocks);
        KivGetLogLevel(&level);
        KivGetLogMaxFileBytes(&maxBytes);
        KivGetLogFiles(&files);
    }
    s->maxFileBytes = std::max(maxBytes, kMinFileBytes);
    s->files = std::max(files, 1);
    s->folder = cacheFolder();
    s->path = s->folder + "/kiv.log";
    s->lockPath = s->folder + "/.kiv.log.lock";
    s->utcOffset.store(currentUtcOffset());
    s->level = level;
    // Text lines of a higher level may still be written when the records
    // are not.
    if (level <= kInfoLevel)
        s->mode.store(kWrites);
    if (level < kOffLevel) {
        stayLoaded();
        try {
            std::thread(writerLoop, s).detach();
        } catch (const std::system_error&) {
            // Without a writer the records still go out on Flush and at exit.
        }
    }
    g_state.store(s, std::memory_order_release);
    g_creating.clear(std::memory_order_release);
    return s;
}

inline State& state()
{
    State* s = g_state.load(std::memory_order_acquire);
    return s ? *s : *createState();
}

std::uint8_t copyText(char* to, const char* from, std::size_t max)
{
    if (!from)
        return 0;
    const std::size_t n = ::strnlen(from, max);
    std::memcpy(to, from, n);
    return static_cast<std::uint8_t>(n);
}

// The calling thread's ring; initial-exec keeps the look-up to one load.
thread_local Ring* t_ring __attribute__((tls_model("initial-exec"))) = nullptr;

// Hands the thread's ring back when the thread ends.
struct RingRelease {
    ~RingRelease()
    {
        if (t_ring)
            t_ring->owned.store(false, std::memory_order_release);
        t_ring = nullptr;
    }
};

__attribute__((noinline)) Ring* ringOfThread(State& s)
{
    static thread_local RingRelease release;
    (void)release;
    for (Ring* ring = s.rings.load(std::memory_order_acquire); ring; ring = ring->next) {
        bool expected = false;
        if (!ring->owned.load(std::memory_order_relaxed) &&
            ring->owned.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            ring->thread = static_cast<unsigned long>(pthread_self());
            return t_ring = ring;
        }
    }
    Ring* ring = new (std::nothrow) Ring(&s);
    if (!ring)
        return nullptr;
    ring->thread = static_cast<unsigned long>(pthread_self());
    ring->next = s.rings.load(std::memory_order_relaxed);
    while (!s.rings.compare_exchange_weak(ring->next, ring, std::memory_order_release, std::memory_order_relaxed)) {
    }
    return t_ring = ring;
}

template <bool ByAddress>
long pushFirst(State& s, const char* tag, const char* module, const char* function, int line);

// Out of line, so that the caller's check of the level needs no registers
// saved, and made apart for records by address, which then need few; every
// call but the clock's is left to pushFirst for the same reason. Returns
// Log's result.
template <bool ByAddress>
__attribute__((noinline)) long push(State& s, const char* tag, const char* module, const char* function, int line)
{
    Ring* const ring = t_ring;
    if (!ring || ring->state != &s)
        return pushFirst<ByAddress>(s, tag, module, function, line);
    const std::uint64_t head = ring->head.load(std::memory_order_relaxed);
    if (head - ring->tailSeen >= kSlots) {
        ring->tailSeen = ring->tail.load(std::memory_order_acquire);
        if (head - ring->tailSeen >= kSlots) {
            ring->dropped.store(ring->dropped.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return 0;
        }
    }
    const std::size_t index = head & (kSlots - 1);
    Slot& slot = ring->slots[index];
    slot.line = line;
    slot.thread = ring->thread;
    slot.byAddress = ByAddress;
    if (ByAddress) {
        slot.address[0] = tag;
        slot.address[1] = module;
        slot.address[2] = function;
    } else {
        char* text = ring->texts[index].text;
        slot.tagLength = copyText(text, tag, kTagMax);
        slot.moduleLength = copyText(text + slot.tagLength, module, kModuleMax);
        const std::size_t used = slot.tagLength + slot.moduleLength;
        slot.functionLength = copyText(text + used, function, kTextBytes - used);
    }
    // Read last and straight into the record, so that nothing but the ring
    // and the position has to live across the call. The coarse clock costs a
    // few nanoseconds; its ticks are a few milliseconds.
    ::clock_gettime(CLOCK_REALTIME_COARSE, &slot.time);
    ring->head.store(head + 1, std::memory_order_release);
    return 0;
}

// The first record of a thread (or of a forked child's thread): it takes a
// ring, then logs as usual.
template <bool ByAddress>
__attribute__((noinline)) long pushFirst(State& s, const char* tag, const char* module, const char* function, int line)
{
    if (!ringOfThread(s)) {
        s.dropped.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    return push<ByAddress>(s, tag, module, function, line);
}

// Kept out of the record path, whose frame then stays small.
__attribute__((noinline)) void callHook(State& s, const char* tag, const char* module, const char* function, int line)
{
    const unsigned long thread = static_cast<unsigned long>(pthread_self());
    std::lock_guard<std::mutex> lock(s.hookMutex);
    if (s.hook)
        s.hook(KivLogRecord{orEmpty(tag), orEmpty(module), orEmpty(function), line, thread});
}

// A record with a hook set, or the first of the process (`known` null).
template <bool ByAddress>
__attribute__((noinline)) long logSlow(State* known, const char* tag, const char* module, const char* function, int line)
{
    State& s = known ? *known : *createState();
    const unsigned mode = s.mode.load(std::memory_order_relaxed);
    if (mode & kHooked)
        callHook(s, tag, module, function, line);
    if (mode & kWrites)
        push<ByAddress>(s, tag, module, function, line);
    return 0;
}

// Null texts are logged empty: the record keeps the null and the writer and
// the hook read it as "". The usual cases (records written, records below
// the level) take a load, a compare and a jump here.
template <bool ByAddress>
long logRecord(const char* tag, const char* module, const char* function, int line)
{
    State* const s = g_state.load(std::memory_order_acquire);
    if (s) {
        const unsigned mode = s->mode.load(std::memory_order_relaxed);
        if (mode == kWrites)
            return push<ByAddress>(*s, tag, module, function, line);
        if (mode == 0)
            return 0;
    }
    return logSlow<ByAddress>(s, tag, module, function, line);
}

void pauseInCrash()
{
    const timespec pause{0, kCrashPauseNs};
    ::nanosleep(&pause, nullptr);
}

// Writes the batch a drain has under way, with `writeLines`, unless the
// drain writes it itself. Another thread's drain holds a batch it formats
// or writes for a moment: the flush waits for it to finish, or to come to
// the lock file, where the batch can be taken from it.
template <typename WriteLines>
void flushHandoff(Handoff& h, WriteLines&& writeLines)
{
    const bool ownDrain = h.drainer.load() == threadId();
    int stage = h.stage.load();
    for (int attempt = 0; attempt < kCrashAttempts && !ownDrain; ++attempt) {
        if (stage != Handoff::kFilling && stage != Handoff::kWriting)
            break;
        pauseInCrash();
        stage = h.stage.load();
    }
    const bool interrupted = ownDrain && (stage == Handoff::kFilling || stage == Handoff::kWriting);
    if ((stage != Handoff::kReady && !interrupted) || !h.stage.compare_exchange_strong(stage, Handoff::kFlushing))
        return;
    const std::size_t from = stage == Handoff::kWriting ? h.written.load() : 0;
    const std::size_t size = h.size.load();
    if (from < size)
        writeLines(h.data.load() + from, size - from);
    h.stage.store(Handoff::kFlushed);
}

} // namespace

std::string KivFastLoggerPrivate::LogFilePath()
{
    return state().path;
}

void KivFastLoggerPrivate::SetCaptureHook(CaptureHook hook)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.hookMutex);
    if (hook)
        s.mode.fetch_or(kHooked);
    else
        s.mode.fetch_and(~static_cast<unsigned>(kHooked));
    s.hook = std::move(hook);
}

long KivFastLoggerPrivate::Log(const char* tag, const char* module, const char* function, int line)
{
    return logRecord<false>(tag, module, function, line);
}

long KivFastLoggerPrivate::LogLiteral(const char* tag, const char* module, const char* function, int line)
{
    return logRecord<true>(tag, module, function, line);
}

std::size_t KivFastLoggerPrivate::MaxTextBytes()
{
    return kTextMax;
}

void KivFastLoggerPrivate::LogText(TextLevel level, const char* module, const std::string& text)
{
    State& s = state();
    const char* name = level >= TextError ? "ERROR" : level == TextWarning ? "WARN" : "INFO";
    if (s.mode.load(std::memory_order_relaxed) & kHooked)
        callHook(s, name, module, text.c_str(), 0);
    if (level < s.level)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char stamp[64];
    LineWriter w(stamp);
    writeStamp(w, now, static_cast<unsigned long>(pthread_self()), s.utcOffset.load());
    std::string line(stamp, w.length());
    line += name;
    line += ' ';
    line += orEmpty(module);
    line += ": ";
    const std::size_t start = line.size();
    std::size_t length = std::min(text.size(), kTextMax);
    // Cut between characters, never inside one.
    while (length < text.size() && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    line.append(text, 0, length);
    for (std::size_t i = start; i < line.size(); ++i)
        if (line[i] == '\n' || line[i] == '\r')
            line[i] = ' ';
    line += '\n';
    std::lock_guard<std::mutex> guard(s.textMutex);
    if (s.texts.size() + line.size() > kTextsPending) {
        s.dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    s.texts += line;
}

void KivFastLoggerPrivate::Flush()
{
    drain(state());
}

void KivFastLoggerPrivate::FlushFromSignal() noexcept
{
    State* s = g_state.load(std::memory_order_acquire);
    if (!s)
        return;
    int fd = s->fd.load();
    if (fd < 0) {
        ::mkdir(s->folder.c_str(), 0755);
        fd = ::open(s->path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    if (fd < 0)
        return;
    // The cap holds here too: what would pass it is left out.
    auto fits = [&](std::size_t bytes) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && st.st_size + static_cast<long>(bytes) <= s->maxFileBytes;
    };
    int error = 0;
    // Whole lines from the front of `data`, as many as the cap leaves room
    // for.
    auto writeLines = [&](const char* data, std::size_t size) {
        struct stat st {};
        if (::fstat(fd, &st) == 0)
            appendWhole(fd, data, linesWithin(data, size, s->maxFileBytes - static_cast<long>(st.st_size)), error);
    };
    // The lines the drain could not write before are told of first.
    if (const std::uint64_t lost = s->lost.exchange(0); lost != 0) {
        char marker[kMarkerMax];
        const std::size_t length = formatGapMarker(*s, lost, marker);
        if (!fits(length) || !appendWhole(fd, marker, length, error))
            s->lost.fetch_add(lost);
    }
    flushHandoff(s->handoff, writeLines);
    const long offset = s->utcOffset.load();
    char text[4096];
    for (Ring* ring = s->rings.load(std::memory_order_acquire); ring; ring = ring->next) {
        // No further than the records there now, like the writer.
        const std::uint64_t end = ring->head.load(std::memory_order_acquire);
        for (;;) {
            const std::size_t used = takeRecords(*ring, offset, text, sizeof text, end);
            if (used == 0)
                break;
            if (fits(used))
                appendWhole(fd, text, used, error);
        }
    }
    // The lines a log window showed last, often the ones that tell what led
    // to the crash. Their lock is only tried: the crashed thread may hold it,
    // and another thread holds it just long enough to append a line. POSIX
    // has a try on a lock the caller holds fail, where std::mutex leaves it
    // undefined.
    pthread_mutex_t* const lock = s->textMutex.native_handle();
    for (int attempt = 0; attempt < kCrashAttempts; ++attempt) {
        if (::pthread_mutex_trylock(lock) == 0) {
            writeLines(s->texts.data(), s->texts.size());
            s->texts.clear();
            ::pthread_mutex_unlock(lock);
            return;
        }
        pauseInCrash();
    }
}

void KivFastLoggerPrivate::SetWriteFailureHook(WriteFailureHook hook)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.failureHookMutex);
    s.failureHook = std::move(hook);
    // A hook set while the file cannot be written hears so at once, and of
    // no time that is over.
    s.untold.store(0);
    const int failing = s.failing.load();
    if (failing != 0 && s.failureHook)
        s.failureHook(failing);
}

unsigned long long KivFastLoggerPrivate::DroppedRecords()
{
    const State& s = state();
    unsigned long long dropped = s.dropped.load();
    for (const Ring* ring = s.rings.load(std::memory_order_acquire); ring; ring = ring->next)
        dropped += ring->dropped.load(std::memory_order_relaxed);
    return dropped;
}

} // namespace KIVNS
