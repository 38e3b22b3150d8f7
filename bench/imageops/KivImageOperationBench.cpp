// KivImageOperation against its OpenCV peers on the same data in the same run.
// Every family runs on 4096 x 3072 single-channel images of 8 and 16 bits;
// after the run a table gives each family's time over its peer's.
#include "KivImage.h"
#include "KivImageOperation.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

using KIVNS::KivImage;
using KIVNS::KivImageOperation;

namespace {

constexpr int kWidth = 4096;
constexpr int kHeight = 3072;

struct Inputs {
    cv::Mat a, b;
    KivImage ka, kb;
};

const Inputs& inputs(int depth)
{
    static std::map<int, Inputs> cache;
    Inputs& in = cache[depth];
    if (in.a.empty()) {
        const double top = depth == CV_8U ? 256.0 : 65536.0;
        in.a.create(kHeight, kWidth, depth);
        in.b.create(kHeight, kWidth, depth);
        cv::RNG rng(7);
        rng.fill(in.a, cv::RNG::UNIFORM, 0.0, top);
        rng.fill(in.b, cv::RNG::UNIFORM, 0.0, top);
        in.ka.SetMat(in.a);
        in.kb.SetMat(in.b);
    }
    return in;
}

void recordPeak(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void finish(benchmark::State& state)
{
    recordPeak(state);
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// One side of a comparison: `run` does one operation on the inputs of `depth`.
using Body = std::function<void(const Inputs&, KivImageOperation&, KivImage&, cv::Mat&)>;

void registerSide(const std::string& family, int depth, const char* side, Body body)
{
    const std::string name = family + (depth == CV_8U ? "/8U/" : "/16U/") + side;
    benchmark::RegisterBenchmark(name.c_str(),
                                 [depth, body](benchmark::State& state) {
                                     const Inputs& in = inputs(depth);
                                     KivImageOperation ops;
                                     KivImage out;
                                     cv::Mat dst;
                                     for (auto _ : state) {
                                         body(in, ops, out, dst);
                                         benchmark::ClobberMemory();
                                     }
                                     finish(state);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.5);
}

// Both sides in turns within every iteration, each timed on its own, so a
// machine that gets busier during the run slows both alike; the counters
// give each side's mean time and their ratio.
void registerTurns(const std::string& family, int depth, Body ours, Body peer)
{
    const std::string name = family + (depth == CV_8U ? "/8U/" : "/16U/") + "turns";
    benchmark::RegisterBenchmark(name.c_str(),
                                 [depth, ours, peer](benchmark::State& state) {
                                     using Clock = std::chrono::steady_clock;
                                     const Inputs& in = inputs(depth);
                                     KivImageOperation ops;
                                     KivImage out;
                                     cv::Mat dst;
                                     double oursMs = 0.0;
                                     double peerMs = 0.0;
                                     for (auto _ : state) {
                                         const auto t0 = Clock::now();
                                         ours(in, ops, out, dst);
                                         benchmark::ClobberMemory();
                                         const auto t1 = Clock::now();
                                         peer(in, ops, out, dst);
                                         benchmark::ClobberMemory();
                                         const auto t2 = Clock::now();
                                         oursMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
                                         peerMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
                                     }
                                     const double n = static_cast<double>(state.iterations());
                                     state.counters["kiv_ms"] = oursMs / n;
                                     state.counters["cv_ms"] = peerMs / n;
                                     state.counters["kiv/cv"] = peerMs > 0.0 ? oursMs / peerMs : 0.0;
                                     recordPeak(state);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0);
}

void registerPair(const std::string& family, Body ours, Body peer)
{
    for (const int depth : {CV_8U, CV_16U}) {
        registerSide(family, depth, "kiv", ours);
        registerSide(family, depth, "cv", peer);
    }
}

void check(long status)
{
    if (status != 0)
        std::fprintf(stderr, "status %ld\n", status);
}

void registerAll()
{
    registerPair(
        "Add",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            KivPoint origin;
            check(ops.Add(const_cast<KivImage&>(in.ka), const_cast<KivImage&>(in.kb), &out, origin, 0.0, 1.0f, 0.0f));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) { cv::add(in.a, in.b, dst); });
    registerPair(
        "AddGainOffset",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            KivPoint origin;
            check(ops.Add(const_cast<KivImage&>(in.ka), const_cast<KivImage&>(in.kb), &out, origin, 0.0, 0.5f, 3.0f));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) {
            cv::addWeighted(in.a, 0.5, in.b, 0.5, 3.0, dst);
        });
    registerPair(
        "Multiply",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            KivPoint origin;
            check(ops.Multiply(const_cast<KivImage&>(in.ka), const_cast<KivImage&>(in.kb), &out, origin, 0.0, 0.01f,
                               0.0f));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) { cv::multiply(in.a, in.b, dst, 0.01); });
    registerPair(
        "AddConst",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            KivROI whole;
            check(ops.AddConst(const_cast<KivImage&>(in.ka), whole, &out, 10, 1.5f, 2.0f));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) { in.a.convertTo(dst, -1, 1.5, 17.0); });
    registerPair(
        "DivideConst",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            KivROI whole;
            check(ops.DivideConst(const_cast<KivImage&>(in.ka), whole, &out, 3, 1.0f, 0.0f));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) { in.a.convertTo(dst, -1, 1.0 / 3.0); });
    registerPair(
        "Compare",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            check(ops.Compare(const_cast<KivImage&>(in.ka), const_cast<KivImage&>(in.kb), &out, 7));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) {
            cv::compare(in.a, in.b, dst, cv::CMP_GT);
        });
    registerPair(
        "CompareConst",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            KivROI whole;
            check(ops.CompareConst(const_cast<KivImage&>(in.ka), whole, &out, 100, 7));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) {
            cv::compare(in.a, 100, dst, cv::CMP_GT);
        });
    registerPair(
        "BitAnd",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            KivPoint origin;
            check(ops.BitAnd(const_cast<KivImage&>(in.ka), const_cast<KivImage&>(in.kb), &out, origin, 0.0));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) { cv::bitwise_and(in.a, in.b, dst); });
    registerPair(
        "BitXorConst",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            KivROI whole;
            check(ops.BitXorConst(const_cast<KivImage&>(in.ka), whole, &out, 0x55));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) {
            cv::bitwise_xor(in.a, cv::Scalar::all(0x55), dst);
        });
    registerPair(
        "BitNot",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            KivROI whole;
            check(ops.BitNot(const_cast<KivImage&>(in.ka), whole, &out));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) { cv::bitwise_not(in.a, dst); });
    registerPair(
        "PixelMax",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            KivImageArray both;
            both.Append(in.ka);
            both.Append(in.kb);
            check(ops.PixelMax(both, &out));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) { cv::max(in.a, in.b, dst); });
    registerPair(
        "PixelMinConst",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            KivROI whole;
            check(ops.PixelMinConst(const_cast<KivImage&>(in.ka), whole, &out, 100));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) { cv::min(in.a, 100.0, dst); });
    registerPair(
        "PixelAverage",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            KivImageArray both;
            both.Append(in.ka);
            both.Append(in.kb);
            check(ops.PixelAverage(both, &out, 0));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) {
            cv::addWeighted(in.a, 0.5, in.b, 0.5, 0.0, dst);
        });
    registerPair(
        "Difference",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            check(ops.Difference(const_cast<KivImage&>(in.ka), const_cast<KivImage&>(in.kb), &out));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) { cv::absdiff(in.a, in.b, dst); });
    registerPair(
        "DifferenceConst",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            KivROI whole;
            check(ops.DifferenceConst(const_cast<KivImage&>(in.ka), whole, &out, 100));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) {
            cv::absdiff(in.a, cv::Scalar::all(100), dst);
        });
    registerPair(
        "Sqrt",
        [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
            KivROI whole;
            check(ops.Sqrt(const_cast<KivImage&>(in.ka), whole, &out));
        },
        [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) {
            cv::Mat f;
            in.a.convertTo(f, CV_32F);
            cv::sqrt(f, f);
            f.convertTo(dst, in.a.type());
        });
    // The image window's road for 16-bit pictures: DivideConst by 257, then
    // ImageDepthConvert to 8 bits, against one scaled convertTo; also taken
    // in turns.
    const Body display = [](const Inputs& in, KivImageOperation& ops, KivImage& out, cv::Mat&) {
        KivROI whole;
        check(ops.DivideConst(const_cast<KivImage&>(in.ka), whole, &out, 257, 1.0f, 0.0f));
        KivImage shown;
        check(ops.ImageDepthConvert(out, &shown, KIV_IMAGE_8U));
    };
    const Body displayPeer = [](const Inputs& in, KivImageOperation&, KivImage&, cv::Mat& dst) {
        in.a.convertTo(dst, CV_8U, 1.0 / 257.0);
    };
    registerSide("Display16", CV_16U, "kiv", display);
    registerSide("Display16", CV_16U, "cv", displayPeer);
    registerTurns("Display16", CV_16U, display, displayPeer);
}

// Keeps each run's real time to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }

    void printRatios() const
    {
        std::printf("\n%-24s %10s %10s %8s\n", "family", "kiv ms", "cv ms", "kiv/cv");
        for (const auto& [name, time] : m_times) {
            const size_t at = name.find("/kiv/");
            if (at == std::string::npos)
                continue;
            const std::string family = name.substr(0, at);
            const auto peer = m_times.find(family + "/cv" + name.substr(at + 4));
            if (peer == m_times.end())
                continue;
            std::printf("%-24s %10.3f %10.3f %8.2f\n", family.c_str(), time, peer->second, time / peer->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
