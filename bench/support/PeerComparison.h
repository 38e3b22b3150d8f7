#pragma once

// Ours against a peer, fairly: both sides run on the same input into
// outputs made once before timing, in turns within every iteration (the
// order swapping each time), each timed on its own; the medians of the
// per-call times give the ratio. A case may ask for batches: each turn
// then times as many calls of one side in a row as last the given time,
// so that calls of a fraction of a microsecond are not measured against
// the clock's own cost and granularity (tens of nanoseconds here). Each case runs twice: with one thread
// (the process pinned to one core, TBB and OpenCV limited to one thread)
// and with all threads. The load average is printed before and after:
// the machine is shared.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sched.h>

namespace peerbench {

enum class Threads { One, All };

inline const char* threadsName(Threads t)
{
    return t == Threads::One ? "1thread" : "allthreads";
}

inline void printLoad(const char* when)
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when,
                    load[0], load[1], load[2]);
    std::fflush(stdout);
}

// Pins the process to the core it runs on and limits TBB and OpenCV to one
// thread, or leaves every core to both; undone on destruction.
class ThreadScope {
public:
    explicit ThreadScope(Threads threads)
    {
        sched_getaffinity(0, sizeof m_saved, &m_saved);
        if (threads == Threads::One) {
            cpu_set_t one;
            CPU_ZERO(&one);
            const int cpu = sched_getcpu();
            CPU_SET(cpu < 0 ? 0 : cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
            m_limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
            cv::setNumThreads(1);
        } else {
            cv::setNumThreads(-1);
        }
    }
    ~ThreadScope()
    {
        sched_setaffinity(0, sizeof m_saved, &m_saved);
        cv::setNumThreads(-1);
    }
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;

private:
    cpu_set_t m_saved{};
    std::unique_ptr<tbb::global_control> m_limit;
};

// Medians per case, for the table at the end: key is the case's name
// without the thread mode.
class Table {
public:
    void add(const std::string& key, Threads threads, double oursUs, double peerUs)
    {
        Row& row = m_rows[key];
        (threads == Threads::One ? row.one : row.all) = {oursUs, peerUs};
    }

    void print() const
    {
        std::printf("\n%-34s %11s %11s %8s   %11s %11s %8s\n", "case", "1T ours us", "1T peer us", "1T ratio",
                    "all ours us", "all peer us", "all ratio");
        for (const auto& [key, row] : m_rows) {
            std::printf("%-34s %11.2f %11.2f %8.2f   %11.2f %11.2f %8.2f\n", key.c_str(), row.one.first,
                        row.one.second, ratio(row.one), row.all.first, row.all.second, ratio(row.all));
        }
        std::fflush(stdout);
    }

private:
    using Pair = std::pair<double, double>;
    struct Row {
        Pair one{0.0, 0.0};
        Pair all{0.0, 0.0};
    };
    static double ratio(const Pair& p) { return p.second > 0.0 ? p.first / p.second : 0.0; }
    std::map<std::string, Row> m_rows;
};

inline Table& table()
{
    static Table t;
    return t;
}

inline double median(std::vector<double>& v)
{
    if (v.empty())
        return 0.0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

using Call = std::function<void()>;

// Which of two sets of buffers each side takes next: ours starts on the
// first, the peer on the second, each changing after every call, so the two
// sides take turns at the same pages instead of each keeping where its own
// fall.
class Turns {
public:
    int ours() { return next(m_ours); }
    int peer() { return next(m_peer); }

private:
    static int next(int& turn)
    {
        const int k = turn;
        turn ^= 1;
        return k;
    }

    int m_ours = 0;
    int m_peer = 1;
};

// Calls of one side in a row that last at least `minBatchUs` microseconds,
// as far as the faster side's quickest of a few calls says; 1 without a
// batch time.
inline int batchCalls(const Call& ours, const Call& peer, double minBatchUs)
{
    if (minBatchUs <= 0.0)
        return 1;
    using Clock = std::chrono::steady_clock;
    double fastest = minBatchUs;
    for (int i = 0; i < 5; ++i) {
        for (const Call* call : {&ours, &peer}) {
            const auto t0 = Clock::now();
            (*call)();
            fastest = std::min(fastest, std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    return static_cast<int>(std::clamp(minBatchUs / std::max(fastest, 1e-3), 1.0, 100000.0));
}

// Registers one case in both thread modes. `make` builds, once per run and
// outside the timing, a pair of calls (ours, peer) over prepared data.
// `minBatchUs` as for batchCalls.
using MakeCalls = std::function<std::pair<Call, Call>()>;

inline void registerCase(const std::string& key, const MakeCalls& make, double minBatchUs = 0.0)
{
    for (const Threads threads : {Threads::One, Threads::All}) {
        const std::string name = key + "/" + threadsName(threads);
        benchmark::RegisterBenchmark(name.c_str(),
                                     [key, make, threads, minBatchUs](benchmark::State& state) {
                                         using Clock = std::chrono::steady_clock;
                                         ThreadScope scope(threads);
                                         auto [ours, peer] = make();
                                         // Outputs get their size and type here.
                                         ours();
                                         peer();
                                         const int batch = batchCalls(ours, peer, minBatchUs);
                                         std::vector<double> oursUs, peerUs;
                                         bool oursFirst = true;
                                         for (auto _ : state) {
                                             for (int side = 0; side < 2; ++side) {
                                                 const bool runOurs = (side == 0) == oursFirst;
                                                 const Call& call = runOurs ? ours : peer;
                                                 const auto t0 = Clock::now();
                                                 for (int k = 0; k < batch; ++k)
                                                     call();
                                                 benchmark::ClobberMemory();
                                                 const double us =
                                                     std::chrono::duration<double, std::micro>(Clock::now() - t0)
                                                         .count() /
                                                     batch;
                                                 (runOurs ? oursUs : peerUs).push_back(us);
                                             }
                                             oursFirst = !oursFirst;
                                         }
                                         state.counters["batch"] = batch;
                                         const double o = median(oursUs);
                                         const double p = median(peerUs);
                                         state.counters["ours_us"] = o;
                                         state.counters["peer_us"] = p;
                                         state.counters["ratio"] = p > 0.0 ? o / p : 0.0;
                                         table().add(key, threads, o, p);
                                     })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->MinTime(0.2);
    }
}

// Runs what was registered, then prints the table; returns main's result.
// startLibrary makes one call of the library under test before any case
// pins the process: its log writer thread starts on that first call and
// keeps the affinity it started with, so started inside a one-thread case
// it would share that case's core for the whole run.
inline int runAll(int argc, char** argv, const std::function<void()>& startLibrary = {})
{
    if (startLibrary)
        startLibrary();
    // oneTBB and OpenCV count the cores once, from the process's affinity
    // at their first use: counted inside a one-thread case (the process
    // pinned), every later all-threads case would run on one core too.
    std::printf("threads: oneTBB %d, OpenCV %d\n", tbb::this_task_arena::max_concurrency(), cv::getNumberOfCPUs());
    printLoad("before");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    table().print();
    printLoad("after");
    return 0;
}

} // namespace peerbench
