// Write and read speed of the 3D formats on 10 million points and a
// 2-million-triangle mesh, from the page cache, in MB/s of file bytes.
// Peers in the same run: memcpy and raw lzf_decompress of the same bytes.
// Point TIFFs of range images as the reader finds their grid: clean, with
// another program's float noise, and with that noise, odd points and holes
// written as tiny values, which it looks at twice; scans measured in a band
// of five rows or in one row only, the rest holes; uncompressed, and
// compressed as other programs write them (Deflate and LZW in libtiff's
// strips, Deflate in one strip). Each load reports the
// peak memory it adds to the process.
#include "Kiv3DFileOperation.h"
#include "KptFormat.h"
#include "ProcessMemory.h"
#include "TiffStrips.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tiffio.h>
#include <lzf.h>
#include <zstd.h>

#include <sys/resource.h>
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
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace KIVNS;

namespace {

constexpr int kPoints = 10'000'000;
constexpr int kVertices = 1'000'000;
constexpr int kTriangles = 2'000'000;

std::string scratchDir()
{
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kivbench-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr)
            std::abort();
        return pattern;
    }();
    return dir;
}

// A scanned surface: smooth heights, normals and colours, as a camera gives them.
const KivPointCloud& cloud(bool full)
{
    static std::unique_ptr<KivPointCloud> plain, rich;
    std::unique_ptr<KivPointCloud>& slot = full ? rich : plain;
    if (!slot) {
        KivVector3dArray p, n;
        p.SetSize(kPoints);
        KivColorArray c;
        if (full) {
            n.SetSize(kPoints);
            c.SetSize(1, kPoints, 3);
        }
        unsigned char* px = full ? c.Mat().ptr<unsigned char>() : nullptr;
        for (int i = 0; i < kPoints; ++i) {
            const int r = i / 4000, col = i % 4000;
            const float x = col * 0.05f, y = r * 0.05f;
            const float z = 12.5f + 0.8f * std::sin(x * 0.01f) * std::cos(y * 0.013f) + (i % 7) * 1e-3f;
            p[i] = KivVector3d(x, y, z);
            if (full) {
                n[i] = KivVector3d(0.01f * std::cos(x), 0.02f * std::sin(y), 0.9997f);
                px[3 * size_t(i)] = static_cast<unsigned char>(z * 10);
                px[3 * size_t(i) + 1] = static_cast<unsigned char>(r);
                px[3 * size_t(i) + 2] = static_cast<unsigned char>(col);
            }
        }
        slot = std::make_unique<KivPointCloud>(p, c, n);
    }
    return *slot;
}

const KivTriangleMesh& mesh()
{
    static std::unique_ptr<KivTriangleMesh> m;
    if (!m) {
        const KivPointCloud& src = cloud(false);
        KivVector3dArray v;
        v.SetSize(kVertices);
        for (int i = 0; i < kVertices; ++i)
            v[i] = src.Points()[i];
        Kiv3DIntArray t;
        t.SetSize(3 * kTriangles);
        const int w = 4000;
        for (int k = 0; k < kTriangles; ++k) {
            const int q = k / 2, r = q / (w - 1), c = q % (w - 1);
            const int a = (r * w + c) % kVertices, b = (a + 1) % kVertices, d = (a + w) % kVertices;
            t[3 * k] = a;
            t[3 * k + 1] = (k & 1) ? d : b;
            t[3 * k + 2] = (k & 1) ? (d + 1) % kVertices : d;
        }
        m = std::make_unique<KivTriangleMesh>(v, t, KivColorArray(), KivColorArray(), KivVector3dArray(),
                                              KivVector3dArray());
    }
    return *m;
}

long fileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void reportMemory(benchmark::State& state)
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    state.counters["peak_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

void reportBytes(benchmark::State& state, long bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    reportMemory(state);
}

struct CloudCase {
    const char* suffix;
    int compression;
    bool full;
};

std::string cloudPath(const CloudCase& c)
{
    return scratchDir() + "/cloud_" + (c.full ? "full" : "xyz") + "_" + std::to_string(c.compression) + "."
         + c.suffix;
}

long saveCloud(const CloudCase& c)
{
    const std::string path = cloudPath(c);
    if (c.compression == 0 && std::string(c.suffix) == "kpt") {
        // Mode 0 reaches the writer only from inside the library.
        kiv3dio::FileOperationImpl work;
        const KivPointCloud& src = cloud(c.full);
        const kiv3dio::CloudSource source{src.Points(), src.Normals(), src.Colors()};
        std::wstring wide(path.begin(), path.end());
        return kiv3dio::writeKptCloud(work, source, wide, c.full, c.full, 0);
    }
    KivVar var(path.c_str());
    return Kiv3DFileOperation().Save(const_cast<KivPointCloud&>(cloud(c.full)), var, c.full, c.full,
                                     c.compression);
}

const CloudCase kCases[] = {
    {"pcd", 0, false}, {"pcd", 0, true}, {"kpt", 0, false}, {"kpt", 0, true}, {"kpt", 1, false},
    {"kpt", 1, true},  {"kpt", 2, false}, {"kpt", 2, true}, {"xyz", 0, false}, {"xyz", 0, true},
};

void BM_CloudWrite(benchmark::State& state)
{
    const CloudCase& c = kCases[state.range(0)];
    state.SetLabel(std::string(c.suffix) + (c.full ? " xyz+rgb+normal" : " xyz") + " mode "
                   + std::to_string(c.compression));
    cloud(c.full);
    for (auto _ : state) {
        if (saveCloud(c) != 0)
            state.SkipWithError("save failed");
    }
    reportBytes(state, fileSize(cloudPath(c)));
}

void BM_CloudRead(benchmark::State& state)
{
    const CloudCase& c = kCases[state.range(0)];
    state.SetLabel(std::string(c.suffix) + (c.full ? " xyz+rgb+normal" : " xyz") + " mode "
                   + std::to_string(c.compression));
    if (saveCloud(c) != 0) {
        state.SkipWithError("save failed");
        return;
    }
    const std::string path = cloudPath(c);
    (void)readAll(path);  // into the page cache
    KivVar var(path.c_str());
    for (auto _ : state) {
        KivPointCloud back;
        if (Kiv3DFileOperation().Load(&back, var, c.full, c.full) != 0 || back.Length() != kPoints)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(back);
        // Handing the arrays back to the system is the caller's part.
        state.PauseTiming();
        back = KivPointCloud();
        state.ResumeTiming();
    }
    reportBytes(state, fileSize(path));
}

// The peers: the same file bytes copied, and the PCD payload decompressed by liblzf alone.
void BM_PeerMemcpy(benchmark::State& state)
{
    const CloudCase c{"pcd", 0, state.range(0) != 0};
    saveCloud(c);
    const std::string bytes = readAll(cloudPath(c));
    std::vector<char> out(bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetLabel(c.full ? "pcd xyz+rgb+normal bytes" : "pcd xyz bytes");
    reportBytes(state, static_cast<long>(bytes.size()));
}

// A PCD file written here: its bytes, where its LZF stream starts and the
// stream's packed and raw lengths.
struct PcdBody {
    std::string bytes;
    size_t at = 0;
    uint32_t packed = 0;
    uint32_t raw = 0;

    explicit PcdBody(bool full)
    {
        const CloudCase c{"pcd", 0, full};
        saveCloud(c);
        bytes = readAll(cloudPath(c));
        const char data[] = "DATA binary_compressed\n";
        at = bytes.find(data) + std::strlen(data) + 8;
        std::memcpy(&packed, bytes.data() + at - 8, 4);
        std::memcpy(&raw, bytes.data() + at - 4, 4);
    }
    // The raw payload.
    std::vector<char> plain() const
    {
        std::vector<char> out(raw);
        lzf_decompress(bytes.data() + at, packed, out.data(), raw);
        return out;
    }
};

void BM_PeerLzfDecompress(benchmark::State& state)
{
    const bool full = state.range(0) != 0;
    const PcdBody pcd(full);
    std::vector<char> out(pcd.raw);
    for (auto _ : state) {
        if (lzf_decompress(pcd.bytes.data() + pcd.at, pcd.packed, out.data(), pcd.raw) != pcd.raw)
            state.SkipWithError("lzf failed");
        benchmark::ClobberMemory();
    }
    state.SetLabel(full ? "pcd xyz+rgb+normal payload" : "pcd xyz payload");
    reportBytes(state, static_cast<long>(pcd.bytes.size()));
}

void BM_PeerLzfCompress(benchmark::State& state)
{
    const bool full = state.range(0) != 0;
    const PcdBody pcd(full);
    const uint32_t raw = pcd.raw;
    const std::vector<char> plain = pcd.plain();
    std::vector<char> out(raw / 2 * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(lzf_compress(plain.data(), raw, out.data(), unsigned(out.size())));
        benchmark::ClobberMemory();
    }
    state.SetLabel(full ? "pcd xyz+rgb+normal payload" : "pcd xyz payload");
    reportBytes(state, static_cast<long>(pcd.bytes.size()));
}

// The codec of lossless modes 1 and 2 alone: one zstd frame of a cloud's
// raw payload, decoded on one thread.
void BM_PeerZstdDecompress(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const bool full = state.range(1) != 0;
    const PcdBody pcd(full);
    const uint32_t raw = pcd.raw;
    const std::vector<char> plain = pcd.plain();
    std::vector<char> frame(ZSTD_compressBound(raw)), out(raw);
    const size_t n = ZSTD_compress(frame.data(), frame.size(), plain.data(), raw, level);
    for (auto _ : state) {
        if (ZSTD_decompress(out.data(), raw, frame.data(), n) != raw)
            state.SkipWithError("zstd failed");
        benchmark::ClobberMemory();
    }
    state.SetLabel("zstd level " + std::to_string(level) + (full ? " of the xyz+rgb+normal payload" : " of the xyz payload"));
    reportBytes(state, static_cast<long>(n));
}

void BM_MeshWrite(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const std::string path = scratchDir() + "/mesh_" + std::to_string(mode) + ".ktmt";
    KivVar var(path.c_str());
    mesh();
    for (auto _ : state) {
        if (Kiv3DFileOperation().Save(const_cast<KivTriangleMesh&>(mesh()), var, false, false, mode) != 0)
            state.SkipWithError("save failed");
    }
    state.SetLabel("ktmt 2M triangles mode " + std::to_string(mode));
    reportBytes(state, fileSize(path));
}

void BM_MeshRead(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const std::string path = scratchDir() + "/mesh_" + std::to_string(mode) + ".ktmt";
    KivVar var(path.c_str());
    if (Kiv3DFileOperation().Save(const_cast<KivTriangleMesh&>(mesh()), var, false, false, mode) != 0) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        KivTriangleMesh back;
        if (Kiv3DFileOperation().Load(&back, var, false, false) != 0 || back.NumTriangles() != kTriangles)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(back);
        state.PauseTiming();
        back = KivTriangleMesh();
        state.ResumeTiming();
    }
    state.SetLabel("ktmt 2M triangles mode " + std::to_string(mode));
    reportBytes(state, fileSize(path));
}

// What a point TIFF holds besides the grid's exact points.
enum class Noise {
    None,
    // x and y off their places by up to 1e-3 of a cell, as another
    // program's arithmetic leaves them.
    Float,
    // That, 1 % of the points anywhere and 10 % holes written as tiny
    // values.
    OddAndHoles,
    // x and y off their places by up to 0.3 of a cell.
    Coarse,
    // That in five rows of the middle, the other points holes (0, 0, -0).
    BandZeroHoles,
    // That in five rows of the middle, the other points holes written as
    // tiny values.
    BandTinyHoles,
    // That in five columns of the middle, the other points tiny holes.
    ColumnBandTinyHoles,
    // That in one row of the middle, the other points holes (0, 0, -0).
    OneRow,
    // x and y off their places by up to 0.3 of a cell in 0.1 % of the
    // points, picked at random, or in two or five rows of the middle; the
    // other points holes written as (0, 0, 0), (0, 0, -0), NaN or tiny
    // values, picked per point.
    SparseMixedHoles,
    TwoRowsMixedHoles,
    FiveRowsMixedHoles,
    // The origin outside the image: every point measured, on the grid; or
    // a share of the points measured, picked at random, x and y off their
    // places by up to a given part of a cell, the other points holes of
    // every kind picked per point, tiny values any below 1e-6.
    CleanAway,
    MixedHolesAway,
    // The origin far outside the image (8192 columns and 9000 rows before
    // it): every point measured, on the grid; or a share of the points
    // measured, picked at random, x and y off their places by up to a
    // hundredth of a cell, each other point a hole of a kind picked from
    // those holeKinds gives (HoleKind bits).
    CleanFar,
    HolesFar,
};

// The holes programs write, one bit each: (0, 0, 0), (0, 0, -0), the
// point's own x and y with a z of NaN, (NaN, NaN, NaN), and tiny values
// from 1e-9 to 1e-7 of either sign, some of them 0.
enum HoleKind { ZeroHole = 1, NegativeZeroHole = 2, NanHeightHole = 4, NanHole = 8, TinyHole = 16, EveryHole = 31 };

// How the strips of a point TIFF are stored: as they are, one row a strip;
// or compressed in the strips libtiff picks (about 8 KB each), or in one;
// or as they are in strips of eight rows.
enum class Packing { Raw, Deflate, Lzw, DeflateOneStrip, RawEightRows };

struct PointTiff {
    int cols;
    int rows;
    Noise noise;
    Packing packing;
    // MixedHolesAway: the share of the points measured, and how far off
    // their places they lie, in cells.
    double measured = 0.0;
    double cells = 0.0;
    // HolesFar: the kinds of its holes.
    int holeKinds = 0;
};

const PointTiff kPointTiffs[] = {
    {640, 480, Noise::None, Packing::Raw},
    {640, 480, Noise::Float, Packing::Raw},
    {640, 480, Noise::OddAndHoles, Packing::Raw},
    {640, 480, Noise::None, Packing::Deflate},
    {640, 480, Noise::OddAndHoles, Packing::Deflate},
    {4096, 3000, Noise::None, Packing::Raw},
    {4096, 3000, Noise::Float, Packing::Raw},
    {4096, 3000, Noise::OddAndHoles, Packing::Raw},
    {4096, 3000, Noise::None, Packing::Deflate},
    {4096, 3000, Noise::OddAndHoles, Packing::Deflate},
    {8192, 8192, Noise::None, Packing::Raw},
    {8192, 8192, Noise::Float, Packing::Raw},
    {4096, 3000, Noise::Float, Packing::Deflate},
    {4096, 3000, Noise::Coarse, Packing::Raw},
    {4096, 3000, Noise::Coarse, Packing::Deflate},
    {4096, 3000, Noise::BandZeroHoles, Packing::Raw},
    {4096, 3000, Noise::BandTinyHoles, Packing::Raw},
    {4096, 3000, Noise::ColumnBandTinyHoles, Packing::Raw},
    {4096, 3000, Noise::OneRow, Packing::Raw},
    {4096, 3000, Noise::BandTinyHoles, Packing::Deflate},
    {4096, 3000, Noise::OneRow, Packing::Deflate},
    {4096, 3000, Noise::None, Packing::Lzw},
    {4096, 3000, Noise::Coarse, Packing::Lzw},
    {4096, 3000, Noise::None, Packing::DeflateOneStrip},
    {4096, 3000, Noise::Coarse, Packing::DeflateOneStrip},
    {4096, 3000, Noise::SparseMixedHoles, Packing::Raw},
    {4096, 3000, Noise::TwoRowsMixedHoles, Packing::Raw},
    {4096, 3000, Noise::FiveRowsMixedHoles, Packing::Raw},
    {4096, 3000, Noise::SparseMixedHoles, Packing::Deflate},
    {4096, 3000, Noise::FiveRowsMixedHoles, Packing::Deflate},
    {4096, 3000, Noise::CleanAway, Packing::Raw},
    {4096, 3000, Noise::CleanAway, Packing::RawEightRows},
    {4096, 3000, Noise::CleanAway, Packing::Deflate},
    {4096, 3000, Noise::MixedHolesAway, Packing::Raw, 0.001, 0.0},
    {4096, 3000, Noise::MixedHolesAway, Packing::Raw, 0.001, 0.01},
    {4096, 3000, Noise::MixedHolesAway, Packing::Raw, 0.001, 0.3},
    {4096, 3000, Noise::MixedHolesAway, Packing::Raw, 0.01, 0.01},
    {4096, 3000, Noise::MixedHolesAway, Packing::Raw, 0.01, 0.3},
    {4096, 3000, Noise::MixedHolesAway, Packing::Raw, 0.5, 0.01},
    {4096, 3000, Noise::MixedHolesAway, Packing::Raw, 0.5, 0.3},
    {4096, 3000, Noise::MixedHolesAway, Packing::RawEightRows, 0.001, 0.01},
    {4096, 3000, Noise::MixedHolesAway, Packing::Deflate, 0.001, 0.01},
    {4096, 3000, Noise::MixedHolesAway, Packing::Deflate, 0.001, 0.3},
    {4096, 3000, Noise::MixedHolesAway, Packing::Deflate, 0.01, 0.01},
    {4096, 3000, Noise::MixedHolesAway, Packing::Deflate, 0.01, 0.3},
    {4096, 3000, Noise::MixedHolesAway, Packing::Deflate, 0.5, 0.01},
    {4096, 3000, Noise::MixedHolesAway, Packing::Deflate, 0.5, 0.3},
};
constexpr int kPointTiffCount = int(sizeof kPointTiffs / sizeof kPointTiffs[0]);

// Files whose holes are written by kind, each kind alone and all mixed
// point by point, the origin far outside the image, uncompressed in strips
// of eight rows and Deflate in one row a strip; each loaded against the
// clean file of the same origin and packing.
const std::vector<PointTiff> kFarTiffs = [] {
    std::vector<PointTiff> all;
    for (Packing packing : {Packing::RawEightRows, Packing::Deflate})
        for (double measured : {0.001, 0.01, 0.5})
            for (int kinds : {int(EveryHole), int(ZeroHole), int(NegativeZeroHole), int(NanHeightHole), int(NanHole),
                              int(TinyHole)})
                all.push_back({4096, 3000, Noise::HolesFar, packing, measured, 0.01, kinds});
    return all;
}();

std::string pointTiffName(const PointTiff& t)
{
    static const char* const noise[] = {"clean", "noisy", "odd+holes", "noisy0.3", "5rows+zero-holes",
                                        "5rows+tiny-holes", "5cols+tiny-holes", "1row+zero-holes",
                                        "0.1%+mixed-holes", "2rows+mixed-holes", "5rows+mixed-holes",
                                        "clean-away", "mixed-holes-away", "clean-far", "holes-far"};
    static const char* const packing[] = {"", " deflate", " lzw", " deflate-1-strip", " 8-row-strips"};
    std::string share;
    if (t.noise == Noise::MixedHolesAway) {
        char text[64];
        std::snprintf(text, sizeof text, " %g%%-measured-off%g", 100.0 * t.measured, t.cells);
        share = text;
    }
    if (t.noise == Noise::HolesFar) {
        static const char* const kinds[] = {"zero", "-zero", "nan-z", "nan", "tiny"};
        std::string held;
        for (int k = 0; k < 5; ++k) {
            if (t.holeKinds & (1 << k))
                held += std::string(held.empty() ? "" : ",") + kinds[k];
        }
        char text[64];
        std::snprintf(text, sizeof text, " %g%%-measured ", 100.0 * t.measured);
        share = text + (t.holeKinds == EveryHole ? std::string("mixed") : held);
    }
    return std::to_string(t.cols) + "x" + std::to_string(t.rows) + " " + noise[int(t.noise)] + share +
           packing[int(t.packing)];
}

// Points as a compressed TIFF, as other programs write them through
// libtiff; false when it cannot be written.
bool writePackedTiff(const std::string& path, const std::vector<float>& points, int cols, int rows, Packing packing)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(cols));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(rows));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(32));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_IEEEFP));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(packing == Packing::Lzw           ? COMPRESSION_LZW
                                                  : packing == Packing::RawEightRows ? COMPRESSION_NONE
                                                                                     : COMPRESSION_ADOBE_DEFLATE));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, packing == Packing::DeflateOneStrip ? uint32_t(rows)
                                          : packing == Packing::RawEightRows  ? 8u
                                                                              : TIFFDefaultStripSize(t, 0));
    bool ok = true;
    for (int r = 0; r < rows && ok; ++r)
        ok = TIFFWriteScanline(t, const_cast<float*>(points.data() + size_t(r) * size_t(cols) * 3), uint32_t(r), 0) == 1;
    TIFFClose(t);
    return ok;
}

// A camera's grid of x, y, z points (X 0.05, Y 0.1 around the middle) as
// a TIFF, one row a strip uncompressed; made once, when make says so.
std::string pointTiff(const PointTiff& t, bool make = true)
{
    std::string name = pointTiffName(t);
    for (char& ch : name)
        ch = ch == ' ' || ch == '+' ? '_' : ch;
    const std::string path = scratchDir() + "/points_" + name + ".tif";
    if (!make || fileSize(path) > 0)
        return path;
    std::vector<float> points(size_t(t.cols) * size_t(t.rows) * 3);
    uint32_t seed = 68;
    const auto uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / double(1 << 23) - 1.0;
    };
    // Holes as tiny values, picked per point.
    const float tinyX[] = {1e-7f, -1e-7f, 3e-9f, 0.0f};
    const float tinyY[] = {1e-7f, -2e-8f, 0.0f};
    const float tinyZ[] = {1e-8f, -1e-9f, 0.0f, -0.0f};
    const auto pick = [&](int n) { return static_cast<int>((uniform() + 1.0) * 0.5 * n) % n; };
    const bool mixedHoles = t.noise == Noise::SparseMixedHoles || t.noise == Noise::TwoRowsMixedHoles
                            || t.noise == Noise::FiveRowsMixedHoles;
    const bool band = t.noise == Noise::BandZeroHoles || t.noise == Noise::BandTinyHoles
                      || t.noise == Noise::ColumnBandTinyHoles || t.noise == Noise::OneRow
                      || t.noise == Noise::TwoRowsMixedHoles || t.noise == Noise::FiveRowsMixedHoles;
    const bool tinyHoles = t.noise == Noise::BandTinyHoles || t.noise == Noise::ColumnBandTinyHoles;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A hole of each kind a program writes: tiny values, (0, 0, 0),
    // (0, 0, -0) or NaN.
    const auto hole = [&](float* at, int kind) {
        if (kind == 0) {
            at[0] = tinyX[pick(4)];
            at[1] = tinyY[pick(3)];
            at[2] = tinyZ[pick(4)];
        } else {
            at[0] = at[1] = kind == 3 ? nan : 0.0f;
            at[2] = kind == 1 ? 0.0f : kind == 2 ? -0.0f : nan;
        }
    };
    const bool far = t.noise == Noise::CleanFar || t.noise == Noise::HolesFar;
    std::vector<int> kinds;
    for (int k = 0; k < 5; ++k) {
        if (t.holeKinds & (1 << k))
            kinds.push_back(k);
    }
    // 1e-9 to 1e-7 of either sign, or 0.
    const auto tinyValue = [&] {
        if (pick(4) == 0)
            return 0.0f;
        return static_cast<float>((uniform() < 0.0 ? -1.0 : 1.0) * std::pow(10.0, -8.0 + uniform()));
    };
    const bool away = t.noise == Noise::CleanAway || t.noise == Noise::MixedHolesAway;
    const double cells = t.noise == Noise::Float                                  ? 1e-3
                         : t.noise == Noise::OddAndHoles                          ? 1e-3
                         : t.noise == Noise::MixedHolesAway                       ? t.cells
                         : t.noise == Noise::HolesFar                             ? 0.01
                                                                                  : 0.3;
    // The origin's column and row: the middle, or outside the image.
    const int originCol = far ? -8192 : away ? -500 : t.cols / 2, originRow = far ? -9000 : away ? -300 : t.rows / 2;
    float* p = points.data();
    for (int r = 0; r < t.rows; ++r)
        for (int c = 0; c < t.cols; ++c, p += 3) {
            const bool noisy = t.noise != Noise::None && t.noise != Noise::CleanAway && t.noise != Noise::CleanFar;
            p[0] = static_cast<float>((c - originCol) * 0.05 + (noisy ? cells * 0.05 * uniform() : 0.0));
            p[1] = static_cast<float>((r - originRow) * 0.1 + (noisy ? cells * 0.1 * uniform() : 0.0));
            p[2] = static_cast<float>(12.5 + 0.8 * std::sin(c * 0.01) * std::cos(r * 0.013));
            if (t.noise == Noise::MixedHolesAway) {
                if (0.5 * (uniform() + 1.0) < t.measured)
                    continue;
                // Tiny values as a program's arithmetic leaves them near
                // 0: any below 1e-6.
                const int kind = pick(4);
                hole(p, kind);
                if (kind == 0) {
                    for (int k = 0; k < 3; ++k)
                        p[k] = static_cast<float>(1e-6 * uniform());
                }
                continue;
            }
            if (t.noise == Noise::HolesFar) {
                if (0.5 * (uniform() + 1.0) < t.measured)
                    continue;
                switch (kinds[size_t(pick(int(kinds.size())))]) {
                case 0: p[0] = p[1] = p[2] = 0.0f; break;
                case 1: p[0] = p[1] = 0.0f; p[2] = -0.0f; break;
                case 2: p[2] = nan; break;
                case 3: p[0] = p[1] = p[2] = nan; break;
                default:
                    for (int k = 0; k < 3; ++k)
                        p[k] = tinyValue();
                }
                continue;
            }
            if (t.noise == Noise::SparseMixedHoles) {
                if (0.5 * (uniform() + 1.0) >= 0.001)
                    hole(p, pick(4));
                continue;
            }
            if (band) {
                const int at = t.noise == Noise::ColumnBandTinyHoles ? c - t.cols / 2 : r - t.rows / 2;
                const int width = t.noise == Noise::OneRow ? 1 : t.noise == Noise::TwoRowsMixedHoles ? 2 : 5;
                if (at >= 0 && at < width)
                    continue;
                if (mixedHoles) {
                    hole(p, pick(4));
                } else if (tinyHoles) {
                    p[0] = tinyX[pick(4)];
                    p[1] = tinyY[pick(3)];
                    p[2] = tinyZ[pick(4)];
                } else {
                    p[0] = p[1] = 0.0f;
                    p[2] = -0.0f;
                }
                continue;
            }
            if (t.noise != Noise::OddAndHoles)
                continue;
            const double pick = 0.5 * (uniform() + 1.0);
            if (pick < 0.01) {
                p[0] = static_cast<float>(p[0] + 0.05 * 50.0 * uniform());
                p[1] = static_cast<float>(p[1] + 0.1 * 50.0 * uniform());
            } else if (pick < 0.11) {
                for (int k = 0; k < 3; ++k)
                    p[k] = static_cast<float>(1e-6 * uniform());
            }
        }
    const bool written = t.packing != Packing::Raw
                             ? writePackedTiff(path, points, t.cols, t.rows, t.packing)
                             : kiv3dio::writeTiffFloatStrips(path, points.data(), t.cols, t.rows, CV_32F) == 0;
    if (!written)
        std::abort();
    return path;
}

double processorSeconds()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
         + 1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void loadAverage(benchmark::State& state)
{
    double load[1] = {0.0};
    if (::getloadavg(load, 1) == 1)
        state.counters["load_avg"] = load[0];
}

void BM_PointTiffRead(benchmark::State& state)
{
    const PointTiff& t = kPointTiffs[state.range(0)];
    // 1: on one thread; 0: on all.
    std::unique_ptr<tbb::global_control> oneThread;
    if (state.range(1) == 1)
        oneThread = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
    state.SetLabel("tif " + pointTiffName(t) + (oneThread ? " 1 thread" : " all threads"));
    const std::string path = pointTiff(t);
    KivVar var(path.c_str());
    // Into the page cache, and the reader's threads started.
    {
        KivRangeImage first;
        if (Kiv3DFileOperation().Load(&first, var, false) != 0) {
            state.SkipWithError("load failed");
            return;
        }
    }
    // The processor time of every thread, less sensitive than the wall
    // clock to a machine busy with other work; and the most a load added to
    // the resident memory it started from.
    double processor = 0.0;
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        peerbench::restartPeak();
        const double resident = peerbench::statusMB("VmRSS:");
        state.ResumeTiming();
        const double before = processorSeconds();
        KivRangeImage back;
        if (Kiv3DFileOperation().Load(&back, var, false) != 0 || back.Width() != t.cols)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(back);
        processor += processorSeconds() - before;
        state.PauseTiming();
        peak = std::max(peak, peerbench::statusMB("VmHWM:") - resident);
        back = KivRangeImage();
        state.ResumeTiming();
    }
    state.counters["all_threads_ms"] = 1e3 * processor / static_cast<double>(state.iterations());
    state.counters["load_peak_MB"] = peak;
    reportBytes(state, fileSize(path));
    loadAverage(state);
}

// Milliseconds of one load, and the most it added to the resident memory it
// started from into peak.
double timedLoad(KivVar& var, int cols, double& peak, benchmark::State& state)
{
    peerbench::restartPeak();
    const double resident = peerbench::statusMB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    {
        KivRangeImage back;
        if (Kiv3DFileOperation().Load(&back, var, false) != 0 || back.Width() != cols)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(back);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    peak = std::max(peak, peerbench::statusMB("VmHWM:") - resident);
    return ms;
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// A file of kFarTiffs and the clean file of its origin and packing, loaded
// in turn: the file's time is the iteration's, the clean one's and the
// ratios of the least and of the medians of the two beside it. Memory as
// the peaks' ratio.
void BM_PointTiffAgainstClean(benchmark::State& state)
{
    const PointTiff& t = kFarTiffs[size_t(state.range(0))];
    const PointTiff peer{t.cols, t.rows, Noise::CleanFar, t.packing};
    std::unique_ptr<tbb::global_control> oneThread;
    if (state.range(1) == 1)
        oneThread = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
    state.SetLabel("tif " + pointTiffName(t) + (oneThread ? " 1 thread" : " all threads"));
    KivVar var(pointTiff(t).c_str());
    KivVar cleanVar(pointTiff(peer).c_str());
    double peak = 0.0, cleanPeak = 0.0;
    // Into the page cache, and the reader's threads started.
    timedLoad(cleanVar, t.cols, cleanPeak, state);
    timedLoad(var, t.cols, peak, state);
    std::vector<double> mine, clean;
    for (auto _ : state) {
        clean.push_back(timedLoad(cleanVar, t.cols, cleanPeak, state));
        mine.push_back(timedLoad(var, t.cols, peak, state));
        state.SetIterationTime(mine.back() / 1e3);
    }
    const double least = *std::min_element(mine.begin(), mine.end());
    const double cleanLeast = *std::min_element(clean.begin(), clean.end());
    state.counters["least_ms"] = least;
    state.counters["clean_least_ms"] = cleanLeast;
    state.counters["x_clean_least"] = least / cleanLeast;
    state.counters["x_clean_median"] = medianOf(mine) / medianOf(clean);
    state.counters["load_peak_MB"] = peak;
    state.counters["x_clean_peak"] = peak / cleanPeak;
    loadAverage(state);
}

} // namespace

BENCHMARK(BM_PeerMemcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerLzfDecompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerLzfCompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerZstdDecompress)
    ->ArgsProduct({{1, 9}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CloudWrite)->DenseRange(0, 9)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CloudRead)->DenseRange(0, 9)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_MeshWrite)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MeshRead)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PointTiffRead)->ArgsProduct({benchmark::CreateDenseRange(0, kPointTiffCount - 1, 1), {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_PointTiffAgainstClean)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(kFarTiffs.size()) - 1, 1), {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The scratch files go with the run.
    const std::string dir = scratchDir();
    for (const char* name : {"cloud_xyz_0.pcd", "cloud_full_0.pcd", "cloud_xyz_0.kpt", "cloud_full_0.kpt",
                             "cloud_xyz_1.kpt", "cloud_full_1.kpt", "cloud_xyz_2.kpt", "cloud_full_2.kpt",
                             "cloud_xyz_0.xyz", "cloud_full_0.xyz", "mesh_1.ktmt", "mesh_2.ktmt"})
        ::unlink((dir + "/" + name).c_str());
    for (const PointTiff& t : kPointTiffs)
        ::unlink(pointTiff(t, false).c_str());
    for (const PointTiff& t : kFarTiffs) {
        ::unlink(pointTiff(t, false).c_str());
        ::unlink(pointTiff({t.cols, t.rows, Noise::CleanFar, t.packing}, false).c_str());
    }
    ::rmdir(dir.c_str());
    return 0;
}
