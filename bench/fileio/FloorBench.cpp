// Readers and writers of the front against the machine's floor in the same
// run, page cache warm: a reader against one read() of the whole file into
// a prepared buffer, a writer against writing the same bytes from a prepared
// buffer the way every save goes (a temporary file, fsync, rename, fsync of
// the folder), so both sides pay the same disk flush. Each iteration runs
// both, so load on the machine hits them alike. Files of 10 M points, 2 M
// triangles and 4096 x 4096 samples are made in a scratch folder under
// TMPDIR (else /tmp) and removed at the end. With TMPDIR on a tmpfs such as
// /dev/shm the flush costs nothing and the writers' own work shows.
//
// Cases whose reader stands on a peer library (OBJ meshes on tinyobjloader)
// time the peer's own parse of the file too: peer_MBps, and peer_ratio, our
// time over the peer's (at most 1.1 is the aim).
//
// Arguments: case, thread count (0 = all). Counters: MB/s of file bytes
// (median), the floor's, their ratio, threads, the file's size, peak RSS
// above the resident set before the call, and the limit it is held to
// (output + 10 % of the file + 64 MB). A reader of a packed body has a
// second floor: the plain codec (liblzf, libzstd) decoding the same payload
// from memory into a prepared buffer, its independent chunks on the same
// threads (codec_MBps, codec_ratio). A single LZF stream (PCD, MRI) decodes
// on one thread on both sides. The prepared buffer's pages are mapped
// before the clock starts, while a reader fills fresh arrays and pays for
// the kernel clearing their pages. So a reader of a packed body has a
// third floor, the same plain decode into fresh memory got the way the
// readers get their arrays: a block mapped in each iteration and advised
// onto huge pages, decoded into and unmapped, timed with the mapping, its
// page faults and the unmapping (fresh_codec_MBps, fresh_codec_ratio). A
// plain new char[raw] would map small pages, each fault a trip to the host
// on a virtual machine, and make a floor no careful reader stands on.
// codec_ratio leaves the output's pages out, fresh_codec_ratio compares like
// with like. A writer of a packed body has the same second floor the other
// way: the plain codec packing the raw payload from memory into a prepared
// buffer, in the independent 1 MiB pieces its format allows, on the same
// threads.
#include "FloorBench.h"
#include "KivDataCompression.h"

#include <opencv2/core.hpp>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include <lzf.h>
#include <zstd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace floorbench {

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

namespace {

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

// The mesh with a colour per triangle, which OBJ writes as one material
// each in its companion file.
const KivTriangleMesh& sourceColoredMesh()
{
    static const KivTriangleMesh mesh = [] {
        const KivTriangleMesh& plain = sourceMesh();
        KivColorArray colors;
        colors.SetSize(1, kTriangles, 3);
        unsigned char* px = colors.Mat().ptr<unsigned char>();
        for (int i = 0; i < kTriangles; ++i) {
            px[3 * i] = static_cast<unsigned char>(i);
            px[3 * i + 1] = static_cast<unsigned char>(i >> 8);
            px[3 * i + 2] = static_cast<unsigned char>(i >> 16);
        }
        return KivTriangleMesh(plain.Vertices(), plain.Triangles(), KivColorArray(), std::move(colors),
                               KivVector3dArray(), KivVector3dArray());
    }();
    return mesh;
}

// Shape records: polygons of the surface's rows and 200 000 small shapes,
// about 2 M vertices in all.
const Kiv3DShapeArray& sourceShapes()
{
    static const Kiv3DShapeArray shapes = [] {
        Kiv3DShapeArray s;
        for (int k = 0; k < 20; ++k) {
            KivVector3dArray row;
            row.SetSize(100000);
            for (int i = 0; i < 100000; ++i)
                row[i] = KivVector3d(i * 0.05f, k * 0.05f, height(k, i));
            s.Add3DPolygon(row);
        }
        for (int i = 0; i < 100000; ++i) {
            s.Add3DPoint(KivVector3d(i * 0.05f, 1.5f, height(7, i)));
            s.Add3DCircle(KivVector3d(i * 0.05f, 2.5f, height(9, i)), KivVector3d(0.f, 0.f, 1.f), 0.25f + i * 1e-6f);
        }
        return s;
    }();
    return shapes;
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

// The surface with noise in the low three bytes of every sample, saved in
// mode 0: LZF shrinks none of its chunks, so all of them are stored.
void noisySrtFile(const std::string& path)
{
    KivRangeImage r = sourceRange();
    r.Mat() = r.Mat().clone();
    uint32_t state = 12345;
    for (int y = 0; y < kSide; ++y) {
        auto* row = r.Mat().ptr<uint32_t>(y);
        for (int x = 0; x < kSide; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = (row[x] & 0xFF000000u) | (state >> 8);
        }
    }
    KivVar var(path.c_str());
    Kiv3DFileOperation op;
    op.Save(r, var, false, 0);
}

template <typename T>
T wordAt(const std::vector<char>& b, size_t at)
{
    T v{};
    if (at + sizeof v <= b.size())
        std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// The byte behind the line that starts with key.
size_t behindLine(const std::vector<char>& b, const std::string& key)
{
    const std::string text(b.data(), std::min<size_t>(b.size(), 4096));
    const size_t at = text.find("\n" + key);
    return at == std::string::npos ? std::string::npos : text.find('\n', at + 1) + 1;
}

// PCD: packed and raw sizes, then one LZF stream.
Payload pcdPayload(const std::vector<char>& b)
{
    const size_t at = behindLine(b, "DATA");
    return {at + 8, wordAt<uint32_t>(b, at), wordAt<uint32_t>(b, at + 4), true, 0};
}

// KPT and KTMT: the mode ends the DATA line; the packed and raw sizes are
// the last two of words words.
Payload planarPayload(const std::vector<char>& b, int words)
{
    const size_t at = behindLine(b, "DATA");
    const size_t sizes = at + 4 * size_t(words - 2);
    return {at + 4 * size_t(words), wordAt<uint32_t>(b, sizes), wordAt<uint32_t>(b, sizes + 4), false,
            b[at - 2] - '0'};
}

Payload kptPayload(const std::vector<char>& b)
{
    return planarPayload(b, 3);
}

Payload ktmtPayload(const std::vector<char>& b)
{
    return planarPayload(b, 4);
}

// SRT version 5: depth, width, height, ..., mode at 104, packed size at 108.
Payload srtPayload(const std::vector<char>& b)
{
    const int depth = wordAt<int32_t>(b, 4);
    const size_t samples = size_t(wordAt<int32_t>(b, 8)) * size_t(wordAt<int32_t>(b, 12));
    return {112, wordAt<uint32_t>(b, 108), samples * size_t(CV_ELEM_SIZE1(depth)), false, wordAt<int32_t>(b, 104)};
}

// MRI: columns, rows, packed size at 156, one LZF stream of doubles.
Payload mriPayload(const std::vector<char>& b)
{
    const size_t samples = size_t(wordAt<int32_t>(b, 4)) * size_t(wordAt<int32_t>(b, 8));
    return {160, size_t(wordAt<int32_t>(b, 156)), samples * 8, true, 0};
}

} // namespace

const Case kCases[] = {
    {"ply cloud float 10M points", "cloud.ply", Kind::Cloud, plyCloudFile, 0},
    {"ply mesh 2M triangles", "mesh.ply", Kind::Mesh, plyMeshFile, 0},
    {"stl binary 2M triangles merged", "mesh.stl", Kind::Mesh, stlFile, 0},
    {"pcd binary 10M points", "binary.pcd", Kind::Cloud, pcdBinaryFile, 0},
    {"pcd ascii 10M points", "ascii.pcd", Kind::Cloud, pcdAsciiFile, 0},
    {"pcd binary_compressed 10M points", "lzf.pcd", Kind::Cloud, nullptr, 0, pcdPayload},
    {"xyz text 10M points", "cloud.xyz", Kind::Cloud, nullptr, 0},
    // The front saves these compressed only.
    {"kpt mode 1 10M points", "cloud.kpt", Kind::Cloud, nullptr, 1, kptPayload},
    {"ktmt mode 1 2M triangles", "mesh.ktmt", Kind::Mesh, nullptr, 1, ktmtPayload},
    // Mode 0 (LZF chunks): stored chunks where LZF does not shrink them.
    {"srt uncompressed 4096x4096", "range.srt", Kind::Range, nullptr, 0, srtPayload},
    {"range pcd 4096x4096", "range.pcd", Kind::Range, nullptr, 0, pcdPayload},
    // The front saves KPT and KTMT in modes 1 and 2; mode 0 files are
    // repacked from them.
    {"kpt mode 0 10M points", "cloud0.kpt", Kind::Cloud, nullptr, 1, kptPayload, 0},
    {"ktmt mode 0 2M triangles", "mesh0.ktmt", Kind::Mesh, nullptr, 1, ktmtPayload, 0},
    {"srt mode 1 4096x4096", "range1.srt", Kind::Range, nullptr, 1, srtPayload},
    {"mri 4096x4096", "range.mri", Kind::Range, nullptr, 0, mriPayload},
    {"kpt mode 2 10M points", "cloud2.kpt", Kind::Cloud, nullptr, 2, kptPayload},
    {"ktmt mode 2 2M triangles", "mesh2.ktmt", Kind::Mesh, nullptr, 2, ktmtPayload},
    {"obj cloud 10M points", "cloud.obj", Kind::Cloud, objCloudFile, 0},
    {"ply mesh ascii 2M triangles", "mesh-ascii.ply", Kind::Mesh, nullptr, 0},
    {"off mesh 2M triangles", "mesh.off", Kind::Mesh, offFile, 0},
    // Against tinyobjloader's own parse of the file as a second floor.
    {"obj mesh 2M triangles", "mesh.obj", Kind::Mesh, objMeshFile, 0},
    {"obj+mtl mesh 2M coloured triangles", "colored.obj", Kind::ColoredMesh, nullptr, 0},
    {"csv 4096x4096", "range.csv", Kind::Range, nullptr, 0},
    {"ecd 4096x4096", "range.ecd", Kind::Range, nullptr, 0, nullptr, -1, true},
    {"tiff 4096x4096", "range.tif", Kind::Range, nullptr, 0},
    {"ksp 1M shape records", "shapes.ksp", Kind::Shapes, kspFile, 0},
    {"ply ascii cloud 10M points", "ascii.ply", Kind::Cloud, plyAsciiFile, 0},
    {"srt mode 0 noisy 4096x4096", "noisy.srt", Kind::Range, noisySrtFile, 0, srtPayload},
};
const int kCaseCount = int(sizeof kCases / sizeof kCases[0]);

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
    case Kind::ColoredMesh:
        return op.Save(const_cast<KivTriangleMesh&>(sourceColoredMesh()), var, false, true, c.compression);
    case Kind::Shapes:
        return op.Save(const_cast<Kiv3DShapeArray&>(sourceShapes()), var);
    }
    return -1;
}

std::string& pathOf(int k)
{
    static std::string paths[kCaseCount];
    return paths[k];
}

namespace {

std::vector<char> wholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Rewrites a KPT or KTMT file's packed body in another lossless mode.
bool repack(const Case& c, const std::string& path)
{
    const std::vector<char> b = wholeFile(path);
    const Payload p = c.payload(b);
    if (p.offset + p.packed > b.size())
        return false;
    KivDataCompression codec;
    std::vector<char> raw(p.raw), packed(KivDataCompression::CompressCapacity(p.raw));
    size_t n = 0;
    if (codec.LosslessDecompress(b.data() + p.offset, p.packed, p.raw, p.mode, raw.data()) != 0
        || codec.LosslessCompress(raw.data(), raw.size(), c.repackMode, packed.data(), &n) != 0)
        return false;
    std::string out(b.data(), p.offset);
    const size_t data = out.find("DATA binary_compressed_");
    out[out.find('\n', data) - 1] = char('0' + c.repackMode);
    const uint32_t size = static_cast<uint32_t>(n);
    std::memcpy(&out[p.offset - 8], &size, 4);
    out.append(packed.data(), n);
    writeFile(path, out);
    return true;
}

} // namespace

const std::string& fileOf(int k)
{
    std::string& path = pathOf(k);
    if (path.empty()) {
        path = scratchDir() + "/" + kCases[k].file;
        if (kCases[k].make != nullptr)
            kCases[k].make(path);
        else if (saveSource(kCases[k], path) != 0 || (kCases[k].repackMode >= 0 && !repack(kCases[k], path)))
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

// The plain codec on a payload in memory, into a prepared buffer; false when
// it does not decode to the raw size.
bool codecDecode(const char* in, const Payload& p, char* out)
{
    const auto* src = reinterpret_cast<const unsigned char*>(in);
    if (p.lzfStream)
        return lzf_decompress(src, unsigned(p.packed), out, unsigned(p.raw)) == p.raw;
    auto plain = [](const unsigned char* block, size_t n, char* to, size_t raw, ZSTD_DCtx* zstd) {
        switch (block[0]) {
        case 0:
            std::memcpy(to, block + 1, n - 1);
            return n - 1 == raw;
        case 1:
            return lzf_decompress(block + 1, unsigned(n - 1), to, unsigned(raw)) == raw;
        case 2:
            return ZSTD_decompressDCtx(zstd, to, raw, block + 1, n - 1) == raw;
        default:
            return false;
        }
    };
    static tbb::enumerable_thread_specific<std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)>> contexts(
        [] { return std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)>(ZSTD_createDCtx(), ZSTD_freeDCtx); });
    if (src[0] != 3)
        return plain(src, p.packed, out, p.raw, contexts.local().get());
    // Mark 3: chunk size, chunk count, each chunk's packed length, the chunks.
    uint32_t chunk = 0, count = 0;
    std::memcpy(&chunk, src + 1, 4);
    std::memcpy(&count, src + 5, 4);
    std::vector<size_t> at(count + 1, 9 + 4 * size_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t len = 0;
        std::memcpy(&len, src + 9 + 4 * i, 4);
        at[i + 1] = at[i] + len;
    }
    std::atomic<bool> ok{true};
    tbb::parallel_for(uint32_t(0), count, [&](uint32_t i) {
        const size_t begin = size_t(i) * chunk;
        if (!plain(src + at[i], at[i + 1] - at[i], out + begin, std::min<size_t>(chunk, p.raw - begin),
                   contexts.local().get()))
            ok = false;
    });
    return ok;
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
            const std::vector<double>& floor, int threads, double peakMB, double outMB,
            const std::vector<double>& codec, const std::vector<double>& freshCodec)
{
    const double mb = static_cast<double>(size) / 1e6;
    const double oursMedian = median(ours), floorMedian = median(floor);
    if (!codec.empty()) {
        state.counters["codec_MBps"] = mb / median(codec);
        state.counters["codec_ratio"] = median(codec) / oursMedian;
    }
    if (!freshCodec.empty()) {
        state.counters["fresh_codec_MBps"] = mb / median(freshCodec);
        state.counters["fresh_codec_ratio"] = median(freshCodec) / oursMedian;
    }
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

} // namespace floorbench

using namespace floorbench;

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int k = 0; k < kCaseCount; ++k) {
        const std::string& path = pathOf(k);
        if (path.empty())
            continue;
        ::unlink(path.c_str());
        if (kCases[k].kind == Kind::ColoredMesh)
            ::unlink((path.substr(0, path.size() - 3) + "mtl").c_str());
    }
    ::rmdir(scratchDir().c_str());
    return 0;
}
