// Binary PLY and STL readers against the floor in the same run: one read()
// of the whole file into a prepared buffer, page cache warm. Each iteration
// reads the file both ways, so load on the machine hits both alike.
// Argument: thread count (0 = all).
#include "Kiv3DFileOperation.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace KIVNS;

namespace {

// Writes one binary file per input kind (point cloud, indexed mesh, triangle soup) and reports how
// long the library takes to load it beside a plain read of the same bytes. BM_Reader asks fileOf()
// for the path, which builds the file on first use, then times readWhole() and loadOurs() in turn
// and reduces the times to medians. The size constants below serve both the writers and the checks
// in loadOurs(), so a changed size stays consistent. main() deletes the files once the benchmarks
// have run.
constexpr int kPoints = 10'000'000;
constexpr int kGrid = 1000; // 1000 x 1000 vertices, 2 triangles per cell
constexpr int kTriangles = 2 * (kGrid - 1) * (kGrid - 1);

// The directory is made once, on the first call, and later calls return the same path. mkdtemp()
// replaces the X's in the string itself, hence the writable pattern.
std::string scratchDir()
{
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kivreaders-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr)
            std::abort();
        return pattern;
    }();
    return dir;
}

// Depends on r and c alone, so the mesh and the STL file hold bit-identical coordinates for the
// same vertex. The last term adds a small ripple of 0 to 0.010: r = 1, c = 5 gives 12 % 11 = 1, so
// 0.001.
float height(int r, int c)
{
    return 12.5f + 0.8f * std::sin(c * 0.0005f) * std::cos(r * 0.00065f) + (r * 7 + c) % 11 * 1e-3f;
}

// Appends the value's bytes in the machine's own order. The argument's type fixes the field width,
// which is why callers cast to uint8_t, uint16_t or uint32_t.
template <typename T>
void put(std::string& s, T v)
{
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A scanned surface of 10 M points, x, y, z as float.
std::string plyCloudFile()
{
    const std::string path = scratchDir() + "/cloud.ply";
    std::string b = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(kPoints)
                  + "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    b.reserve(b.size() + 12 * size_t(kPoints));
    for (int i = 0; i < kPoints; ++i) {
        // The points form 2500 rows of 4000: i = 4001 becomes row 1, column 1, at x = y = 0.05.
        const int r = i / 4000, c = i % 4000;
        put(b, c * 0.05f);
        put(b, r * 0.05f);
        put(b, height(r, c));
    }
    writeFile(path, b);
    return path;
}

// A height-field grid: vertices, then triangles as uchar-counted int lists.
std::string plyMeshFile()
{
    const std::string path = scratchDir() + "/mesh.ply";
    std::string b = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(kGrid * kGrid)
                  + "\nproperty float x\nproperty float y\nproperty float z\nelement face "
                  + std::to_string(kTriangles) + "\nproperty list uchar int vertex_indices\nend_header\n";
    for (int r = 0; r < kGrid; ++r) {
        for (int c = 0; c < kGrid; ++c) {
            put(b, c * 0.05f);
            put(b, r * 0.05f);
            put(b, height(r, c));
        }
    }
    for (int r = 0; r + 1 < kGrid; ++r) {
        for (int c = 0; c + 1 < kGrid; ++c) {
            // Vertex numbers follow the order written above, so d lies one row below a. For r = c
            // = 0 the cell gives (0, 1, 1000) and (1, 1001, 1000), both wound the same way.
            const int32_t a = r * kGrid + c, d = a + kGrid;
            const int32_t tris[2][3] = {{a, a + 1, d}, {a + 1, d + 1, d}};
            for (const auto& t : tris) {
                put(b, uint8_t(3));
                for (const int32_t i : t)
                    put(b, i);
            }
        }
    }
    writeFile(path, b);
    return path;
}

// The same grid as triangle soup: every corner repeated as STL stores it.
std::string stlFile()
{
    const std::string path = scratchDir() + "/mesh.stl";
    // The 80-byte header must not begin with "solid", the word that opens a text STL.
    std::string b(80, '#');
    put(b, uint32_t(kTriangles));
    auto corner = [&](int r, int c) {
        put(b, c * 0.05f);
        put(b, r * 0.05f);
        put(b, height(r, c));
    };
    for (int r = 0; r + 1 < kGrid; ++r) {
        for (int c = 0; c + 1 < kGrid; ++c) {
            // Each triangle takes 50 bytes: a zero normal (12), three corners (36) and a 16-bit
            // attribute (2). With header and count the file has 84 + 50 * 1,996,002 = 99,800,184
            // bytes.
            for (int k = 0; k < 2; ++k) {
                for (int n = 0; n < 3; ++n)
                    put(b, 0.0f);
                if (k == 0) {
                    corner(r, c), corner(r, c + 1), corner(r + 1, c);
                } else {
                    corner(r, c + 1), corner(r + 1, c + 1), corner(r + 1, c);
                }
                put(b, uint16_t(0));
            }
        }
    }
    writeFile(path, b);
    return path;
}

// An empty path marks a file not yet written. kind must be 0, 1 or 2.
const std::string& fileOf(int kind)
{
    static std::string paths[3];
    if (paths[kind].empty())
        paths[kind] = kind == 0 ? plyCloudFile() : kind == 1 ? plyMeshFile() : stlFile();
    return paths[kind];
}

size_t fileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

bool readWhole(const std::string& path, char* into, size_t size)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    size_t done = 0;
    // read() may deliver less than asked, so the loop goes on from where it stopped. End of file
    // or an error ends it early, and the size comparison then reports failure.
    while (done < size) {
        const ssize_t n = ::read(fd, into + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == size;
}

// The object is built and destroyed inside the call, so its allocation and release count in the
// time. For the STL file the vertex check passes only if shared corners were merged, since the
// soup stores about six million of them.
bool loadOurs(int kind, KivVar& var)
{
    if (kind == 0) {
        KivPointCloud cloud;
        return Kiv3DFileOperation().Load(&cloud, var, false, false) == 0 && cloud.Points().Length() == kPoints;
    }
    KivTriangleMesh mesh;
    return Kiv3DFileOperation().Load(&mesh, var, false, false) == 0 && mesh.NumTriangles() == kTriangles
        && mesh.NumVertices() == kGrid * kGrid;
}

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_Reader(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : tbb::info::default_concurrency();
    // The cap on threads holds while this object lives, so it must stay in scope for the whole
    // loop.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
    const std::string& path = fileOf(kind);
    const size_t size = fileSize(path);
    std::vector<char> floorBuffer(size);
    KivVar var(path.c_str());
    // Warm the page cache and the buffer.
    readWhole(path, floorBuffer.data(), size);
    std::vector<double> ours, floor;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!readWhole(path, floorBuffer.data(), size))
            state.SkipWithError("read failed");
        floor.push_back(seconds(t0));
        t0 = std::chrono::steady_clock::now();
        if (!loadOurs(kind, var))
            state.SkipWithError("load failed");
        const double t = seconds(t0);
        ours.push_back(t);
        // Only the load is passed on as the iteration's time; the plain read shows up in the
        // counters alone.
        state.SetIterationTime(t);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(floor.begin(), floor.end());
    const double mb = static_cast<double>(size) / 1e6;
    // With 7 iterations, index 3 is the middle one.
    const double oursMedian = ours[ours.size() / 2], floorMedian = floor[floor.size() / 2];
    state.counters["ours_MBps"] = mb / oursMedian;
    state.counters["floor_MBps"] = mb / floorMedian;
    // 1.0 means loading is as fast as the plain read; 20 ms against 40 ms gives 0.5.
    state.counters["ratio"] = floorMedian / oursMedian;
    state.counters["threads"] = threads;
    state.counters["file_MB"] = mb;
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    // The peak covers the whole process so far, including the building of the files and earlier
    // cases.
    state.counters["peak_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
    double load[3] = {};
    ::getloadavg(load, 3);
    state.counters["load1"] = load[0];
    // Same order as the kinds in fileOf().
    static const char* const kNames[] = {"ply cloud float 10M points", "ply mesh 2M triangles",
                                         "stl binary 2M triangles merged"};
    state.SetLabel(kNames[kind]);
}

} // namespace

// Three kinds, each with one thread and with all.
BENCHMARK(BM_Reader)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The names must match those the writers use, because rmdir() removes only an empty directory.
    // Files of cases that did not run are simply not there to unlink.
    const std::string dir = scratchDir();
    for (const char* name : {"cloud.ply", "mesh.ply", "mesh.stl"})
        ::unlink((dir + "/" + name).c_str());
    ::rmdir(dir.c_str());
    return 0;
}
