// Load and save speed of shape arrays as DXF and IGES, against the floor
// each format allows in the same run: dxflib's own parse of the same DXF
// file into an empty reader, and one fwrite of the same IGES bytes.
// Sizes: 1 000 and 100 000 mixed shapes. The loaders and savers run on one
// thread; the process is pinned to one processor.
#include "DxfShapeConverter.h"
#include "IgesExport.h"
#include "Kiv3DFileOperation.h"

#include <benchmark/benchmark.h>
#include <dl_creationadapter.h>
#include <dl_dxf.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace KIVNS;

namespace {

std::string scratchDir()
{
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kivcadbench-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr)
            std::abort();
        return pattern;
    }();
    return dir;
}

// Points, lines, flat and tilted circles, arcs and small polygons in turn.
const Kiv3DShapeArray& shapes(int n)
{
    static std::map<int, Kiv3DShapeArray> cache;
    Kiv3DShapeArray& s = cache[n];
    if (s.Length() == 0) {
        for (int i = 0; i < n; ++i) {
            const float x = (i % 1000) * 0.37f, y = (i / 1000) * 0.53f, z = (i % 17) * 0.11f;
            switch (i % 6) {
            case 0:
                s.Add3DPoint(KivVector3d(x, y, z));
                break;
            case 1:
                s.Add3DLine(KivVector3d(x, y, z), KivVector3d(x + 1.5f, y - 0.25f, z + 2), KIV_3D_LINE_SEGMENT);
                break;
            case 2:
                s.Add3DCircle(KivVector3d(x, y, z), KivVector3d(0, 0, 1), 0.75f + z);
                break;
            case 3:
                s.Add3DCircle(KivVector3d(x, y, z), KivVector3d(0.3f, 0.4f, 0.866f), 1.25f);
                break;
            case 4:
                s.Add3DArc(KivVector3d(x, y, z), KivVector3d(0, 0, 0), 2.5f, 15.0f + z, 120);
                break;
            default: {
                KivVector3dArray v;
                v.Append(KivVector3d(x, y, z));
                v.Append(KivVector3d(x + 1, y, z));
                v.Append(KivVector3d(x + 1, y + 1, z));
                v.Append(KivVector3d(x, y + 1, z));
                s.Add3DPolygon(v);
            }
            }
        }
    }
    return s;
}

std::string pathOf(const char* format, int n)
{
    return scratchDir() + "/shapes_" + std::to_string(n) + "." + format;
}

// The file of n shapes in the format, written once.
const std::string& file(const char* format, int n)
{
    static std::map<std::string, std::string> made;
    const std::string path = pathOf(format, n);
    std::string& done = made[path];
    if (done.empty()) {
        KivVar p(path.c_str());
        Kiv3DShapeArray copy = shapes(n);
        if (Kiv3DFileOperation().Save(copy, p) != 0)
            std::abort();
        done = path;
    }
    return done;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void report(benchmark::State& state, const std::string& path)
{
    const std::string bytes = readAll(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    state.counters["peak_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Arg 0: our load through the front; arg 1: dxflib into an empty reader.
void BM_DxfLoad(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(1));
    const std::string& path = file("dxf", n);
    KivVar p(path.c_str());
    for (auto _ : state) {
        if (state.range(0) == 0) {
            Kiv3DShapeArray out;
            if (Kiv3DFileOperation().Load(&out, p) != 0 || out.Length() < n)
                state.SkipWithError("load failed");
            benchmark::DoNotOptimize(out.Length());
        } else {
            DL_CreationAdapter empty;
            DL_Dxf dxf;
            benchmark::DoNotOptimize(dxf.in(path, &empty));
        }
    }
    report(state, path);
}

void BM_DxfSave(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = scratchDir() + "/save.dxf";
    KivVar p(path.c_str());
    Kiv3DShapeArray copy = shapes(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(Kiv3DFileOperation().Save(copy, p));
    report(state, path);
}

void BM_IgesLoad(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string& path = file("igs", n);
    KivVar p(path.c_str());
    for (auto _ : state) {
        Kiv3DShapeArray out;
        if (Kiv3DFileOperation().Load(&out, p) != 0)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(out.Length());
    }
    report(state, path);
}

// Arg 0: our save through the front; arg 1: the same bytes with one fwrite.
void BM_IgesSave(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(1));
    const std::string path = scratchDir() + "/save.igs";
    KivVar p(path.c_str());
    Kiv3DShapeArray copy = shapes(n);
    const std::string bytes = readAll(file("igs", n));
    for (auto _ : state) {
        if (state.range(0) == 0) {
            benchmark::DoNotOptimize(Kiv3DFileOperation().Save(copy, p));
        } else {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            benchmark::DoNotOptimize(std::fwrite(bytes.data(), 1, bytes.size(), f));
            std::fclose(f);
        }
    }
    report(state, path);
}

BENCHMARK(BM_DxfLoad)->ArgsProduct({{0, 1}, {1000, 100000}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DxfSave)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IgesLoad)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IgesSave)->ArgsProduct({{0, 1}, {1000, 100000}})->Unit(benchmark::kMillisecond)->UseRealTime();

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

} // namespace

int main(int argc, char** argv)
{
    // One processor for the whole run, ours and the peers alike.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<int>(::sched_getcpu()), &one);
    ::sched_setaffinity(0, sizeof one, &one);
    benchmark::AddCustomContext("load_average_at_start", loadAverage());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("load average at end: %s\n", loadAverage().c_str());
    const std::string dir = scratchDir();
    for (const char* name : {"save.dxf", "save.igs", "shapes_1000.dxf", "shapes_100000.dxf", "shapes_1000.igs",
                             "shapes_100000.igs"})
        ::unlink((dir + "/" + name).c_str());
    ::rmdir(dir.c_str());
    return 0;
}
