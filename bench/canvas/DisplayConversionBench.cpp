// Display conversion of in-house images into Qt pictures against the OpenCV
// pair a user would write (copyTo, convertTo or cvtColor into the picture's
// buffer), on the same image into preallocated pictures of the same format,
// each pair registered side by side. One thread (TBB and OpenCV limited to
// one thread, the process pinned to one processor) and all threads run
// apart; 2448 x 2048 and a small 320 x 240. After the run a table gives the
// median times and each ratio, and the load average before and after.
#include "DisplayConversion.h"
#include "KivImage.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QImage>

#pragma push_macro("emit")
#undef emit
#include <tbb/global_control.h>
#pragma pop_macro("emit")

#include <sched.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

enum Format { Grey8, Grey16, Bgr8 };
const char* const kFormatNames[] = {"grey8", "grey16", "bgr8"};

struct Input {
    KivImage image;
    QImage kivOut;
    QImage cvOut;
};

Input& input(Format format, int w, int h)
{
    static std::map<std::tuple<int, int, int>, std::unique_ptr<Input>> cache;
    auto& slot = cache[{format, w, h}];
    if (!slot) {
        slot = std::make_unique<Input>();
        const KivImageType depth = format == Grey16 ? KIV_IMAGE_16U : KIV_IMAGE_8U;
        slot->image = KivImage(w, h, depth, format == Bgr8 ? 3 : 1);
        cv::RNG rng(11);
        rng.fill(slot->image.Mat(), cv::RNG::UNIFORM, 0, format == Grey16 ? 65536 : 256);
        const QImage::Format qf = format == Bgr8 ? QImage::Format_RGB32 : QImage::Format_Indexed8;
        slot->kivOut = QImage(w, h, qf);
        slot->cvOut = QImage(w, h, qf);
    }
    return *slot;
}

// The OpenCV pair: the picture's own buffer wrapped as a matrix.
void openCvPair(Format format, const KivImage& image, QImage& out)
{
    const cv::Mat& src = image.Mat();
    if (format == Bgr8) {
        cv::Mat dst(out.height(), out.width(), CV_8UC4, out.bits(), static_cast<size_t>(out.bytesPerLine()));
        cv::cvtColor(src, dst, cv::COLOR_BGR2BGRA);
    } else {
        cv::Mat dst(out.height(), out.width(), CV_8UC1, out.bits(), static_cast<size_t>(out.bytesPerLine()));
        if (format == Grey16)
            src.convertTo(dst, CV_8U, 1.0 / 257.0);
        else
            src.copyTo(dst);
        out.setColorTable(displayPalette(0));
    }
}

// One thread for both sides, pinned to the processor the run started on.
class SingleThread {
public:
    SingleThread()
        : m_control(tbb::global_control::max_allowed_parallelism, 1), m_cvThreads(cv::getNumThreads())
    {
        cv::setNumThreads(1);
        sched_getaffinity(0, sizeof(m_saved), &m_saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~SingleThread()
    {
        sched_setaffinity(0, sizeof(m_saved), &m_saved);
        cv::setNumThreads(m_cvThreads);
    }

private:
    tbb::global_control m_control;
    int m_cvThreads;
    cpu_set_t m_saved{};
};

void run(benchmark::State& state, Format format, int w, int h, bool oneThread, bool ours)
{
    Input& in = input(format, w, h);
    std::optional<SingleThread> single;
    if (oneThread)
        single.emplace();
    for (auto _ : state) {
        if (ours)
            toDisplayQImage(&in.image, 0, &in.kivOut);
        else
            openCvPair(format, in.image, in.cvOut);
        benchmark::ClobberMemory();
    }
    // Both sides must show the same picture.
    if (!ours && in.kivOut.constBits() && in.kivOut.bytesPerLine() == in.cvOut.bytesPerLine()) {
        toDisplayQImage(&in.image, 0, &in.kivOut);
        bool same = true;
        for (int y = 0; y < h && same; ++y)
            same = std::equal(in.cvOut.constScanLine(y), in.cvOut.constScanLine(y) + in.cvOut.bytesPerLine(),
                              in.kivOut.constScanLine(y));
        if (!same)
            state.SkipWithError("the OpenCV pair and the conversion disagree");
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["Mpix/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * w * h / 1e6, benchmark::Counter::kIsRate);
}

void registerAll()
{
    const std::pair<int, int> sizes[] = {{2448, 2048}, {320, 240}};
    for (Format format : {Grey8, Grey16, Bgr8}) {
        for (const auto& [w, h] : sizes) {
            for (bool oneThread : {true, false}) {
                for (bool ours : {true, false}) {
                    const std::string name = std::string(kFormatNames[format]) + "/" + std::to_string(w) + "x" +
                                             std::to_string(h) + (oneThread ? "/1thread" : "/allthreads") +
                                             (ours ? "/kiv" : "/cv");
                    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
                        run(s, format, w, h, oneThread, ours);
                    })->Unit(benchmark::kMicrosecond)->UseRealTime();
                }
            }
        }
    }
}

// Keeps the median (or the only) real time of every run and prints each
// conversion over its OpenCV pair.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            std::string name = run.run_name.str();
            const std::string suffix = "/real_time";
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                name.resize(name.size() - suffix.size());
            m_times[name] = run.GetAdjustedRealTime();
        }
    }

    void printRatios() const
    {
        std::printf("\n%-34s %10s %10s %8s\n", "conversion", "kiv us", "cv us", "cv/kiv");
        for (const auto& [name, time] : m_times) {
            const size_t at = name.rfind("/kiv");
            if (at == std::string::npos || at + 4 != name.size())
                continue;
            const auto peer = m_times.find(name.substr(0, at) + "/cv");
            if (peer == m_times.end())
                continue;
            std::printf("%-34s %10.1f %10.1f %8.2f\n", name.substr(0, at).c_str(), time, peer->second,
                        peer->second / time);
        }
    }

private:
    std::map<std::string, double> m_times;
};

void printLoad(const char* when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f (shared machine)\n", when, load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    printLoad("before");
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    printLoad("after");
    benchmark::Shutdown();
    return 0;
}
