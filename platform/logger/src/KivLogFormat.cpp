/*
 * Turns ring records into finished log lines in a caller's buffer, with no allocation, lock or
 * time zone lookup. takeRecords claims a ring and hands each waiting slot to formatRecord, which
 * puts the stamp first and then the texts, either through the slot's addresses or from the copied
 * bytes beside it. The UTC offset comes in as a number, so the calendar is worked out here by
 * arithmetic alone.
 */
#include "KivLogFormat.h"

#include <algorithm>

#include <sys/syscall.h>
#include <unistd.h>

namespace KIVNS {
namespace KivLog {

namespace {

struct Civil {
    long long year;
    unsigned month, day, hour, minute, second;
};

Civil civilFromSeconds(long long t)
{
    long long days = t / 86400;
    long long rest = t % 86400;
    // Division rounds toward zero, so a time before 1970 needs a borrow: -1 gives day -1 and
    // second 86399, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts days from 0000-03-01. With years starting in March the leap day comes last, and
    // January and February go back to the next year below: day 0 gives yoe 369, mp 10, so
    // 1970-01-01.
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

} // namespace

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
        // The three bounds add up to kTextBytes, which keeps the line within kLineMax; the
        // function gets 112 - 32 - 32 = 48 bytes.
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
        // Negated as unsigned after widening, so even -2147483648 prints its digits without
        // overflow.
        w.number(0ull - static_cast<unsigned long long>(static_cast<long long>(slot.line)));
    } else {
        w.number(static_cast<unsigned long long>(slot.line));
    }
    w.text("\n");
    return w.length();
}

std::size_t takeRecords(Ring& ring, long utcOffset, char* out, std::size_t room, std::uint64_t end)
{
    if (ring.emptying.test_and_set(std::memory_order_acquire))
        return 0;
    const std::uint64_t head = std::min(ring.head.load(std::memory_order_acquire), end);
    std::uint64_t tail = ring.tail.load(std::memory_order_relaxed);
    std::size_t used = 0;
    // Stops unless a longest line still fits, since formatRecord checks no room itself; under
    // kLineMax bytes of room, nothing is taken.
    for (; tail < head && used + kLineMax <= room; ++tail) {
        const std::size_t index = tail & (kSlots - 1);
        used += formatRecord(ring.slots[index], ring.texts[index].text, utcOffset, out + used);
    }
    // Published only after the slots are read, as the owner may refill them from then on.
    ring.tail.store(tail, std::memory_order_release);
    ring.emptying.clear(std::memory_order_release);
    return used;
}

long threadId()
{
    return static_cast<long>(::syscall(SYS_gettid));
}

} // namespace KivLog
} // namespace KIVNS
