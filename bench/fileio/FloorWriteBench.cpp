// Every writer against the floor of its file (see FloorBench.cpp): the same
// bytes saved the way every save goes, and the plain codec packing a packed
// body.
#include "FloorBench.h"
#include "ProcessMemory.h"

#include <benchmark/benchmark.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <lzf.h>
#include <zstd.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace floorbench;
using peerbench::restartPeak;
using peerbench::statusMB;

namespace {

// The plain codec packing a payload's raw bytes from memory into a prepared
// buffer, as the writers' formats allow it: an LZF stream in independent
// 1 MiB pieces, a lossless block of 1 MiB or more in 1 MiB chunks, each on
// the same threads; false when a piece fails.
bool codecEncode(const char* raw, const Payload& p, char* out)
{
    constexpr size_t kPiece = size_t(1) << 20;
    static tbb::enumerable_thread_specific<std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)>> contexts(
        [] { return std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)>(ZSTD_createCCtx(), ZSTD_freeCCtx); });
    const size_t room = kPiece + kPiece / 16 + 64;
    const size_t pieces = (p.raw + kPiece - 1) / kPiece;
    std::atomic<bool> ok{true};
    tbb::parallel_for(size_t(0), pieces, [&](size_t i) {
        const size_t begin = i * kPiece, len = std::min(kPiece, p.raw - begin);
        char* to = out + i * room;
        size_t n = 0;
        if (p.lzfStream || p.mode == 0)
            n = lzf_compress(raw + begin, unsigned(len), to, unsigned(room));
        else
            n = ZSTD_compressCCtx(contexts.local().get(), to, room, raw + begin, len, p.mode == 1 ? 1 : 9);
        if (n == 0 || ZSTD_isError(n))
            ok = false;
    });
    return ok;
}

size_t codecRoom(const Payload& p)
{
    constexpr size_t kPiece = size_t(1) << 20;
    return (p.raw + kPiece - 1) / kPiece * (kPiece + kPiece / 16 + 64);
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
    // A mesh with triangle colours comes with its material file: the floor
    // writes the bytes of both.
    const std::string companion = c.kind == Kind::ColoredMesh ? path.substr(0, path.size() - 3) + "mtl" : "";
    const size_t mainSize = fileSize(path);
    const size_t size = mainSize + (companion.empty() ? 0 : fileSize(companion));
    std::vector<char> bytes(size);
    readWhole(path, bytes.data(), mainSize);
    if (!companion.empty())
        readWhole(companion, bytes.data() + mainSize, size - mainSize);
    // A packed body's second floor: the plain codec packing its raw bytes.
    std::vector<char> raw, packed;
    Payload payload;
    if (c.payload != nullptr) {
        payload = c.payload(bytes);
        raw.resize(payload.raw);
        packed.resize(codecRoom(payload));
        if (payload.offset + payload.packed > mainSize || !codecDecode(bytes.data() + payload.offset, payload, raw.data())) {
            state.SkipWithError("no payload");
            return;
        }
        codecEncode(raw.data(), payload, packed.data());
    }
    std::vector<double> ours, floor, codec;
    double peak = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!writeWhole(floorPath, bytes.data(), size))
            state.SkipWithError("floor write failed");
        floor.push_back(seconds(t0));
        if (c.payload != nullptr) {
            t0 = std::chrono::steady_clock::now();
            if (!codecEncode(raw.data(), payload, packed.data()))
                state.SkipWithError("codec failed");
            codec.push_back(seconds(t0));
        }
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
    report(state, c, size, ours, floor, threads, peak, static_cast<double>(size) / 1e6, codec);
    ::unlink(path.c_str());
    ::unlink(floorPath.c_str());
    if (!companion.empty())
        ::unlink(companion.c_str());
}

} // namespace

// The rows of the formats the front saves, by file name, so that rows added
// elsewhere in the table do not move them.
std::vector<int64_t> writtenCases()
{
    static const char* const files[] = {"cloud.ply",   "mesh.stl",   "lzf.pcd",   "cloud.xyz",      "cloud.kpt",
                                        "mesh.ktmt",   "range.srt",  "range.pcd", "cloud2.kpt",     "mesh2.ktmt",
                                        "cloud.obj",   "mesh-ascii.ply", "mesh.off", "mesh.obj",    "colored.obj",
                                        "range1.srt",  "range.csv",  "range.mri", "range.ecd",      "range.tif",
                                        "shapes.ksp"};
    std::vector<int64_t> rows;
    for (const char* file : files) {
        for (int k = 0; k < kCaseCount; ++k) {
            if (std::strcmp(kCases[k].file, file) == 0)
                rows.push_back(k);
        }
    }
    return rows;
}

BENCHMARK(BM_Write)
    ->ArgsProduct({writtenCases(), {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
