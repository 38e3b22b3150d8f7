#pragma once

#include "KivExport.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

namespace KIVNS {

// Reads the host's processor, memory and network counters from /proc.
// The parsers take the file text, so bad or cut text gives an empty result.
class KIV_EXPORT HostSampler {
public:
    struct CpuTimes {
        quint64 busy = 0;
        quint64 total = 0;
    };
    struct Memory {
        quint64 totalKiB = 0;
        quint64 availableKiB = 0;
    };
    struct NetCounters {
        QString name;
        quint64 rxBytes = 0;
        quint64 txBytes = 0;
    };
    struct Sample {
        std::optional<CpuTimes> cpu;
        std::optional<Memory> memory;
        QVector<NetCounters> net;
    };

    static std::optional<CpuTimes> parseCpuTimes(const QByteArray& procStat);
    static std::optional<Memory> parseMemory(const QByteArray& procMeminfo);
    static QVector<NetCounters> parseNetDev(const QByteArray& procNetDev);
    // Busy share of the processor between two samples, 0 to 100; -1 without data.
    static double cpuPercent(const std::optional<CpuTimes>& before, const std::optional<CpuTimes>& after);

    static Sample sample();
};

} // namespace KIVNS
