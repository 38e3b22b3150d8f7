#pragma once

// The logger's records and state, shared by its formatting, its file side
// and its front end.

#include "KivFastLoggerPrivate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace KIVNS {
namespace KivLog {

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
// thread's drain is writing, this often, this far apart: 100 ms, as a drain
// taken off its processor on a busy machine between taking the lines and
// offering them at the lock file is away for milliseconds.
constexpr int kCrashAttempts = 400;
constexpr long kCrashPauseNs = 250000;
// "YYYY-MM-DD HH:MM:SS.mmm", the start of every line.
constexpr std::size_t kStampBytes = 23;
// The line that marks a gap: a stamp, a thread, two stamps, a count and why.
constexpr std::size_t kMarkerMax = 512;

// One record as the caller leaves it, nothing formatted, in one cache line:
// for texts that live as long as the process only their addresses (`byAddress`
// set, a null address standing for an empty text); otherwise their lengths,
// the texts themselves going to the record's SlotText, which a thread logging
// by address never touches (CopyLiteralTexts copies its texts there, making
// the record a copied one).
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
    // Under textMutex, so that they hear the lines in the file's order.
    std::vector<std::pair<int, KivFastLoggerPrivate::TextLineListener>> textListeners;
    int lastListenerKey = 0;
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

} // namespace KivLog
} // namespace KIVNS
