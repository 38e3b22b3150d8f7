#include "HostSampler.h"
#include "HostWatch.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace KIVNS;

// ---- HostSampler ---------------------------------------------------------

TEST(HostSampler, ParsesProcessorTimesAndRejectsBadText)
{
    const auto t = HostSampler::parseCpuTimes("cpu  100 5 50 800 20 3 2 0 0 0\ncpu0 1 2 3 4\n");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->total, 980u);
    EXPECT_EQ(t->busy, 160u);
    // Old kernels give only four fields.
    const auto old = HostSampler::parseCpuTimes("cpu 10 0 10 80\n");
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->total, 100u);
    EXPECT_EQ(old->busy, 20u);
    for (const char* bad : {"", "cpu\n", "cpu 1 2 3\n", "cpu 1 2 x 4\n", "cpu -1 2 3 4\n",
                            "cpu 99999999999999999999999 1 1 1\n", "intr 5\n"})
        EXPECT_FALSE(HostSampler::parseCpuTimes(bad).has_value()) << bad;
}

TEST(HostSampler, ProcessorShareBetweenSamples)
{
    using T = HostSampler::CpuTimes;
    EXPECT_DOUBLE_EQ(HostSampler::cpuPercent(T{100, 1000}, T{150, 1100}), 50.0);
    EXPECT_DOUBLE_EQ(HostSampler::cpuPercent(T{100, 1000}, T{100, 1000}), -1.0);
    EXPECT_DOUBLE_EQ(HostSampler::cpuPercent(T{100, 1000}, T{90, 1100}), -1.0);
    EXPECT_DOUBLE_EQ(HostSampler::cpuPercent(std::nullopt, T{90, 1100}), -1.0);
}

TEST(HostSampler, ParsesMemoryAndNetworkCounters)
{
    const auto m = HostSampler::parseMemory("MemTotal:       16000000 kB\nMemFree: 1 kB\nMemAvailable:    4000000 kB\n");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->totalKiB, 16000000u);
    EXPECT_EQ(m->availableKiB, 4000000u);
    EXPECT_FALSE(HostSampler::parseMemory("MemTotal: 10 kB\n").has_value());
    EXPECT_FALSE(HostSampler::parseMemory("MemTotal: 10 kB\nMemAvailable: 20 kB\n").has_value());
    EXPECT_FALSE(HostSampler::parseMemory("MemTotal: ten kB\nMemAvailable: 2 kB\n").has_value());

    const QByteArray netDev =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
        "    lo: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n"
        "  eth0: 5000 50 0 0 0 0 0 0 7000 70 0 0 0 0 0 0\n"
        "  cut: 1 2 3\n"
        "  bad: x 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0\n";
    const auto net = HostSampler::parseNetDev(netDev);
    ASSERT_EQ(net.size(), 2);
    EXPECT_EQ(net[0].name, QStringLiteral("lo"));
    EXPECT_EQ(net[1].name, QStringLiteral("eth0"));
    EXPECT_EQ(net[1].rxBytes, 5000u);
    EXPECT_EQ(net[1].txBytes, 7000u);
}

TEST(HostSampler, ReadsThisHost)
{
    const HostSampler::Sample s = HostSampler::sample();
    EXPECT_TRUE(s.cpu.has_value());
    EXPECT_TRUE(s.memory.has_value());
}

// ---- HostWatch -----------------------------------------------------------

TEST(HostWatch, ShowsLoadMemoryAndInterfaceRates)
{
    int call = 0;
    HostWatch watch;
    watch.setSampleSource([&call] {
        HostSampler::Sample s;
        ++call;
        s.cpu = HostSampler::CpuTimes{quint64(100 * call), quint64(400 * call)};
        s.memory = HostSampler::Memory{4096 * 1024, 1024 * 1024};
        s.net = {{QStringLiteral("eth0"), quint64(1000000) * call, 0}};
        if (call == 2)
            s.net.push_back({QStringLiteral("new0"), 5, 5});
        return s;
    });
    watch.sampleNow();
    EXPECT_DOUBLE_EQ(watch.cpuPercent(), -1.0);
    ASSERT_EQ(watch.interfaceRows().size(), 1);
    EXPECT_EQ(watch.interfaceRows()[0][1], QStringLiteral("-"));
    QTest::qWait(20);
    watch.sampleNow();
    EXPECT_DOUBLE_EQ(watch.cpuPercent(), 25.0);
    EXPECT_EQ(watch.memoryText(), QStringLiteral("3072 MiB of 4096 MiB in use"));
    const auto rows = watch.interfaceRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0][1].endsWith(QStringLiteral("/s")));
    EXPECT_EQ(rows[1][0], QStringLiteral("new0"));
    EXPECT_EQ(rows[1][1], QStringLiteral("-"));
}

TEST(HostWatch, RunsModallyAndClosesFromItsButton)
{
    HostWatch watch;
    QTimer::singleShot(0, &watch, [&watch] { emit watch.onCloseButtonClicked(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &watch, [&watch] { watch.done(-99); });
    guard.start(10000);
    EXPECT_EQ(watch.exec(), int(QDialog::Accepted));
}
