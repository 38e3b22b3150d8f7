/*
 * Reads processor, memory and network counters from Linux's /proc and turns them into numbers.
 * sample() reads the three files, and each parser works on plain bytes, so it can be run on any
 * text. The processor and network figures are running totals, so a load or a rate needs two
 * samples; cpuPercent() compares two of them.
 */
#include "HostSampler.h"

#include <QFile>
#include <QList>

#include <charconv>

namespace KIVNS {

namespace {

// /proc files report a size of 0, so they are read until the end.
QByteArray readProcFile(const char* path)
{
    QFile f(QString::fromLatin1(path));
    // A file that cannot be opened reads as empty, which the parsers report as no value or an
    // empty list.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool parseCount(const QByteArray& text, quint64* value)
{
    const char* first = text.constData();
    const char* last = first + text.size();
    auto [ptr, ec] = std::from_chars(first, last, *value);
    // The whole text must be digits: "12kB" stops early and fails, as do a sign, an empty text and
    // a number too large for 64 bits. *value may have been changed even so, so callers use it only
    // on true.
    return ec == std::errc() && ptr == last && first != last;
}

QList<QByteArray> fields(const QByteArray& line)
{
    // Runs of blanks become one, so "cpu  10 20" gives three fields. An empty line still gives one
    // empty field.
    return line.simplified().split(' ');
}

} // namespace

std::optional<HostSampler::CpuTimes> HostSampler::parseCpuTimes(const QByteArray& procStat)
{
    for (const QByteArray& line : procStat.split('\n')) {
        const QList<QByteArray> f = fields(line);
        // Only the line for all processors together matches; "cpu0" and the like are passed over.
        if (f.isEmpty() || f[0] != "cpu")
            continue;
        // user nice system idle iowait irq softirq steal; later fields
        // (guest time) are already counted in user and nice.
        if (f.size() < 5)
            return std::nullopt;
        // Fields that the line lacks stay 0 and add nothing.
        quint64 v[8] = {};
        const int n = std::min(8, static_cast<int>(f.size()) - 1);
        for (int i = 0; i < n; ++i)
            if (!parseCount(f[i + 1], &v[i]))
                return std::nullopt;
        CpuTimes t;
        // Waiting for I/O counts as idle. With user 100, system 50, idle 800 and iowait 50, total
        // is 1000 and busy is 150.
        const quint64 idle = v[3] + v[4];
        for (int i = 0; i < n; ++i)
            t.total += v[i];
        t.busy = t.total - idle;
        return t;
    }
    return std::nullopt;
}

std::optional<HostSampler::Memory> HostSampler::parseMemory(const QByteArray& procMeminfo)
{
    std::optional<quint64> total;
    std::optional<quint64> available;
    for (const QByteArray& line : procMeminfo.split('\n')) {
        const QList<QByteArray> f = fields(line);
        if (f.size() < 2)
            continue;
        quint64 v = 0;
        if (f[0] == "MemTotal:" && parseCount(f[1], &v))
            total = v;
        else if (f[0] == "MemAvailable:" && parseCount(f[1], &v))
            available = v;
    }
    // HostWatch subtracts available from total without a check, and the unsigned result would wrap
    // if available were larger.
    if (!total || !available || *available > *total)
        return std::nullopt;
    return Memory{*total, *available};
}

QVector<HostSampler::NetCounters> HostSampler::parseNetDev(const QByteArray& procNetDev)
{
    QVector<NetCounters> out;
    for (const QByteArray& line : procNetDev.split('\n')) {
        // The heading lines have no colon and drop out here. Splitting at the colon also copes
        // with a first counter that follows it without a blank.
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QList<QByteArray> f = fields(line.mid(colon + 1));
        // 8 receive counters, then 8 send counters; bytes come first in each.
        if (name.isEmpty() || f.size() < 16)
            continue;
        NetCounters c;
        c.name = QString::fromUtf8(name);
        if (!parseCount(f[0], &c.rxBytes) || !parseCount(f[8], &c.txBytes))
            continue;
        out.push_back(c);
    }
    return out;
}

double HostSampler::cpuPercent(const std::optional<CpuTimes>& before, const std::optional<CpuTimes>& after)
{
    // -1 stands for no value. The tests also keep the unsigned differences below from wrapping and
    // the division from a zero total.
    if (!before || !after || after->total <= before->total || after->busy < before->busy)
        return -1.0;
    const double busy = double(after->busy - before->busy);
    const double total = double(after->total - before->total);
    // From busy 150 of 1000 to busy 200 of 1200 is 50 of 200, or 25 percent. The cap matters when
    // the idle counters went back, as busy then grows by more than total.
    return std::min(100.0, 100.0 * busy / total);
}

HostSampler::Sample HostSampler::sample()
{
    Sample s;
    s.cpu = parseCpuTimes(readProcFile("/proc/stat"));
    s.memory = parseMemory(readProcFile("/proc/meminfo"));
    s.net = parseNetDev(readProcFile("/proc/net/dev"));
    return s;
}

} // namespace KIVNS
