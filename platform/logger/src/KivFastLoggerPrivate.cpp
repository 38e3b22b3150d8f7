#include "KivFastLoggerPrivate.h"

#include "KivConfig.h"
#include "KivForkLocks.h"
#include "KivLogFile.h"
#include "KivLogFormat.h"
#include "KivLogState.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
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
#include <sys/stat.h>
#include <unistd.h>

namespace KIVNS {

using namespace KivLog;

namespace {

std::atomic<State*> g_state{nullptr};
std::atomic_flag g_creating = ATOMIC_FLAG_INIT;
State* g_retired = nullptr;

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
            // Through a lambda of this file's own: a thread made over the
            // state's type would export the standard library's parts for it.
            std::thread([s] { writerLoop(s); }).detach();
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

// Copies the texts of the ring's records kept by address into the records,
// cut where the writer cuts them, so that their lines stay as they were.
// The records up to the head are the emptier's: whoever holds `emptying`
// may change them, and the owner writes only past the head.
void copyAddressedTexts(Ring& ring)
{
    while (ring.emptying.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
    const std::uint64_t head = ring.head.load(std::memory_order_acquire);
    for (std::uint64_t at = ring.tail.load(std::memory_order_relaxed); at < head; ++at) {
        const std::size_t index = at & (kSlots - 1);
        Slot& slot = ring.slots[index];
        if (!slot.byAddress)
            continue;
        char* text = ring.texts[index].text;
        slot.tagLength = copyText(text, slot.address[0], kTagMax);
        slot.moduleLength = copyText(text + slot.tagLength, slot.address[1], kModuleMax);
        slot.functionLength = copyText(text + slot.tagLength + slot.moduleLength, slot.address[2],
                                       kTextBytes - kTagMax - kModuleMax);
        slot.byAddress = false;
    }
    ring.emptying.clear(std::memory_order_release);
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

// A process that has logged nothing (or a forked child that has not yet)
// has no records to copy: no state is made for it. The records of a forked
// child's parent are never written, so their texts are never read.
void KivFastLoggerPrivate::CopyLiteralTexts()
{
    State* const s = g_state.load(std::memory_order_acquire);
    if (!s)
        return;
    for (Ring* ring = s->rings.load(std::memory_order_acquire); ring; ring = ring->next)
        copyAddressedTexts(*ring);
}

std::size_t KivFastLoggerPrivate::MaxTextBytes()
{
    return kTextMax;
}

namespace {

void logText(KivFastLoggerPrivate::TextLevel level, const char* module, const std::string& text, bool shown)
{
    using Log = KivFastLoggerPrivate;
    State& s = state();
    const char* name = level >= Log::TextError ? "ERROR" : level == Log::TextWarning ? "WARN" : "INFO";
    if (s.mode.load(std::memory_order_relaxed) & kHooked)
        callHook(s, name, module, text.c_str(), 0);
    // A shown line is stamped for the window whatever the file takes.
    if (level < s.level && !shown)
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
    if (shown && !s.textListeners.empty()) {
        KivLogTextLine heard;
        heard.level = level;
        heard.time.assign(line, 0, kStampBytes);
        heard.module = orEmpty(module);
        heard.text.assign(line, start, line.size() - start - 1);
        for (const auto& listener : s.textListeners)
            listener.second(heard);
    }
    if (level < s.level)
        return;
    if (s.texts.size() + line.size() > kTextsPending) {
        s.dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    s.texts += line;
}

} // namespace

void KivFastLoggerPrivate::LogText(TextLevel level, const char* module, const std::string& text)
{
    logText(level, module, text, false);
}

void KivFastLoggerPrivate::LogShownText(TextLevel level, const char* module, const std::string& text)
{
    logText(level, module, text, true);
}

int KivFastLoggerPrivate::AddTextLineListener(TextLineListener listener)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.textMutex);
    const int key = ++s.lastListenerKey;
    s.textListeners.emplace_back(key, std::move(listener));
    return key;
}

void KivFastLoggerPrivate::RemoveTextLineListener(int key)
{
    State& s = state();
    TextLineListener removed;
    std::lock_guard<std::mutex> guard(s.textMutex);
    const auto at = std::find_if(s.textListeners.begin(), s.textListeners.end(),
                                 [key](const auto& listener) { return listener.first == key; });
    if (at == s.textListeners.end())
        return;
    // Destroyed once the lock is given back.
    removed = std::move(at->second);
    s.textListeners.erase(at);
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
