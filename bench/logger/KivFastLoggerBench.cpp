// Cost of one log record on the caller's thread: with records written (the
// default level), with records logged faster than the writer takes them
// (most dropped), and with the level set above them (filtered out). The
// filtered run happens first, in a child process started with KIV_LOG_LEVEL=off,
// since the level is read once per process. The log goes to a temporary
// folder. The load average is printed first: the machine is shared.
#include "KivFastLoggerPrivate.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

using KIVNS::KivFastLoggerPrivate;

namespace {

// Each iteration times a burst of records. With PAUSE the writer then takes
// them (untimed), so every timed record goes into the ring. Without, records
// come back to back as a loop of small image calls logs them: once the
// thread's ring is full, until the writer's next turn, a record is counted as
// dropped and costs only that. The time is per burst, ns/record per record.
// LITERAL logs by the texts' addresses, as the image operations do.
template <bool LITERAL, bool PAUSE = true>
void logRecords(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kBurst = 1024;
    KivFastLoggerPrivate log;
    const unsigned long long droppedBefore = KivFastLoggerPrivate::DroppedRecords();
    int line = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBurst; ++i)
            benchmark::DoNotOptimize(LITERAL ? log.LogLiteral("start", "KivImageOperation", "Add", ++line)
                                             : log.Log("start", "KivImageOperation", "Add", ++line));
        const double burst = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(burst);
        seconds += burst;
        if (PAUSE)
            KivFastLoggerPrivate::Flush();
    }
    state.counters["ns_per_record"] = benchmark::Counter(seconds * 1e9 / (static_cast<double>(state.iterations()) * kBurst),
                                                         benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0) {
        const double dropped = static_cast<double>(KivFastLoggerPrivate::DroppedRecords() - droppedBefore);
        state.counters["dropped"] = dropped;
    }
}

void printLoad()
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f (8 cores shared with other builds)\n", load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char** argv)
{
    printLoad();
    char folder[] = "/tmp/kivlogbench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    setenv("XDG_CACHE_HOME", folder, 1);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0)
        return 1;
    const bool filtered = child == 0;
    if (filtered)
        setenv("KIV_LOG_LEVEL", "off", 1);
    else
        waitpid(child, nullptr, 0);
    const std::string name = filtered ? "LogFilteredOut" : "LogEnabled";
    benchmark::RegisterBenchmark(name.c_str(), logRecords<false>)->Threads(1)->Threads(4)->UseManualTime();
    benchmark::RegisterBenchmark((name + "Literal").c_str(), logRecords<true>)
        ->Threads(1)
        ->Threads(4)
        ->UseManualTime();
    benchmark::RegisterBenchmark((name + "LiteralWithoutPause").c_str(), logRecords<true, false>)
        ->Threads(1)
        ->UseManualTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    if (filtered)
        _exit(0);
    KivFastLoggerPrivate::Flush();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    printLoad();
    return 0;
}
