#pragma once

// Formatting shared by the writer and the crash flush: all of it is
// async-signal-safe.

#include "KivLogState.h"

#include <cstddef>
#include <cstring>
#include <ctime>

namespace KIVNS {
namespace KivLog {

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
std::size_t boundedLength(const char* s, std::size_t max);

const char* orEmpty(const char* text);

// "YYYY-MM-DD HH:MM:SS.mmm [thread] ", the start of every line.
void writeStamp(LineWriter& w, const timespec& time, unsigned long thread, long utcOffset);

// "YYYY-MM-DD HH:MM:SS.mmm [thread] tag module::function:line\n"; at most
// kLineMax bytes.
std::size_t formatRecord(const Slot& slot, const char* text, long utcOffset, char* out);

// Formats the records of `ring` before position `end` into `out` (at most
// `room` bytes) and frees their slots; returns the bytes used. Gives up when
// another caller is emptying the ring, so the crash flush may run it too.
std::size_t takeRecords(Ring& ring, long utcOffset, char* out, std::size_t room, std::uint64_t end);

// gettid, which a signal handler may call.
long threadId();

} // namespace KivLog
} // namespace KIVNS
