// The time a host's dlopen of each library takes, in a fresh process each
// time (a child forked from this program, which links none of them), its
// processor time, and what it adds to that process's resident memory. The
// libraries run side by side in one run: each round loads every library
// once, one after the other, and each round starts one library further on,
// so that all of them meet the machine's changing load alike; a first round
// fills the page cache and is not counted. The table printed at the end
// gives each library's least and median time and least processor time,
// their ratios to libKivData's, and the load average before and after; the
// program fails when a library does not load.
//
// The libraries are those beside this program, or those of the builds whose
// library folders KIV_LOAD_FOLDER names (separated by ':'), to set builds
// side by side in one run; the ratios are then to the first folder's
// libKivData. Run with OCL_ICD_VENDORS pointing to an empty folder to hide
// an installed OpenCL driver.
//
// With --load-once=LIBRARY it only loads that library once, in
// kiv_load_once, for callgrind to count the load's instructions
// (bench/platform/library_load_instructions.sh), which the machine's load
// does not move.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const kLibraries[] = {"libKivData.so",           "libKiv3DData.so",   "libKivImageOperation.so",
                                  "libKiv3DFileOperation.so", "libKivResample.so", "libPictureCanvas.so",
                                  "libDeviceLogic.so"};

// Rounds of the table: each library takes each place in a round equally
// often, and every least is taken of eight loads at the least.
constexpr int kLeastLoads = 8;

std::vector<std::string> folders()
{
    std::vector<std::string> out;
    if (const char* named = std::getenv("KIV_LOAD_FOLDER"); named != nullptr && *named != '\0') {
        std::string list(named);
        std::size_t from = 0;
        while (from <= list.size()) {
            const std::size_t colon = std::min(list.find(':', from), list.size());
            if (colon > from)
                out.push_back(list.substr(from, colon - from));
            from = colon + 1;
        }
        return out;
    }
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    out.push_back(path.substr(0, path.rfind('/')));
    return out;
}

double residentMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0.0;
}

struct Load {
    double seconds = -1; // negative when the load failed
    double cpuSeconds = 0;
    double addedMB = 0;
};

double processorSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One load in a fresh child.
Load loadInChild(const std::string& path)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const double before = residentMB();
        const double cpuFrom = processorSeconds();
        const auto from = std::chrono::steady_clock::now();
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        const double cpu = processorSeconds() - cpuFrom;
        const Load said{handle != nullptr ? took : -1, cpu, residentMB() - before};
        ::_exit(::write(pipeFds[1], &said, sizeof said) == sizeof said ? 0 : 1);
    }
    ::close(pipeFds[1]);
    Load load;
    if (pid < 0 || ::read(pipeFds[0], &load, sizeof load) != sizeof load)
        load = {};
    ::close(pipeFds[0]);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    return load;
}

struct Row {
    std::string folder;
    std::string library;
    std::vector<double> ms;
    std::vector<double> cpuMs;
    std::vector<double> addedMB;
};

// What the benchmark leaves for main: the table's rows, or the library that
// did not load.
struct Outcome {
    std::vector<Row> rows;
    std::string failed;
};

Outcome& outcome()
{
    static Outcome kept;
    return kept;
}

double least(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double loadAverage()
{
    double load[1] = {};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// One iteration is one round; its time is the sum of the round's loads.
void BM_LibraryLoadSideBySide(benchmark::State& state)
{
    std::vector<Row> rows;
    for (const std::string& folder : folders()) {
        for (const char* library : kLibraries)
            rows.push_back({folder, library, {}, {}, {}});
    }
    const std::size_t n = rows.size();
    const double loadBefore = loadAverage();
    const auto fail = [&state](const Row& row) {
        outcome().failed = row.folder + "/" + row.library;
        state.SkipWithError(("could not load " + outcome().failed).c_str());
    };
    for (Row& row : rows) {
        if (loadInChild(row.folder + "/" + row.library).seconds < 0)
            return fail(row);
    }
    std::size_t round = 0;
    for (auto _ : state) {
        double roundSeconds = 0;
        for (std::size_t place = 0; place < n; ++place) {
            Row& row = rows[(round + place) % n];
            const Load load = loadInChild(row.folder + "/" + row.library);
            if (load.seconds < 0)
                return fail(row);
            row.ms.push_back(load.seconds * 1e3);
            row.cpuMs.push_back(load.cpuSeconds * 1e3);
            row.addedMB.push_back(load.addedMB);
            roundSeconds += load.seconds;
        }
        state.SetIterationTime(roundSeconds);
        ++round;
    }
    state.counters["libraries"] = static_cast<double>(n);
    state.counters["load_avg_before"] = loadBefore;
    state.counters["load_avg_after"] = loadAverage();
    outcome().rows = std::move(rows);
}

int rounds()
{
    const int n = static_cast<int>(folders().size() * std::size(kLibraries));
    return n * ((kLeastLoads + n - 1) / n);
}

void printTable()
{
    const std::vector<Row>& rows = outcome().rows;
    if (rows.empty())
        return;
    const double baseLeast = least(rows.front().ms);
    const double baseMedian = median(rows.front().ms);
    const double baseCpu = least(rows.front().cpuMs);
    const std::size_t builds = rows.size() / std::size(kLibraries);
    std::printf("\n%zu loads of each library, side by side; ratios to %s%s; cpu ms the least processor time\n",
                rows.front().ms.size(), rows.front().library.c_str(), builds > 1 ? " of the first folder" : "");
    const int folderWidth = builds > 1 ? 8 : 0;
    std::printf("%-*s%-26s %9s %9s %8s %8s %9s %8s %9s\n", folderWidth, builds > 1 ? "folder" : "", "library",
                "least ms", "median ms", "x least", "x median", "cpu ms", "x cpu", "added MB");
    std::size_t index = 0;
    for (const Row& row : rows) {
        const std::string folder = builds > 1 ? std::to_string(index / std::size(kLibraries) + 1) : "";
        std::printf("%-*s%-26s %9.2f %9.2f %8.2f %8.2f %9.2f %8.2f %9.1f\n", folderWidth, folder.c_str(),
                    row.library.c_str(), least(row.ms), median(row.ms), least(row.ms) / baseLeast,
                    median(row.ms) / baseMedian, least(row.cpuMs), least(row.cpuMs) / baseCpu, median(row.addedMB));
        ++index;
    }
    if (builds > 1) {
        for (std::size_t b = 0; b < builds; ++b)
            std::printf("folder %zu: %s\n", b + 1, rows[b * std::size(kLibraries)].folder.c_str());
    }
}

void printLoad(const char* when)
{
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f (%ld processors)\n", when, load[0], load[1], load[2],
                    ::sysconf(_SC_NPROCESSORS_ONLN));
    std::fflush(stdout);
}

} // namespace

// Not inlined, and of a plain name, for callgrind's --toggle-collect.
extern "C" __attribute__((noinline)) int kiv_load_once(const char* path)
{
    return ::dlopen(path, RTLD_NOW | RTLD_LOCAL) != nullptr ? 0 : 1;
}

int main(int argc, char** argv)
{
    constexpr char kLoadOnce[] = "--load-once=";
    if (argc == 2 && std::string(argv[1]).rfind(kLoadOnce, 0) == 0)
        return kiv_load_once(argv[1] + sizeof kLoadOnce - 1);
    benchmark::RegisterBenchmark("BM_LibraryLoadSideBySide", BM_LibraryLoadSideBySide)
        ->Iterations(rounds())
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    printLoad("before");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    printLoad("after");
    return outcome().failed.empty() ? 0 : 1;
}
