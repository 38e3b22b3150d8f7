// Region painting, polar unrolling, turned pasting and hole filling against
// their OpenCV peers on the same data in the same run.
#include "KivImage.h"
#include "KivImageOperation.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

using KIVNS::KivImageOperation;

namespace {

// Times library calls on images and, in separate benchmarks, OpenCV routines that do comparable
// work. Inputs come from function-local statics built on first use, so both sides of a pair read
// the same pixels and preparation stays outside the loops. Where a peer paints over its input, it
// clones that input in each iteration, and the copy is part of its time. Every benchmark ends by
// recording peak memory, which is the highest of the whole process so far: a later case never
// shows less than an earlier one.
void peakMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Assigning a cv::Mat shares its pixels instead of copying them, so the image refers to the
// caller's data.
KivImage imageOf(const cv::Mat& m)
{
    KivImage image;
    image.Mat() = m;
    return image;
}

// Painting: the same runs as a region array and as a mask.
struct Painting {
    KivImage src;
    KivRegionArray regions;
    // 255 where a run covers the pixel, 0 elsewhere.
    cv::Mat mask;
};

// Slot 1 holds the long runs, slot 0 the short ones; an empty source marks a slot not yet filled.
const Painting& painting(bool longRuns)
{
    static Painting data[2];
    Painting& p = data[longRuns ? 1 : 0];
    if (p.src.Mat().empty()) {
        const int w = 4096;
        const int h = 3072;
        cv::Mat src(h, w, CV_8UC1);
        cv::randu(src, 0, 256);
        p.src = imageOf(src);
        p.mask = cv::Mat::zeros(h, w, CV_8UC1);
        // Runs in raster order, as a region holds them: 10^6 runs of 1 to 8
        // pixels with gaps of 2 to 9, or 10^3 runs of whole rows.
        KivRegion region(w, h);
        // A fixed seed gives the same runs in every process.
        cv::RNG rng(3);
        const int runs = longRuns ? 1000 : 1000000;
        int row = 0;
        int column = 0;
        for (int i = 0; i < runs; ++i) {
            int first = 0;
            int last = w - 1;
            if (longRuns) {
                // Spreads 1000 full rows over the height: i = 1 gives row 3, i = 999 row 3068. No
                // row comes twice.
                row = i * h / runs;
            } else {
                // The upper bound of uniform() is exclusive, so the gap is 2 to 9 and the run 1 to
                // 8 pixels long. `column` is the first column after the previous run.
                first = column + rng.uniform(2, 10);
                last = first + rng.uniform(0, 8);
                if (last >= w) {
                    // A run that would cross the right edge starts afresh near the left of the
                    // next row. At about 10 columns per run, a million runs need roughly 2,400 of
                    // the 3072 rows, so the wrap to row 0, which would break raster order, is not
                    // reached.
                    row = (row + 1) % h;
                    first = rng.uniform(0, 10);
                    last = first + rng.uniform(0, 8);
                }
                column = last + 1;
            }
            region.AppendRun(row, first, last);
            // AppendRun() gets the last column itself, while colRange() excludes its end, hence
            // the + 1.
            p.mask.row(row).colRange(first, last + 1).setTo(255);
        }
        p.regions.Append(region);
    }
    return p;
}

void BM_SetRegionValue(benchmark::State& state)
{
    const Painting& p = painting(state.range(0) != 0);
    KivImageOperation op;
    KivImage src = p.src;
    KivRegionArray regions = p.regions;
    KivImage out;
    for (auto _ : state) {
        // 77 is also the value the OpenCV peers paint.
        if (op.SetRegionValue(src, &out, regions, 1, 77) != 0)
            state.SkipWithError("SetRegionValue failed");
        benchmark::DoNotOptimize(out.ImageData());
    }
    peakMemory(state);
}

void BM_SetToWithMask(benchmark::State& state)
{
    const Painting& p = painting(state.range(0) != 0);
    for (auto _ : state) {
        // A new copy each time, since setTo() would otherwise paint into the shared source.
        cv::Mat out = p.src.Mat().clone();
        out.setTo(77, p.mask);
        benchmark::DoNotOptimize(out.data);
    }
    peakMemory(state);
}

// The peer given the runs rather than a finished mask: it draws the mask first.
void BM_SetToWithMaskFromRuns(benchmark::State& state)
{
    const Painting& p = painting(state.range(0) != 0);
    const KivRegion& region = p.regions[0];
    for (auto _ : state) {
        // Built inside the loop, so clearing and drawing the mask are timed too.
        cv::Mat mask = cv::Mat::zeros(p.src.Mat().size(), CV_8UC1);
        for (int i = 0; i < region.Length(); ++i) {
            const KivRegionRun& run = region[i];
            mask.row(run.row).colRange(run.firstColumn, run.lastColumn + 1).setTo(255);
        }
        cv::Mat out = p.src.Mat().clone();
        out.setTo(77, mask);
        benchmark::DoNotOptimize(out.data);
    }
    peakMemory(state);
}

const cv::Mat& polarSource()
{
    static cv::Mat m = [] {
        cv::Mat s(1024, 1024, CV_8UC1);
        cv::randu(s, 0, 256);
        // Smooths the noise, so neighbouring pixels are related as in a picture.
        cv::GaussianBlur(s, s, cv::Size(5, 5), 0);
        return s;
    }();
    return m;
}

void BM_Warp(benchmark::State& state)
{
    KivImageOperation op;
    KivImage src = imageOf(polarSource());
    KivImage out;
    for (auto _ : state) {
        // 511.5 is the middle of pixel indices 0 to 1023.
        if (op.Warp(src, &out, 511.5f, 511.5f) != 0)
            state.SkipWithError("Warp failed");
        benchmark::DoNotOptimize(out.ImageData());
    }
    peakMemory(state);
}

void BM_WarpPolar(benchmark::State& state)
{
    const cv::Mat& src = polarSource();
    cv::Mat out;
    for (auto _ : state) {
        // Rows of the result are angles and columns radii. A radius of 1024 over 1024 columns
        // makes one pixel per column. The farthest corner is only about 723 away, so the columns
        // beyond it fall outside the picture and are filled with 0.
        cv::warpPolar(src, out, src.size(), cv::Point2f(511.5f, 511.5f), 1024.0,
                      cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS | cv::WARP_POLAR_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
    peakMemory(state);
}

void BM_Unwarp(benchmark::State& state)
{
    KivImageOperation op;
    // The square test picture stands in as the polar strip; only its size and pixels matter for
    // the timing.
    KivImage strip = imageOf(polarSource());
    KivImage out;
    for (auto _ : state) {
        if (op.Unwarp(strip, &out, 511.5f, 511.5f, 0.0f, 360.0f, 0, 511) != 0)
            state.SkipWithError("Unwarp failed");
        benchmark::DoNotOptimize(out.ImageData());
    }
    peakMemory(state);
}

void BM_WarpPolarInverse(benchmark::State& state)
{
    const cv::Mat& strip = polarSource();
    cv::Mat out;
    for (auto _ : state) {
        // The inverse map goes from strip to picture. The radius of 511 matches the last argument
        // of Unwarp(), and pixels farther from the centre than that come out as 0.
        cv::warpPolar(strip, out, strip.size(), cv::Point2f(511.5f, 511.5f), 511.0,
                      cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS | cv::WARP_POLAR_LINEAR | cv::WARP_INVERSE_MAP);
        benchmark::DoNotOptimize(out.data);
    }
    peakMemory(state);
}

struct PasteData {
    cv::Mat a;
    cv::Mat b;
};

const PasteData& pasteData()
{
    static PasteData d = [] {
        PasteData p;
        p.a.create(2048, 2048, CV_8UC3);
        p.b.create(1024, 1024, CV_8UC3);
        cv::randu(p.a, 0, 256);
        cv::randu(p.b, 0, 256);
        return p;
    }();
    return d;
}

void BM_PasteTurned(benchmark::State& state)
{
    KivImageOperation op;
    KivImage a = imageOf(pasteData().a);
    KivImage b = imageOf(pasteData().b);
    // With this corner and a turn of 30 degrees the whole of b stays inside a: its top-right
    // corner lands near (1186, 289), its bottom-left near (812, 1686).
    KivPoint pos(300, 800);
    KivImage out;
    for (auto _ : state) {
        if (op.Paste(a, b, &out, pos, 30.0) != 0)
            state.SkipWithError("Paste failed");
        benchmark::DoNotOptimize(out.ImageData());
    }
    peakMemory(state);
}

void BM_WarpAffineTransparent(benchmark::State& state)
{
    const PasteData& d = pasteData();
    // b turned 30 degrees counter-clockwise on screen about its top-left
    // corner, which lands on (300, 800).
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(0, 0), 30.0, 1.0);
    // A rotation about the origin has no shift of its own, so adding the target position places
    // b's first pixel exactly there.
    m.at<double>(0, 2) += 300;
    m.at<double>(1, 2) += 800;
    for (auto _ : state) {
        // The transparent border leaves pixels outside b untouched, so the output must already
        // hold a, with matching size and type.
        cv::Mat out = d.a.clone();
        cv::warpAffine(d.b, out, m, out.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
        benchmark::DoNotOptimize(out.data);
    }
    peakMemory(state);
}

// 1000 rings on a 4096 x 4096 picture, a third of them with a dot inside.
const cv::Mat& blobs()
{
    static cv::Mat m = [] {
        cv::Mat p = cv::Mat::zeros(4096, 4096, CV_8UC1);
        cv::RNG rng(9);
        for (int k = 0; k < 1000; ++k) {
            // 32 centres per row, 128 apart: k = 999 lands at (960, 4032). Radii stay below 60,
            // under half the spacing, so rings never touch.
            const cv::Point c((k % 32) * 128 + 64, (k / 32) * 128 + 64);
            const int outer = rng.uniform(30, 60);
            cv::circle(p, c, outer, 255, -1);
            // Order matters: the disc first, then the hole cut from it, then the dot, whose radius
            // of 5 to 9 fits well inside the hole.
            cv::circle(p, c, outer / 2, 0, -1);
            if (k % 3 == 0)
                cv::circle(p, c, outer / 6, 255, -1);
        }
        return p;
    }();
    return m;
}

void BM_ImageFill(benchmark::State& state)
{
    KivImageOperation op;
    KivImage src = imageOf(blobs());
    KivROI whole;
    KivImage out;
    for (auto _ : state) {
        if (op.ImageFill(src, whole, false, &out) != 0)
            state.SkipWithError("ImageFill failed");
        benchmark::DoNotOptimize(out.ImageData());
    }
    peakMemory(state);
}

// Fills holes by way of outlines: only the outermost contours are fetched, and drawing them filled
// covers the holes and any dots within. Keeping every contour point avoids simplifying the shapes.
void BM_FindContoursDrawContours(benchmark::State& state)
{
    const cv::Mat& src = blobs();
    for (auto _ : state) {
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(src, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        cv::Mat out = src.clone();
        cv::drawContours(out, contours, -1, cv::Scalar(255), cv::FILLED);
        benchmark::DoNotOptimize(out.data);
    }
    peakMemory(state);
}

} // namespace

// Argument 0 selects the million short runs, 1 the thousand full rows. Wall-clock time is used
// here and below, so that work handed to other threads is counted.
BENCHMARK(BM_SetRegionValue)->Arg(0)->Arg(1)->ArgName("long")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetToWithMask)->Arg(0)->Arg(1)->ArgName("long")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetToWithMaskFromRuns)->Arg(0)->Arg(1)->ArgName("long")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Warp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WarpPolar)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Unwarp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WarpPolarInverse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PasteTurned)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WarpAffineTransparent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindContoursDrawContours)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
