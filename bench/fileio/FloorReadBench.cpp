// Every reader against the floors of its file (see FloorBench.cpp): one
// read() of it, the plain codec for a packed body, a peer's own parse.
#include "FloorBench.h"
#include "KivHugePages.h"
#include "ProcessMemory.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace floorbench;
using peerbench::restartPeak;
using peerbench::statusMB;

namespace {

// The same decode into a block mapped fresh, as the readers' arrays are.
bool codecDecodeFresh(const char* in, const Payload& p)
{
    const std::unique_ptr<void, std::function<void(void*)>> out(
        KIVNS::mapHugePages(p.raw), [&p](void* block) { KIVNS::unmapHugePages(block, p.raw); });
    if (!out)
        return false;
    const bool ok = codecDecode(in, p, static_cast<char*>(out.get()));
    // Keeps the decode from being dropped as a store never read.
    benchmark::DoNotOptimize(out.get());
    return ok;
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
    case Kind::Mesh:
    case Kind::ColoredMesh: {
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

void BM_Read(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    if (c.writeOnly) {
        state.SkipWithError("read only through another call");
        return;
    }
    const int threads = threadsOf(state);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    const size_t size = fileSize(path);
    std::vector<char> floorBuffer(size);
    KivVar var(path.c_str());
    // Warm the page cache and the buffer.
    readWhole(path, floorBuffer.data(), size);
    Payload payload;
    std::vector<char> decoded;
    if (c.payload != nullptr) {
        payload = c.payload(floorBuffer);
        if (payload.offset + payload.packed > size) {
            state.SkipWithError("no payload");
            return;
        }
        decoded.resize(payload.raw);
        codecDecode(floorBuffer.data() + payload.offset, payload, decoded.data());
    }
    std::vector<double> ours, floor, codec, freshCodec, second;
    const Peer* peer = peerOf(c);
    double peak = 0.0, out = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!readWhole(path, floorBuffer.data(), size))
            state.SkipWithError("read failed");
        floor.push_back(seconds(t0));
        if (c.payload != nullptr) {
            t0 = std::chrono::steady_clock::now();
            if (!codecDecode(floorBuffer.data() + payload.offset, payload, decoded.data()))
                state.SkipWithError("codec failed");
            codec.push_back(seconds(t0));
            t0 = std::chrono::steady_clock::now();
            if (!codecDecodeFresh(floorBuffer.data() + payload.offset, payload))
                state.SkipWithError("codec failed");
            freshCodec.push_back(seconds(t0));
        }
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
    report(state, c, size, ours, floor, threads, peak, out, codec, freshCodec);
    if (!second.empty()) {
        state.counters["peer_MBps"] = static_cast<double>(size) / 1e6 / median(second);
        state.counters["peer_ratio"] = median(ours) / median(second);
    }
}

} // namespace

BENCHMARK(BM_Read)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kCaseCount - 1, 1), {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
