// The row split's serial threshold, measured: each family's call on images
// of 128 K to 4 M samples with oneTBB limited to one thread (the caller runs
// every band) and to N threads, alternating within one run. A figure above
// 1.05 means the parallel path is more than 5 % slower than the serial one
// at that size. Usage: RowSplitBench [threads=2] [depth 8|16]. The load
// average is printed: the machine is shared.
#include "BenchInputs.h"
#include "KivImage.h"
#include "KivImageOperation.h"

#include <opencv2/core.hpp>
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using KIVNS::KivImage;
using KIVNS::KivImageOperation;

namespace {

// Prints a table with one row per operation and one column per image height, each cell the median
// time with several threads over the median with one. Every cell gets its own Inputs, filled once
// and kept for all its calls, so both settings work on the same pixels and the same output
// objects. The two settings take turns inside a cell, which exposes them to the same load.
struct Inputs : BenchInputs {
    KivImage out, converted;
};

// Takes a copy because nth_element() reorders it. The vector must not be empty; an even count
// yields the upper of the two middle values.
double median(std::vector<double> v)
{
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

void printLoad()
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1],
                    load[2]);
}

} // namespace

int main(int argc, char** argv)
{
    // At least two threads; text that is not a number reads as 0 and so becomes 2.
    const int threads = argc > 1 ? std::max(2, std::atoi(argv[1])) : 2;
    const int depth = argc > 2 && std::string(argv[2]) == "16" ? CV_16U : CV_8U;
    printLoad();
    std::printf("parallel time / serial time, %d threads, %s\n", threads, depth == CV_8U ? "8U" : "16U");
    KivImageOperation ops;
    using Call = std::function<void(Inputs&)>;
    const std::vector<std::pair<const char*, Call>> families = {
        {"Compare", [&](Inputs& in) { ops.Compare(in.ka, in.kb, &in.out, 7); }},
        {"AddConst", [&](Inputs& in) { ops.AddConst(in.ka, in.whole, &in.out, 10, 1.5f, 2.0f); }},
        {"DivideConst", [&](Inputs& in) { ops.DivideConst(in.ka, in.whole, &in.out, 3, 1.0f, 0.0f); }},
        {"Add", [&](Inputs& in) { KivPoint o; ops.Add(in.ka, in.kb, &in.out, o, 0.0, 1.0f, 0.0f); }},
        {"AddGainOffset", [&](Inputs& in) { KivPoint o; ops.Add(in.ka, in.kb, &in.out, o, 0.0, 0.5f, 3.0f); }},
        {"BitNot", [&](Inputs& in) { ops.BitNot(in.ka, in.whole, &in.out); }},
        {"BitXorConst", [&](Inputs& in) { ops.BitXorConst(in.ka, in.whole, &in.out, 0x55); }},
        {"PixelMax", [&](Inputs& in) { ops.PixelMax(in.both, &in.out); }},
        {"PixelAverage", [&](Inputs& in) { ops.PixelAverage(in.both, &in.out, 0); }},
        {"PixelMinConst", [&](Inputs& in) { ops.PixelMinConst(in.ka, in.whole, &in.out, 100); }},
        {"Difference", [&](Inputs& in) { ops.Difference(in.ka, in.kb, &in.out); }},
        {"DepthConvert",
         [&](Inputs& in) {
             // Converts to the other depth: 8-bit input is widened, 16-bit input narrowed.
             ops.ImageDepthConvert(in.ka, &in.converted, depth == CV_8U ? KIV_IMAGE_16U : KIV_IMAGE_8U);
         }},
    };
    // A height of 128 makes 128 * 1024 samples, so the height itself is the figure in K printed in
    // the heading.
    const int heights[] = {128, 256, 512, 1024, 2048, 4096}; // rows of 1024 samples
    std::printf("%-14s", "family");
    for (const int h : heights)
        std::printf(" %7dK", h);
    std::printf("\n");
    for (const auto& [name, call] : families) {
        std::printf("%-14s", name);
        for (const int h : heights) {
            // A new object per cell is needed: fill() appends to the image array, and a second
            // fill of the same object would leave four images in it.
            Inputs in;
            in.fill(depth, cv::Size(1024, h));
            // An untimed first call, so that first-use costs stay out of the figures.
            call(in);
            std::vector<double> serial, parallel;
            const int rounds = h >= 2048 ? 31 : 61;
            for (int r = 0; r < 2 * rounds; ++r) {
                // The order runs serial, parallel, parallel, serial (r = 0, 1, 2, 3) and repeats,
                // so neither setting always follows the other and slow drift cancels out. Each
                // ends up with `rounds` samples.
                const bool one = r % 2 == (r / 2) % 2;
                // Set before the clock starts and released after it is read, so the cost of
                // changing the limit is not timed.
                tbb::global_control limit(tbb::global_control::max_allowed_parallelism, one ? 1 : threads);
                const auto t0 = std::chrono::steady_clock::now();
                call(in);
                (one ? serial : parallel)
                    .push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
            std::printf(" %8.2f", median(parallel) / median(serial));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    // Printed again to show whether the load changed during the run.
    printLoad();
    return 0;
}
