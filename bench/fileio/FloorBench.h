#pragma once

// What the floor benchmarks of readers and writers share: the cases and
// their files, the floors both take, and the counters both report.
#include "Kiv3DFileOperation.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace floorbench {

using namespace KIVNS;

constexpr int kPoints = 10'000'000;
constexpr int kGrid = 1000; // 1000 x 1000 vertices, 2 triangles per cell
constexpr int kTriangles = 2 * (kGrid - 1) * (kGrid - 1);
constexpr int kSide = 4096;
constexpr int kShapes = 1'000'000;

enum class Kind { Cloud, Mesh, Range, ColoredMesh, Shapes };

// Where a file's packed payload lies and how it is packed: one LZF stream,
// or a block of the lossless modes (possibly cut into chunks).
struct Payload {
    size_t offset = 0;
    size_t packed = 0;
    size_t raw = 0;
    bool lzfStream = false;
    int mode = 0;
};

struct Case {
    const char* label;
    const char* file;
    Kind kind;
    // Makes the file by hand; null for a file our own writer makes.
    void (*make)(const std::string& path);
    int compression;
    // Where the packed payload lies, for a packed body; else null.
    Payload (*payload)(const std::vector<char>& bytes) = nullptr;
    // Repacks a file our writer made in another lossless mode; -1 keeps it.
    int repackMode = -1;
    // Written by the front, but read back only through another call.
    bool writeOnly = false;
};

// Every case, by row.
extern const Case kCases[];
extern const int kCaseCount;

// A scratch folder of this run, made on first use.
std::string scratchDir();
// Saves the case's source to path with the front.
long saveSource(const Case& c, const std::string& path);
// The case's file, empty before it is made.
std::string& pathOf(int k);
// The case's file, made on first use.
const std::string& fileOf(int k);
size_t fileSize(const std::string& path);
bool readWhole(const std::string& path, char* into, size_t size);
bool codecDecode(const char* in, const Payload& p, char* out);

double seconds(std::chrono::steady_clock::time_point from);
double median(std::vector<double> v);
void report(benchmark::State& state, const Case& c, size_t size, const std::vector<double>& ours,
            const std::vector<double>& floor, int threads, double peakMB, double outMB,
            const std::vector<double>& codec = {}, const std::vector<double>& freshCodec = {});
// The thread count the run's second argument asks for.
int threadsOf(const benchmark::State& state);

} // namespace floorbench
