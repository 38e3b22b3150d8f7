// KivResample against OpenCV on the same data in the same run.
#include "KivImage.h"
#include "KivResample.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <map>
#include <sys/resource.h>
#include <utility>

using KIVNS::KivImage;
using KIVNS::KivResample;

namespace {

constexpr int kFlags[] = {cv::INTER_LINEAR, cv::INTER_NEAREST, cv::INTER_AREA, cv::INTER_CUBIC, cv::INTER_LANCZOS4};

// One random 8-bit grey source per size, made once.
const cv::Mat& source(int width, int height)
{
    static std::map<std::pair<int, int>, cv::Mat> cache;
    cv::Mat& mat = cache[{width, height}];
    if (mat.empty()) {
        mat.create(height, width, CV_8UC1);
        cv::randu(mat, 0, 256);
    }
    return mat;
}

void reportPeakMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

cv::Size scaled(int width, int height, double factor)
{
    return {static_cast<int>(width * factor), static_cast<int>(height * factor)};
}

// One interpolation case from the arguments method, width, height and factor
// in percent, run either way on the same data.
class Interpolation {
public:
    explicit Interpolation(const benchmark::State& state)
        : m_method(static_cast<int>(state.range(0))),
          m_mat(source(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)))),
          m_to(scaled(m_mat.cols, m_mat.rows, state.range(3) / 100.0))
    {
        m_src.SetMat(m_mat);
    }

    void ours() { benchmark::DoNotOptimize(m_resampler.Resample(m_src, &m_dst, m_to.width, m_to.height, m_method)); }

    void theirs()
    {
        cv::resize(m_mat, m_peer, m_to, 0, 0, kFlags[m_method]);
        benchmark::DoNotOptimize(m_peer.data);
    }

private:
    int m_method;
    const cv::Mat& m_mat;
    cv::Size m_to;
    KivImage m_src;
    KivImage m_dst;
    KivResample m_resampler;
    cv::Mat m_peer;
};

void BM_Resample(benchmark::State& state)
{
    Interpolation run(state);
    for (auto _ : state)
        run.ours();
    reportPeakMemory(state);
}

void BM_CvResize(benchmark::State& state)
{
    Interpolation run(state);
    for (auto _ : state)
        run.theirs();
    reportPeakMemory(state);
}

// Both of the above in one loop, taking turns at every iteration, so that a
// busy machine slows both alike; "ratio" is Resample's time over cv::resize's.
void BM_ResampleOverCvResize(benchmark::State& state)
{
    Interpolation run(state);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{};
    Clock::duration theirs{};
    auto timed = [](Clock::duration& total, auto&& step) {
        const Clock::time_point start = Clock::now();
        step();
        total += Clock::now() - start;
    };
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst)
            timed(ours, [&] { run.ours(); });
        timed(theirs, [&] { run.theirs(); });
        if (!oursFirst)
            timed(ours, [&] { run.ours(); });
        oursFirst = !oursFirst;
    }
    const double oursMs = std::chrono::duration<double, std::milli>(ours).count();
    const double theirsMs = std::chrono::duration<double, std::milli>(theirs).count();
    state.counters["ours_ms"] = benchmark::Counter(oursMs, benchmark::Counter::kAvgIterations);
    state.counters["cv_ms"] = benchmark::Counter(theirsMs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = oursMs / theirsMs;
    reportPeakMemory(state);
}

// Arguments: width, height, reduction factor (source side / target side).
void BM_Weighted(benchmark::State& state)
{
    const cv::Mat& mat = source(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int factor = static_cast<int>(state.range(2));
    KivImage src;
    src.SetMat(mat);
    KivImage dst;
    KivResample resampler;
    for (auto _ : state) {
        const long code = resampler.Resample(src, &dst, mat.cols / factor, mat.rows / factor, 5);
        benchmark::DoNotOptimize(code);
    }
    reportPeakMemory(state);
}

void BM_CvArea(benchmark::State& state)
{
    const cv::Mat& mat = source(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int factor = static_cast<int>(state.range(2));
    cv::Mat dst;
    for (auto _ : state) {
        cv::resize(mat, dst, cv::Size(mat.cols / factor, mat.rows / factor), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(dst.data);
    }
    reportPeakMemory(state);
}

// The plain peer of the weighted method: the same Gaussian window, then bilinear.
void BM_CvGaussianThenLinear(benchmark::State& state)
{
    const cv::Mat& mat = source(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int factor = static_cast<int>(state.range(2));
    const cv::Size to(mat.cols / factor, mat.rows / factor);
    auto window = [](float f) {
        const int size = static_cast<int>(f * 3.f / 2.f);
        return size % 2 == 0 ? size + 1 : size;
    };
    const cv::Size kernel(window(static_cast<float>(mat.cols) / to.width),
                          window(static_cast<float>(mat.rows) / to.height));
    cv::Mat blurred;
    cv::Mat dst;
    for (auto _ : state) {
        cv::GaussianBlur(mat, blurred, kernel, 0, 0, cv::BORDER_REFLECT_101);
        cv::resize(blurred, dst, to, 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(dst.data);
    }
    reportPeakMemory(state);
}

// Each peer runs right after the function it is compared with, so both
// see the same machine load.
void registerAll()
{
    for (int method = 0; method < 5; ++method)
        for (const auto& [w, h] : {std::pair{2448, 2048}, std::pair{8192, 4096}})
            for (const int percent : {200, 50, 10}) {
                for (auto* b : {benchmark::RegisterBenchmark("Resample", BM_Resample),
                                benchmark::RegisterBenchmark("CvResize", BM_CvResize),
                                benchmark::RegisterBenchmark("ResampleOverCvResize", BM_ResampleOverCvResize)})
                    b->Args({method, w, h, percent})->ArgNames({"method", "w", "h", "percent"})->Unit(benchmark::kMillisecond);
            }
    for (const int factor : {2, 4, 8, 16, 32, 59})
        for (auto* b : {benchmark::RegisterBenchmark("Weighted", BM_Weighted),
                        benchmark::RegisterBenchmark("CvArea", BM_CvArea),
                        benchmark::RegisterBenchmark("CvGaussianThenLinear", BM_CvGaussianThenLinear)})
            b->Args({2448, 2048, factor})->ArgNames({"w", "h", "factor"})->Unit(benchmark::kMillisecond);
    for (auto* b : {benchmark::RegisterBenchmark("Weighted", BM_Weighted),
                    benchmark::RegisterBenchmark("CvArea", BM_CvArea),
                    benchmark::RegisterBenchmark("CvGaussianThenLinear", BM_CvGaussianThenLinear)})
        b->Args({6000, 6000, 60})->ArgNames({"w", "h", "factor"})->Unit(benchmark::kMillisecond);
    // Blurring 1.6 gigapixels with a 151-tap window takes minutes; the area
    // reduction is the peer here.
    for (auto* b : {benchmark::RegisterBenchmark("Weighted", BM_Weighted),
                    benchmark::RegisterBenchmark("CvArea", BM_CvArea)})
        b->Args({40000, 40000, 100})->ArgNames({"w", "h", "factor"})->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
