// Save and load of a range image as JPEG XR against the codec's reference
// tools on the same picture: JxrEncApp encoding the x, y, z floats our
// writer stores (from an uncompressed TIFF), and JxrDecApp decoding the file
// we wrote. Each iteration runs ours and the tool back to back, in turns;
// the counters give the medians of both and their ratio. Arguments: image
// side, then 1 for one thread (this thread and the tool pinned to one CPU)
// or 0 for all threads.
#include "Kiv3DFileOperation.h"
#include "PointGrid.h"
#include "TiffStrips.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

using namespace KIVNS;

namespace {

std::string scratchDir()
{
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kivjxrbench-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr)
            std::abort();
        return pattern;
    }();
    return dir;
}

std::string file(int side, const char* what)
{
    return scratchDir() + "/" + std::to_string(side) + "_" + what;
}

// A scanned surface in micrometre steps, with a few missing samples.
const KivRangeImage& image(int side)
{
    static std::map<int, std::unique_ptr<KivRangeImage>> images;
    std::unique_ptr<KivRangeImage>& slot = images[side];
    if (!slot) {
        slot = std::make_unique<KivRangeImage>();
        cv::Mat m(side, side, CV_16U);
        for (int r = 0; r < side; ++r) {
            uint16_t* row = m.ptr<uint16_t>(r);
            for (int c = 0; c < side; ++c) {
                const double h = 20000 + 9000 * std::sin(c * 0.003) * std::cos(r * 0.002) + (r * 7 + c * 13) % 23;
                row[c] = (r * 31 + c * 17) % 97 == 0 ? 0 : static_cast<uint16_t>(h);
            }
        }
        slot->Mat() = m;
        // Z resolution, Z offset, X resolution, X offset, Y resolution, Y offset.
        slot->SetInfo(0.001, 0.0, 0.05, 0.0, 0.05, 0.0);
    }
    return *slot;
}

std::string toolPath(const char* name)
{
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string p = std::string(dir) + name;
        if (::access(p.c_str(), X_OK) == 0)
            return p;
    }
    return "";
}

// Wall time of one run of a tool, its output discarded; negative on failure.
double runTool(const std::string& program, std::vector<std::string> args)
{
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename F>
double timed(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// One thread: this thread and every child pinned to the CPU it runs on,
// and the library's parallel loops kept to one worker.
class ThreadScope {
public:
    explicit ThreadScope(bool single)
    {
        if (!single)
            return;
        ::sched_getaffinity(0, sizeof m_saved, &m_saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        ::sched_setaffinity(0, sizeof one, &one);
        m_limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
        m_pinned = true;
    }
    ~ThreadScope()
    {
        if (m_pinned)
            ::sched_setaffinity(0, sizeof m_saved, &m_saved);
    }

private:
    cpu_set_t m_saved {};
    std::unique_ptr<tbb::global_control> m_limit;
    bool m_pinned = false;
};

void report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& peer)
{
    const double o = median(ours), p = median(peer);
    state.counters["ours_ms"] = o * 1e3;
    state.counters["peer_ms"] = p * 1e3;
    state.counters["ours_per_peer"] = p > 0 ? o / p : 0.0;
    double load[3] = {};
    if (::getloadavg(load, 3) > 0)
        state.counters["loadavg1"] = load[0];
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    state.counters["peak_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The tool's input: the x, y, z floats our writer codes, as an uncompressed TIFF.
void writePeerInput(int side)
{
    const KivRangeImage& img = image(side);
    kiv3dio::RangeHeader h;
    h.resolutionX = img.ResolutionX();
    h.resolutionY = img.ResolutionY();
    h.resolutionZ = img.ResolutionZ();
    cv::Mat points;
    if (!kiv3dio::pointsOfRange(img.Mat(), h, 3, 0.0f, points) ||
        kiv3dio::writeTiffFloatStrips(file(side, "points.tif"), points.ptr<float>(0), side, side, CV_32F) != 0)
        std::abort();
}

// Runs ours and the tool back to back, in turns, so both see the same load.
template <typename Ours, typename Peer>
void alternate(benchmark::State& state, Ours&& ours, Peer&& peer)
{
    std::vector<double> oursTimes, peerTimes;
    bool turn = false;
    for (auto _ : state) {
        double o = 0, p = 0;
        if (turn) {
            p = peer();
            o = timed(ours);
        } else {
            o = timed(ours);
            p = peer();
        }
        turn = !turn;
        if (p < 0) {
            state.SkipWithError("the reference tool failed");
            return;
        }
        oursTimes.push_back(o);
        peerTimes.push_back(p);
        state.SetIterationTime(o);
    }
    report(state, oursTimes, peerTimes);
}

void save(const KivRangeImage& img, const std::string& path)
{
    KivVar var(path.c_str());
    if (Kiv3DFileOperation().Save(const_cast<KivRangeImage&>(img), var, false, 0) != 0)
        std::abort();
}

void BM_SaveVsJxrEncApp(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::string tool = toolPath("JxrEncApp");
    if (tool.empty()) {
        state.SkipWithError("JxrEncApp is not installed (libjxr-tools)");
        return;
    }
    const KivRangeImage& img = image(side);
    writePeerInput(side);
    const ThreadScope threads(state.range(1) == 1);
    alternate(
        state, [&] { save(img, file(side, "ours.jxr")); },
        [&] {
            return runTool(tool, {"-i", file(side, "points.tif"), "-o", file(side, "peer.jxr"), "-c", "15", "-q", "1"});
        });
}

void BM_LoadVsJxrDecApp(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::string tool = toolPath("JxrDecApp");
    if (tool.empty()) {
        state.SkipWithError("JxrDecApp is not installed (libjxr-tools)");
        return;
    }
    const std::string ours = file(side, "ours.jxr");
    save(image(side), ours);
    const ThreadScope threads(state.range(1) == 1);
    alternate(
        state,
        [&] {
            KivRangeImage back;
            KivVar path(ours.c_str());
            if (Kiv3DFileOperation().Load(&back, path, false) != 0)
                std::abort();
        },
        [&] { return runTool(tool, {"-i", ours, "-o", file(side, "peer.tif"), "-c", "28"}); });
}

} // namespace

BENCHMARK(BM_SaveVsJxrEncApp)
    ->ArgsProduct({{512, 4096}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_LoadVsJxrDecApp)
    ->ArgsProduct({{512, 4096}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string dir = scratchDir();
    for (int side : {512, 4096})
        for (const char* what : {"points.tif", "ours.jxr", "peer.jxr", "peer.tif"})
            ::unlink(file(side, what).c_str());
    ::rmdir(dir.c_str());
    return 0;
}
