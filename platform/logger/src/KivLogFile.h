#pragma once

// The file side, run by the writer thread and by Flush; what the crash
// flush calls of it is marked async-signal-safe.

#include "KivLogState.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace KIVNS {
namespace KivLog {

// Held around calls that take locks of the C library or of Qt which a
// forked child could find taken for ever (the time zone's, the settings
// file's): a fork waits until no thread of the logger is inside one.
extern std::mutex g_outsideLocks;

std::string cacheFolder();

long currentUtcOffset();

void closeFile(State& s);

// Whole lines from the front of `data` that fit in `room` bytes.
std::size_t linesWithin(const char* data, std::size_t size, long room);

// Appends the n bytes whole or not at all: what a short write left (a full
// disk takes part of a line) is taken back, so that the file ends with a
// whole line and the next one does not run on from a cut one. Only system
// calls, so a crash flush may call it. false, and why in `error`, when the
// file did not take them all.
bool appendWhole(int fd, const char* data, std::size_t n, int& error);

// The line that tells of the lines lost before it: how many, when they were
// logged and why they are not in the file. Async-signal-safe.
std::size_t formatGapMarker(const State& s, std::uint64_t count, char* out);

// Writes out what the rings hold when it starts, and no more: chasing a
// thread that logs faster than records can be written would keep the
// writer running beside it without a pause, slowing it down. Later records
// wait for the next turn, a period later: coming back sooner when a ring was
// a quarter full made a thread logging without pause slower (it filled the
// freed slots instead of dropping its records) with little more written.
void drain(State& s);

[[noreturn]] void writerLoop(State* s);

} // namespace KivLog
} // namespace KIVNS
