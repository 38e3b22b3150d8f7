// What the places the libraries' registration takes in glibc's list beyond
// an ordinary library's one cost a fork. A fork of this process (the child
// ends at once with _exit), timed with glibc's list of fork handlers as a
// host with one ordinary library has it (three handlers of a few steps:
// GnuTLS's, p11-kit's and that library's), and taller by the other places
// of ours: a library of that many, loaded and unloaded in turns, so that
// both lists are timed side by side in one run, on one thread.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KivForkHandlers.h"

namespace {

void nothing() {}

// One fork, in microseconds, until it returns in this process (the child
// waited for untimed, as its scheduling on a busy machine is no cost of the
// handlers).
double timedFork()
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    while (pid > 0 && ::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return us;
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

std::string padding;

void BM_ForkTallerList(benchmark::State& state)
{
    constexpr int kForksATurn = 50;
    std::vector<double> plain, taller;
    for (auto _ : state) {
        for (int i = 0; i < kForksATurn; ++i)
            plain.push_back(timedFork());
        void* handle = ::dlopen(padding.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            state.SkipWithError(::dlerror());
            return;
        }
        for (int i = 0; i < kForksATurn; ++i)
            taller.push_back(timedFork());
        ::dlclose(handle);
    }
    state.counters["plain_us"] = median(plain);
    state.counters["taller_us"] = median(taller);
    state.counters["extra_us"] = median(taller) - median(plain);
    state.counters["handlers_added"] = KIVNS::KivForkHandlers::kPlaces - 1;
}

BENCHMARK(BM_ForkTallerList)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The library of handlers that do nothing lies beside this program.
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    padding = std::string(self, std::size_t(length));
    padding = padding.substr(0, padding.rfind('/') + 1) + "libkiv_bench_fork_padding.so";
    for (int i = 0; i < 3; ++i)
        ::pthread_atfork(nothing, nothing, nothing);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(0, sched_getcpu()), &one);
    sched_setaffinity(0, sizeof one, &one);
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average before: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (getloadavg(load, 3) == 3)
        std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
