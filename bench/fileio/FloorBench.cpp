// Readers and writers of the front against the machine's floor in the same
// run, page cache warm: a reader against one read() of the whole file into
// a prepared buffer, a writer against writing the same bytes from a prepared
// buffer the way every save goes (a temporary file, fsync, rename, fsync of
// the folder), so both sides pay the same disk flush. Each iteration runs
// both, so load on the machine hits them alike. Files of 10 M points, 2 M
// triangles and 4096 x 4096 samples are made in a scratch folder and
// removed at the end.
//
// Cases whose reader stands on a peer library (OBJ meshes on tinyobjloader)
// time the peer's own parse of the file too: peer_MBps, and peer_ratio, our
// time over the peer's (at most 1.1 is the aim).
//
// Arguments: case, thread count (0 = all). Counters: MB/s of file bytes
// (median), the floor's, their ratio, threads, the file's size, peak RSS
// above the resident set before the call, and the limit it is held to
// (output + 10 % of the file + 64 MB).
#include "Kiv3DFileOperation.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tiny_obj_loader.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace KIVNS;

namespace {

constexpr int kPoints = 10'000'000;
constexpr int kGrid = 1000; // 1000 x 1000 vertices, 2 triangles per cell
constexpr int kTriangles = 2 * (kGrid - 1) * (kGrid - 1);
constexpr int kSide = 4096;

std::string scratchDir()
{
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kivfloor-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr)
            std::abort();
        return pattern;
    }();
    return dir;
}

float height(int r, int c)
{
    return 12.5f + 0.8f * std::sin(c * 0.0005f) * std::cos(r * 0.00065f) + (r * 7 + c) % 11 * 1e-3f;
}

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
void appendSurface(std::string& b)
{
    b.reserve(b.size() + 12 * size_t(kPoints));
    for (int i = 0; i < kPoints; ++i) {
        const int r = i / 4000, c = i % 4000;
        put(b, c * 0.05f);
        put(b, r * 0.05f);
        put(b, height(r, c));
    }
}

void plyCloudFile(const std::string& path)
{
    std::string b = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(kPoints)
                  + "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    appendSurface(b);
    writeFile(path, b);
}

// A height-field grid: vertices, then triangles as uchar-counted int lists.
void plyMeshFile(const std::string& path)
{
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
}

// The same grid as triangle soup: every corner repeated as STL stores it.
void stlFile(const std::string& path)
{
    std::string b(80, '#');
    put(b, uint32_t(kTriangles));
    auto corner = [&](int r, int c) {
        put(b, c * 0.05f);
        put(b, r * 0.05f);
        put(b, height(r, c));
    };
    for (int r = 0; r + 1 < kGrid; ++r) {
        for (int c = 0; c + 1 < kGrid; ++c) {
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
}

// A binary PCD of the same surface, x, y, z as float.
void pcdBinaryFile(const std::string& path)
{
    std::string b = "# .PCD v0.7\nVERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH "
                  + std::to_string(kPoints) + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + std::to_string(kPoints)
                  + "\nDATA binary\n";
    appendSurface(b);
    writeFile(path, b);
}

// The same surface as an ascii PCD, six decimals as scanners write them.
void pcdAsciiFile(const std::string& path)
{
    std::string b = "# .PCD v0.7\nVERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH "
                  + std::to_string(kPoints) + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + std::to_string(kPoints)
                  + "\nDATA ascii\n";
    char line[96];
    for (int i = 0; i < kPoints; ++i) {
        const int r = i / 4000, c = i % 4000;
        const int n = std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", c * 0.05, r * 0.05, double(height(r, c)));
        b.append(line, size_t(n));
    }
    writeFile(path, b);
}

// Text bodies of the surface, "%.6f" as scanners write them, behind a prefix
// per line.
void appendSurfaceLines(std::string& b, const char* prefix)
{
    char line[96];
    for (int i = 0; i < kPoints; ++i) {
        const int r = i / 4000, c = i % 4000;
        const int n =
            std::snprintf(line, sizeof line, "%s%.6f %.6f %.6f\n", prefix, c * 0.05, r * 0.05, double(height(r, c)));
        b.append(line, size_t(n));
    }
}

void plyAsciiFile(const std::string& path)
{
    std::string b = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(kPoints)
                  + "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    appendSurfaceLines(b, "");
    writeFile(path, b);
}

void objCloudFile(const std::string& path)
{
    std::string b = "# 10 M points\n";
    appendSurfaceLines(b, "v ");
    writeFile(path, b);
}

// The height-field grid as text: vertex lines, then one line per triangle
// of the given prefix and index base.
void appendGridText(std::string& b, const char* vertexPrefix, const char* facePrefix, int base)
{
    char line[96];
    for (int r = 0; r < kGrid; ++r) {
        for (int c = 0; c < kGrid; ++c) {
            const int n = std::snprintf(line, sizeof line, "%s%.6f %.6f %.6f\n", vertexPrefix, c * 0.05, r * 0.05,
                                        double(height(r, c)));
            b.append(line, size_t(n));
        }
    }
    for (int r = 0; r + 1 < kGrid; ++r) {
        for (int c = 0; c + 1 < kGrid; ++c) {
            const int a = r * kGrid + c + base, d = a + kGrid;
            const int n = std::snprintf(line, sizeof line, "%s%d %d %d\n%s%d %d %d\n", facePrefix, a, a + 1, d,
                                        facePrefix, a + 1, d + 1, d);
            b.append(line, size_t(n));
        }
    }
}

void offFile(const std::string& path)
{
    std::string b = "OFF\n" + std::to_string(kGrid * kGrid) + " " + std::to_string(kTriangles) + " 0\n";
    appendGridText(b, "", "3 ", 0);
    writeFile(path, b);
}

void objMeshFile(const std::string& path)
{
    std::string b = "# 2 M triangles\n";
    appendGridText(b, "v ", "f ", 1);
    writeFile(path, b);
}

constexpr int kShapes = 1'000'000;

// Shape records of four kinds in turn: points, spheres, lines and
// eight-corner polygons.
void kspFile(const std::string& path)
{
    std::string b;
    char line[128];
    auto vec = [&](double x, double y, double z) {
        b.append(line, size_t(std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", x, y, z)));
    };
    for (int i = 0; i < kShapes; ++i) {
        const double x = i * 0.01, y = height(i % 4000, i / 4000), z = i % 97 * 0.5;
        switch (i % 4) {
        case 0:
            b += "KIV_3D_POINT\n";
            vec(x, y, z);
            break;
        case 1:
            b += "KIV_3D_SPHERE\n";
            vec(x, y, z);
            b += "2.5\n";
            break;
        case 2:
            b += "KIV_3D_LINE\n";
            vec(x, y, z);
            vec(0.0, 0.6, 0.8);
            b += "0\n";
            break;
        default:
            b += "KIV_3D_POLYGON\n8\n";
            for (int k = 0; k < 8; ++k)
                vec(x + std::cos(k * 0.785398), y + std::sin(k * 0.785398), z);
            break;
        }
    }
    writeFile(path, b);
}

KivVector3dArray surfacePoints(int n, int columns)
{
    KivVector3dArray p;
    p.SetSize(n);
    for (int i = 0; i < n; ++i) {
        const int r = i / columns, c = i % columns;
        p[i] = KivVector3d(c * 0.05f, r * 0.05f, height(r, c));
    }
    return p;
}

const KivPointCloud& sourceCloud()
{
    static const KivPointCloud cloud(surfacePoints(kPoints, 4000), KivColorArray(), KivVector3dArray());
    return cloud;
}

const KivTriangleMesh& sourceMesh()
{
    static const KivTriangleMesh mesh = [] {
        Kiv3DIntArray t;
        t.SetSize(3 * kTriangles);
        int k = 0;
        for (int r = 0; r + 1 < kGrid; ++r) {
            for (int c = 0; c + 1 < kGrid; ++c) {
                const int a = r * kGrid + c, d = a + kGrid;
                for (const int i : {a, a + 1, d, a + 1, d + 1, d})
                    t[k++] = i;
            }
        }
        return KivTriangleMesh(surfacePoints(kGrid * kGrid, kGrid), std::move(t), KivColorArray(), KivColorArray(),
                               KivVector3dArray(), KivVector3dArray());
    }();
    return mesh;
}

const KivRangeImage& sourceRange()
{
    static const KivRangeImage image = [] {
        KivRangeImage r;
        r.Mat().create(kSide, kSide, CV_32F);
        for (int y = 0; y < kSide; ++y) {
            float* row = r.Mat().ptr<float>(y);
            for (int x = 0; x < kSide; ++x)
                row[x] = height(y, x);
        }
        r.SetType(0);
        r.SetInfo(0.001, 0.0, 0.05, 0.0, 0.05, 0.0);
        return r;
    }();
    return image;
}

enum class Kind { Cloud, Mesh, Range, Shapes };

struct Case {
    const char* label;
    const char* file;
    Kind kind;
    // Makes the file by hand; null for a file our own writer makes.
    void (*make)(const std::string& path);
    int compression;
};

const Case kCases[] = {
    {"ply cloud float 10M points", "cloud.ply", Kind::Cloud, plyCloudFile, 0},
    {"ply mesh 2M triangles", "mesh.ply", Kind::Mesh, plyMeshFile, 0},
    {"stl binary 2M triangles merged", "mesh.stl", Kind::Mesh, stlFile, 0},
    {"pcd binary 10M points", "binary.pcd", Kind::Cloud, pcdBinaryFile, 0},
    {"pcd ascii 10M points", "ascii.pcd", Kind::Cloud, pcdAsciiFile, 0},
    {"pcd binary_compressed 10M points", "lzf.pcd", Kind::Cloud, nullptr, 0},
    {"xyz text 10M points", "cloud.xyz", Kind::Cloud, nullptr, 0},
    // The front saves these compressed only.
    {"kpt mode 1 10M points", "cloud.kpt", Kind::Cloud, nullptr, 1},
    {"ktmt mode 1 2M triangles", "mesh.ktmt", Kind::Mesh, nullptr, 1},
    {"srt uncompressed 4096x4096", "range.srt", Kind::Range, nullptr, 0},
    {"range pcd 4096x4096", "range.pcd", Kind::Range, nullptr, 0},
    {"ply ascii cloud 10M points", "ascii.ply", Kind::Cloud, plyAsciiFile, 0},
    {"obj cloud 10M points", "cloud.obj", Kind::Cloud, objCloudFile, 0},
    {"off mesh 2M triangles", "mesh.off", Kind::Mesh, offFile, 0},
    {"csv range 4096x4096", "range.csv", Kind::Range, nullptr, 0},
    {"ksp 1M shape records", "shapes.ksp", Kind::Shapes, kspFile, 0},
    // Against tinyobjloader's own parse of the file as a second floor.
    {"obj mesh 2M triangles", "mesh.obj", Kind::Mesh, objMeshFile, 0},
};
constexpr int kCaseCount = int(sizeof kCases / sizeof kCases[0]);

long saveSource(const Case& c, const std::string& path)
{
    KivVar var(path.c_str());
    Kiv3DFileOperation op;
    switch (c.kind) {
    case Kind::Cloud:
        return op.Save(const_cast<KivPointCloud&>(sourceCloud()), var, false, false, c.compression);
    case Kind::Mesh:
        return op.Save(const_cast<KivTriangleMesh&>(sourceMesh()), var, false, false, c.compression);
    case Kind::Range:
        return op.Save(const_cast<KivRangeImage&>(sourceRange()), var, false, c.compression);
    case Kind::Shapes:
        break;
    }
    return -1;
}

std::string& pathOf(int k)
{
    static std::string paths[kCaseCount];
    return paths[k];
}

const std::string& fileOf(int k)
{
    std::string& path = pathOf(k);
    if (path.empty()) {
        path = scratchDir() + "/" + kCases[k].file;
        if (kCases[k].make != nullptr)
            kCases[k].make(path);
        else if (saveSource(kCases[k], path) != 0)
            std::fprintf(stderr, "could not make %s\n", path.c_str());
    }
    return path;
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
    while (done < size) {
        const ssize_t n = ::read(fd, into + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == size;
}

// The floor of a save: the bytes through a temporary file, fsync, rename and
// an fsync of the folder, as the safe writer does.
bool writeWhole(const std::string& path, const char* bytes, size_t size)
{
    const std::string temp = path + ".floor";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const bool ok = done == size && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0)
        return false;
    const int folder = ::open(scratchDir().c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(folder);
    ::close(folder);
    return true;
}

// Resident and peak resident set of this process in MB; writing 5 to
// clear_refs starts a new peak.
double statusMB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, n, key) == 0)
            return std::atof(line.c_str() + n) / 1024.0;
    }
    return 0.0;
}

void restartPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// What a loaded value holds, in MB.
double outputMB(const KivPointCloud& c)
{
    return 12.0 * c.Points().Length() / 1e6;
}

double outputMB(const KivTriangleMesh& m)
{
    return (12.0 * m.NumVertices() + 12.0 * m.NumTriangles()) / 1e6;
}

double outputMB(const KivRangeImage& r)
{
    return double(r.Mat().total() * r.Mat().elemSize()) / 1e6;
}

// Loads the case's file; the value's size in MB, or a negative number when
// the load fails or the value is not the whole source.
double load(const Case& c, KivVar& var)
{
    Kiv3DFileOperation op;
    switch (c.kind) {
    case Kind::Cloud: {
        KivPointCloud cloud;
        return op.Load(&cloud, var, false, false) == 0 && cloud.Points().Length() == kPoints ? outputMB(cloud) : -1;
    }
    case Kind::Mesh: {
        KivTriangleMesh mesh;
        return op.Load(&mesh, var, false, false) == 0 && mesh.NumTriangles() == kTriangles
                       && mesh.NumVertices() == kGrid * kGrid
                   ? outputMB(mesh)
                   : -1;
    }
    case Kind::Range: {
        KivRangeImage image;
        return op.Load(&image, var, false) == 0 && image.Width() == kSide && image.Height() == kSide
                   ? outputMB(image)
                   : -1;
    }
    case Kind::Shapes: {
        Kiv3DShapeArray shapes;
        return op.Load(&shapes, var) == 0 && shapes.Length() == kShapes
                   ? double(sizeof(Kiv3DShape)) * shapes.Length() / 1e6
                   : -1;
    }
    }
    return -1;
}

// tinyobjloader's own parse of an OBJ file, with the options the mesh
// reader passes it.
bool tinyobjParse(const std::string& path)
{
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    return tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), nullptr, true, false)
           && attrib.vertices.size() == 3 * size_t(kGrid) * kGrid;
}

// A second floor for the cases whose reader stands on a peer library.
struct Peer {
    const char* file;
    bool (*parse)(const std::string& path);
};

const Peer kPeers[] = {
    {"mesh.obj", tinyobjParse},
};

const Peer* peerOf(const Case& c)
{
    for (const Peer& p : kPeers) {
        if (std::strcmp(p.file, c.file) == 0)
            return &p;
    }
    return nullptr;
}

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(benchmark::State& state, const Case& c, size_t size, const std::vector<double>& ours,
            const std::vector<double>& floor, int threads, double peakMB, double outMB)
{
    const double mb = static_cast<double>(size) / 1e6;
    const double oursMedian = median(ours), floorMedian = median(floor);
    state.counters["MBps"] = mb / oursMedian;
    state.counters["floor_MBps"] = mb / floorMedian;
    state.counters["ratio"] = floorMedian / oursMedian;
    state.counters["threads"] = threads;
    state.counters["file_MB"] = mb;
    state.counters["rss_MB"] = peakMB;
    state.counters["rss_limit_MB"] = outMB + 0.1 * mb + 64.0;
    double loadAverage[3] = {};
    ::getloadavg(loadAverage, 3);
    state.counters["load1"] = loadAverage[0];
    state.SetLabel(c.label);
}

int threadsOf(const benchmark::State& state)
{
    return state.range(1) > 0 ? static_cast<int>(state.range(1)) : tbb::info::default_concurrency();
}

void BM_Read(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    const int threads = threadsOf(state);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    const size_t size = fileSize(path);
    std::vector<char> floorBuffer(size);
    KivVar var(path.c_str());
    // Warm the page cache and the buffer.
    readWhole(path, floorBuffer.data(), size);
    std::vector<double> ours, floor, second;
    const Peer* peer = peerOf(c);
    double peak = 0.0, out = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!readWhole(path, floorBuffer.data(), size))
            state.SkipWithError("read failed");
        floor.push_back(seconds(t0));
        if (peer != nullptr) {
            t0 = std::chrono::steady_clock::now();
            if (!peer->parse(path))
                state.SkipWithError("peer parse failed");
            second.push_back(seconds(t0));
        }
        const double base = statusMB("VmRSS:");
        restartPeak();
        t0 = std::chrono::steady_clock::now();
        out = load(c, var);
        const double t = seconds(t0);
        peak = std::max(peak, statusMB("VmHWM:") - base);
        if (out < 0)
            state.SkipWithError("load failed");
        ours.push_back(t);
        state.SetIterationTime(t);
    }
    report(state, c, size, ours, floor, threads, peak, out);
    if (!second.empty()) {
        state.counters["peer_MBps"] = static_cast<double>(size) / 1e6 / median(second);
        state.counters["peer_ratio"] = median(ours) / median(second);
    }
}

void BM_Write(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    const int threads = threadsOf(state);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
    // What our writer makes of the source is what the floor writes.
    const std::string path = scratchDir() + "/written-" + c.file;
    const std::string floorPath = scratchDir() + "/floor-" + c.file;
    if (saveSource(c, path) != 0) {
        state.SkipWithError("save failed");
        return;
    }
    const size_t size = fileSize(path);
    std::vector<char> bytes(size);
    readWhole(path, bytes.data(), size);
    std::vector<double> ours, floor;
    double peak = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!writeWhole(floorPath, bytes.data(), size))
            state.SkipWithError("floor write failed");
        floor.push_back(seconds(t0));
        const double base = statusMB("VmRSS:");
        restartPeak();
        t0 = std::chrono::steady_clock::now();
        if (saveSource(c, path) != 0)
            state.SkipWithError("save failed");
        const double t = seconds(t0);
        peak = std::max(peak, statusMB("VmHWM:") - base);
        ours.push_back(t);
        state.SetIterationTime(t);
    }
    // A save's output is its file.
    report(state, c, size, ours, floor, threads, peak, static_cast<double>(size) / 1e6);
    ::unlink(path.c_str());
    ::unlink(floorPath.c_str());
}

} // namespace

BENCHMARK(BM_Read)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kCaseCount - 1, 1), {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// Writers of the formats the front saves: ply cloud, stl, pcd (compressed),
// xyz, kpt, ktmt, srt, range pcd.
BENCHMARK(BM_Write)
    ->ArgsProduct({{0, 2, 5, 6, 7, 8, 9, 10}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int k = 0; k < kCaseCount; ++k) {
        if (!pathOf(k).empty())
            ::unlink(pathOf(k).c_str());
    }
    ::rmdir(scratchDir().c_str());
    return 0;
}
