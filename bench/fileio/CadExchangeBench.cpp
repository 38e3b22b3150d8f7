// Load and save speed of shape arrays as DXF and IGES, against the floor
// each format allows in the same run: dxflib's own parse of the same DXF
// file into an empty reader, and one fwrite of the same IGES bytes.
// Sizes: 1 000 and 100 000 mixed shapes. The loaders and savers run on one
// thread; the process is pinned to one processor.
//
// BM_DxfDrawing loads a generated drawing of mixed entities as CAD
// programs save them (lines, arcs, circles, polylines, text, points, faces,
// ellipses, some splines and elliptical arcs; handles, owners, layers and
// subclass markers), of 1 and 50 MB, three ways in turn each iteration, the
// order turning: our load through the front, dxflib's parse into an empty
// reader (the floor under ours), and the peer ezdxf reading the file and
// walking its model space (in the system python3, timed inside its own
// process). Counters: MB/s of each, and the peak resident set of our load
// above the resident set before it (free heap given back to the system
// first), alone and over the file's size (the
// aim: at least 20 MB/s and at most 3 times the file). Each case runs with
// the process pinned to one processor and with every processor.
#include "DxfShapeConverter.h"
#include "IgesExport.h"
#include "Kiv3DFileOperation.h"
#include "ProcessMemory.h"

#include <benchmark/benchmark.h>
#include <dl_creationadapter.h>
#include <dl_dxf.h>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace KIVNS;
using peerbench::restartPeak;
using peerbench::statusMB;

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

// The processors the run may use, as found at the start.
cpu_set_t& allProcessors()
{
    static cpu_set_t set;
    return set;
}

// A drawing of about the given size: a header naming AC1015, an ENTITIES
// section of a repeating mix, each entity with handle, owner, layer and
// subclass markers.
std::string mixedDrawing(size_t bytes)
{
    std::string out = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  0\nENDSEC\n"
                      "  0\nSECTION\n  2\nENTITIES\n";
    out.reserve(bytes + 4096);
    unsigned long handle = 0x100;
    char buf[160];
    const auto group = [&out, &buf](int code, double v) {
        std::snprintf(buf, sizeof buf, "%3d\n%.6f\n", code, v);
        out += buf;
    };
    const auto text = [&out, &buf](int code, const char* v) {
        std::snprintf(buf, sizeof buf, "%3d\n%s\n", code, v);
        out += buf;
    };
    const auto entity = [&](const char* kind, const char* subclass) {
        std::snprintf(buf, sizeof buf, "  0\n%s\n  5\n%lX\n330\n1F\n100\nAcDbEntity\n  8\nCONTOUR\n100\n%s\n", kind,
                      handle++, subclass);
        out += buf;
    };
    const auto point = [&](int code, double x, double y, double z) {
        group(code, x);
        group(code + 10, y);
        group(code + 20, z);
    };
    // Centred at (x, y), axis ratio 0.5, from parameter 0 to end.
    const auto ellipse = [&](double x, double y, double end) {
        entity("ELLIPSE", "AcDbEllipse");
        point(10, x, y, 0.0);
        point(11, 3.0, 1.0, 0.0);
        point(210, 0.0, 0.0, 1.0);
        group(40, 0.5);
        group(41, 0.0);
        group(42, end);
    };
    for (long i = 0; out.size() < bytes; ++i) {
        const double x = static_cast<double>((i * 7919) % 100000) * 0.01 - 500.0;
        const double y = static_cast<double>((i * 104729) % 100000) * 0.01 - 500.0;
        const long k = i % 200;
        if (k == 199) {
            entity("SPLINE", "AcDbSpline");
            text(70, "8");
            text(71, "3");
            text(72, "10");
            text(73, "6");
            text(74, "0");
            for (const double t : {0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 3.0, 3.0, 3.0})
                group(40, t);
            for (int c = 0; c < 6; ++c)
                point(10, x + c, y + (c % 2) * 2.0, 0.0);
        } else if (k == 198) {
            ellipse(x, y, 1.5707963267948966);
        } else if (k % 20 < 7) {
            entity("LINE", "AcDbLine");
            point(10, x, y, 0.0);
            point(11, x + 3.5, y - 1.25, 0.0);
        } else if (k % 20 < 10) {
            entity("CIRCLE", "AcDbCircle");
            point(10, x, y, 0.0);
            group(40, 0.5 + static_cast<double>(k % 9));
        } else if (k % 20 < 13) {
            entity("ARC", "AcDbCircle");
            point(10, x, y, 0.0);
            group(40, 2.5);
            text(100, "AcDbArc");
            group(50, 15.0);
            group(51, 135.0);
        } else if (k % 20 < 15) {
            entity("LWPOLYLINE", "AcDbPolyline");
            text(90, "4");
            text(70, "1");
            group(43, 0.0);
            for (const double d : {0.0, 1.0, 2.0, 3.0}) {
                group(10, x + (d == 1.0 || d == 2.0 ? 4.0 : 0.0));
                group(20, y + (d >= 2.0 ? 2.0 : 0.0));
            }
        } else if (k % 20 < 17) {
            entity("TEXT", "AcDbText");
            point(10, x, y, 0.0);
            group(40, 2.5);
            std::snprintf(buf, sizeof buf, "  1\nLabel %ld\n", i);
            out += buf;
            text(100, "AcDbText");
        } else if (k % 20 == 17) {
            entity("POINT", "AcDbPoint");
            point(10, x, y, 1.5);
        } else if (k % 20 == 18) {
            entity("3DFACE", "AcDbFace");
            point(10, x, y, 0.0);
            point(11, x + 2.0, y, 0.0);
            point(12, x + 2.0, y + 3.0, 0.0);
            point(13, x, y + 3.0, 0.0);
        } else {
            ellipse(x, y, 6.283185307179586);
        }
    }
    out += "  0\nENDSEC\n  0\nEOF\n";
    return out;
}

const std::string& drawingFile(size_t megabytes)
{
    static std::map<size_t, std::string> made;
    std::string& path = made[megabytes];
    if (path.empty()) {
        path = scratchDir() + "/drawing_" + std::to_string(megabytes) + "MB.dxf";
        std::ofstream(path, std::ios::binary) << mixedDrawing(megabytes * 1000000);
    }
    return path;
}

// The peer's script, written once: reads the file, walks model space and
// prints its own time.
const std::string& peerScript()
{
    static const std::string path = [] {
        const std::string p = scratchDir() + "/peer.py";
        std::ofstream(p) << "import sys, time, ezdxf\n"
                            "t = time.perf_counter()\n"
                            "doc = ezdxf.readfile(sys.argv[1])\n"
                            "n = sum(1 for _ in doc.modelspace())\n"
                            "print(time.perf_counter() - t, n)\n";
        return p;
    }();
    return path;
}

// Seconds the peer took, or a negative number when it did not run.
double peerSeconds(const std::string& file)
{
    const std::string command = "/usr/bin/python3 " + peerScript() + " " + file + " 2>/dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        return -1.0;
    double seconds = -1.0;
    long entities = 0;
    if (std::fscanf(p, "%lf %ld", &seconds, &entities) != 2)
        seconds = -1.0;
    return ::pclose(p) == 0 ? seconds : -1.0;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Args: size in MB; 1 for one processor, 0 for all.
void BM_DxfDrawing(benchmark::State& state)
{
    const size_t megabytes = static_cast<size_t>(state.range(0));
    const std::string& path = drawingFile(megabytes);
    cpu_set_t saved;
    ::sched_getaffinity(0, sizeof saved, &saved);
    if (state.range(1) == 1) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<int>(::sched_getcpu()), &one);
        ::sched_setaffinity(0, sizeof one, &one);
    } else {
        ::sched_setaffinity(0, sizeof allProcessors(), &allProcessors());
    }
    const double fileMB = static_cast<double>(readAll(path).size()) / 1e6;
    KivVar p(path.c_str());
    // Once untimed, so that what the first load of the process sets up for
    // good is not counted as the load's own.
    {
        Kiv3DShapeArray warm;
        Kiv3DFileOperation().Load(&warm, p);
    }
    std::vector<double> ours, floor, peer;
    double peak = 0.0;
    int turn = 0;
    for (auto _ : state) {
        const auto oursRun = [&] {
            // Free memory the heap still holds from before is given back,
            // so that a load reusing it shows in the peak.
            ::malloc_trim(0);
            const double base = statusMB("VmRSS:");
            restartPeak();
            const auto t0 = std::chrono::steady_clock::now();
            {
                Kiv3DShapeArray out;
                if (Kiv3DFileOperation().Load(&out, p) != 0)
                    state.SkipWithError("load failed");
                benchmark::DoNotOptimize(out.Length());
                peak = std::max(peak, statusMB("VmHWM:") - base);
            }
            ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        };
        const auto floorRun = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            DL_CreationAdapter empty;
            DL_Dxf dxf;
            benchmark::DoNotOptimize(dxf.in(path, &empty));
            floor.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        };
        const auto peerRun = [&] {
            const double s = peerSeconds(path);
            if (s > 0.0)
                peer.push_back(s);
        };
        switch (turn++ % 3) {
        case 0:
            oursRun(), floorRun(), peerRun();
            break;
        case 1:
            floorRun(), peerRun(), oursRun();
            break;
        default:
            peerRun(), oursRun(), floorRun();
            break;
        }
        state.SetIterationTime(ours.back());
    }
    ::sched_setaffinity(0, sizeof saved, &saved);
    const auto rate = [fileMB](const std::vector<double>& v) { return v.empty() ? 0.0 : fileMB / median(v); };
    state.counters["file_MB"] = fileMB;
    state.counters["ours_MBps"] = rate(ours);
    state.counters["dxflib_MBps"] = rate(floor);
    state.counters["ezdxf_MBps"] = rate(peer);
    state.counters["peak_above_base_MB"] = peak;
    state.counters["peak_per_file"] = peak / fileMB;
}

BENCHMARK(BM_DxfDrawing)
    ->ArgsProduct({{1, 50}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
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
    ::sched_getaffinity(0, sizeof allProcessors(), &allProcessors());
    // One processor for the whole run, ours and the peers alike.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<int>(::sched_getcpu()), &one);
    ::sched_setaffinity(0, sizeof one, &one);
    benchmark::AddCustomContext("load_average_at_start", loadAverage());
    std::printf("load average at start: %s\n", loadAverage().c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("load average at end: %s\n", loadAverage().c_str());
    const std::string dir = scratchDir();
    for (const char* name : {"save.dxf", "save.igs", "shapes_1000.dxf", "shapes_100000.dxf", "shapes_1000.igs",
                             "shapes_100000.igs", "drawing_1MB.dxf", "drawing_50MB.dxf", "peer.py"})
        ::unlink((dir + "/" + name).c_str());
    ::rmdir(dir.c_str());
    return 0;
}
