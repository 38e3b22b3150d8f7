// KivImageOperation against its OpenCV peers, fairly (see PeerComparison.h):
// every family on 64x64, 640x480, 2448x2048 and 4096x3072 single-channel
// images of 8 and 16 bits, one thread and all threads; the table at the end
// gives each case's median time over its peer's.
//
// Each side is timed over batches of calls lasting at least kBatchUs: a
// 64x64 call takes 0.1 to 1 us, and timed one by one its figure moved by
// a third from one run to the next while the clock's granularity (about
// 10 ns) and cost were a tenth of it. There are two copies of the inputs
// (the same samples) and two sets of outputs, and the sides take them in
// turns, call by call, each call working on the set the previous call did
// not touch: with one shared copy, whatever one side leaves in the caches
// is found there by the other, and a side whose output bypasses the caches
// (ours on large images) leaves the inputs there for its peer. A side that
// kept one set to itself would also keep where that set's pages fall: on
// a 640x480 not, the very same OpenCV call on two sets, each kept by one
// side, read 0.72 to 1.16 times the other's time from one process to the
// next (load 17); taking the sets in turns, 0.99 to 1.02.
#include "BenchInputs.h"
#include "KivImage.h"
#include "KivImageOperation.h"
#include "ModuleState.h"
#include "PeerComparison.h"
#include "RowSplit.h"
#include "StreamKernels.h"

#include <opencv2/core.hpp>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>

using KIVNS::KivImage;
using KIVNS::KivImageOperation;

namespace {

const cv::Size kSizes[] = {{64, 64}, {640, 480}, {2448, 2048}, {4096, 3072}};
constexpr double kBatchUs = 20.0;

// Two random images per depth and size, made once, in two copies (0 and
// 1) of the same samples.
using Inputs = BenchInputs;

Inputs& inputs(int depth, cv::Size size, int copy)
{
    static std::map<std::tuple<int, int, int, int>, Inputs> cache;
    Inputs& in = cache[{depth, size.width, size.height, copy}];
    if (in.a.empty())
        in.fill(depth, size);
    return in;
}

// What a call writes into; kept across the iterations of a case. Ours and
// the peer write their results into the same matrices (`dst` is `out`'s),
// so that the sides taking the sets in turns also take turns at the pages
// of the outputs, and no call finds an output of another size or type.
struct Outputs {
    KivImage out;
    KivImage shown;
    cv::Mat& dst = out.Mat();
    cv::Mat work;
};

// Two sets of inputs and outputs, taken by the sides in turns.
struct Sets {
    Sets(int depth, cv::Size size) : in{&inputs(depth, size, 0), &inputs(depth, size, 1)} {}

    Inputs* in[2];
    Outputs out[2];
    peerbench::Turns turns;
};

void check(long status)
{
    if (status != 0)
        std::fprintf(stderr, "status %ld\n", status);
}

// The peer of the comparisons. cv::compare writes an 8-bit mask; ours
// writes an image of the source's depth (marked samples set, the others
// kept). On 16-bit images the peer's mask is therefore widened to 16 bits
// as well: the same bytes written, in OpenCV's cheapest two steps (keeping
// the unmarked samples too would cost it a copy and a masked set more).
void compareInto(const cv::Mat& a, cv::InputArray b, Outputs& o)
{
    if (a.depth() == CV_8U) {
        cv::compare(a, b, o.dst, cv::CMP_GT);
        return;
    }
    cv::compare(a, b, o.work, cv::CMP_GT);
    o.work.convertTo(o.dst, a.depth());
}

using Ours = std::function<void(Inputs&, KivImageOperation&, Outputs&)>;
using Peer = std::function<void(const Inputs&, Outputs&)>;

void registerPair(const std::string& family, const Ours& ours, const Peer& peer, bool sixteenOnly = false)
{
    for (const int depth : {CV_8U, CV_16U}) {
        if (sixteenOnly && depth != CV_16U)
            continue;
        for (const cv::Size size : kSizes) {
            const std::string key = family + (depth == CV_8U ? "/8U/" : "/16U/") + std::to_string(size.width) +
                                    "x" + std::to_string(size.height);
            peerbench::registerCase(
                key,
                [=] {
                    auto ops = std::make_shared<KivImageOperation>();
                    auto sets = std::make_shared<Sets>(depth, size);
                    return std::make_pair(peerbench::Call([ops, sets, ours] {
                                              const int k = sets->turns.ours();
                                              ours(*sets->in[k], *ops, sets->out[k]);
                                          }),
                                          peerbench::Call([sets, peer] {
                                              const int k = sets->turns.peer();
                                              peer(*sets->in[k], sets->out[k]);
                                          }));
                },
                kBatchUs);
        }
    }
}

// The plainest passes that read one 8-bit image and write another, split
// into the library's row bands on its threads (the same split, threshold
// and setting as BitNot and CompareConst): what this machine allows those
// kernels. A memory copy; a bitwise not of 64 bytes at a time with plain
// stores; the same with non-temporal stores.
enum class Floor { Copy, Not, NotStreamed };

#if defined(__x86_64__)
__attribute__((target("avx512f,avx512bw"))) void notPlain(const unsigned char* a, unsigned char* d, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i x = _mm512_loadu_si512(a + i);
        _mm512_storeu_si512(d + i, _mm512_ternarylogic_epi32(x, x, x, 0x55));
    }
    for (; i < n; ++i)
        d[i] = static_cast<unsigned char>(~a[i]);
}

struct NotLanes {
    __attribute__((target("avx512f,avx512bw"))) __m512i operator()(__m512i x, __m512i) const
    {
        return _mm512_ternarylogic_epi32(x, x, x, 0x55);
    }
};
#endif

void floorBand(Floor kind, const cv::Mat& a, cv::Mat& dst, int first, int end)
{
    const std::size_t bytes = static_cast<std::size_t>(end - first) * a.cols;
    const unsigned char* src = a.ptr(first);
    unsigned char* out = dst.ptr(first);
    if (kind == Floor::Copy || !__builtin_cpu_supports("avx512bw")) {
        std::memcpy(out, src, bytes);
        return;
    }
#if defined(__x86_64__)
    if (kind == Floor::Not) {
        notPlain(src, out, bytes);
        return;
    }
    tbbup::streamBytes(src, nullptr, out, bytes, NotLanes());
    _mm_sfence();
#endif
}

void floorPass(Floor kind, const cv::Mat& a, cv::Mat& dst)
{
    dst.create(a.size(), a.type());
    tbbup::runRowBands([kind, &a, &dst](int first, int end) { floorBand(kind, a, dst, first, end); }, a.rows,
                       static_cast<long long>(a.cols) * a.channels(), kivops::ModuleState::settings().rowSplit,
                       tbbup::kMemoryBoundSerialSamples);
}

// Each floor against the peers of BitNot and CompareConst, on the largest
// 8-bit images, whose rows the floor reads as one run of bytes. The rows
// ending in "warm" run each side's calls back to back for kWarmBatchUs per
// turn, the library's own calls as well: between calls the worker threads
// stay awake, so they show what memory allows apart from waking the
// workers, which on a virtual machine join a call up to 150 us after it
// starts (the peer runs on the caller's thread and never waits for them).
constexpr double kWarmBatchUs = 2000.0;

void registerFloors()
{
    const cv::Size size = kSizes[std::size(kSizes) - 1];
    using Pass = std::function<void(Inputs&, KivImageOperation&, cv::Mat&, KivImage&)>;
    const auto floor = [](Floor kind) {
        return Pass([kind](Inputs& in, KivImageOperation&, cv::Mat& dst, KivImage&) { floorPass(kind, in.a, dst); });
    };
    struct Peer8 {
        const char* name;
        Peer peer;
        Pass library;
    };
    const Peer8 peers[] = {
        {"BitNot", [](const Inputs& in, Outputs& o) { cv::bitwise_not(in.a, o.dst); },
         [](Inputs& in, KivImageOperation& ops, cv::Mat&, KivImage& out) {
             check(ops.BitNot(in.ka, in.whole, &out));
         }},
        {"CompareConst", [](const Inputs& in, Outputs& o) { compareInto(in.a, 100, o); },
         [](Inputs& in, KivImageOperation& ops, cv::Mat&, KivImage& out) {
             check(ops.CompareConst(in.ka, in.whole, &out, 100, 7));
         }}};
    for (const Peer8& p : peers) {
        const std::pair<std::string, Pass> passes[] = {{".floorcopy", floor(Floor::Copy)},
                                                       {".floornot", floor(Floor::Not)},
                                                       {".floornotstream", floor(Floor::NotStreamed)},
                                                       {"", p.library}};
        for (const auto& [passName, pass] : passes) {
            for (const bool warm : {false, true}) {
                // The library's own cold row is the table's regular one.
                if (passName.empty() && !warm)
                    continue;
                const std::string key = p.name + passName + (warm ? ".warm" : "") + "/8U/" +
                                        std::to_string(size.width) + "x" + std::to_string(size.height);
                peerbench::registerCase(
                    key,
                    [size, pass = pass, peer = p.peer] {
                        auto ops = std::make_shared<KivImageOperation>();
                        auto sets = std::make_shared<Sets>(CV_8U, size);
                        return std::make_pair(peerbench::Call([ops, sets, pass] {
                                                  const int k = sets->turns.ours();
                                                  pass(*sets->in[k], *ops, sets->out[k].dst, sets->out[k].out);
                                              }),
                                              peerbench::Call([sets, peer] {
                                                  const int k = sets->turns.peer();
                                                  peer(*sets->in[k], sets->out[k]);
                                              }));
                    },
                    warm ? kWarmBatchUs : kBatchUs);
            }
        }
    }
}

void registerAll()
{
    registerPair(
        "Add",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            KivPoint origin;
            check(ops.Add(in.ka, in.kb, &o.out, origin, 0.0, 1.0f, 0.0f));
        },
        [](const Inputs& in, Outputs& o) { cv::add(in.a, in.b, o.dst); });
    registerPair(
        "AddGainOffset",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            KivPoint origin;
            check(ops.Add(in.ka, in.kb, &o.out, origin, 0.0, 0.5f, 3.0f));
        },
        [](const Inputs& in, Outputs& o) {
            cv::addWeighted(in.a, 0.5, in.b, 0.5, 3.0, o.dst);
        });
    registerPair(
        "Multiply",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            KivPoint origin;
            check(ops.Multiply(in.ka, in.kb, &o.out, origin, 0.0, 0.01f,
                               0.0f));
        },
        [](const Inputs& in, Outputs& o) { cv::multiply(in.a, in.b, o.dst, 0.01); });
    registerPair(
        "AddConst",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            check(ops.AddConst(in.ka, in.whole, &o.out, 10, 1.5f, 2.0f));
        },
        [](const Inputs& in, Outputs& o) { in.a.convertTo(o.dst, -1, 1.5, 17.0); });
    registerPair(
        "DivideConst",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            check(ops.DivideConst(in.ka, in.whole, &o.out, 3, 1.0f, 0.0f));
        },
        [](const Inputs& in, Outputs& o) { in.a.convertTo(o.dst, -1, 1.0 / 3.0); });
    registerPair(
        "Compare",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            check(ops.Compare(in.ka, in.kb, &o.out, 7));
        },
        [](const Inputs& in, Outputs& o) { compareInto(in.a, in.b, o); });
    registerPair(
        "CompareConst",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            check(ops.CompareConst(in.ka, in.whole, &o.out, 100, 7));
        },
        [](const Inputs& in, Outputs& o) { compareInto(in.a, 100, o); });
    registerPair(
        "BitAnd",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            KivPoint origin;
            check(ops.BitAnd(in.ka, in.kb, &o.out, origin, 0.0));
        },
        [](const Inputs& in, Outputs& o) { cv::bitwise_and(in.a, in.b, o.dst); });
    registerPair(
        "BitXorConst",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            check(ops.BitXorConst(in.ka, in.whole, &o.out, 0x55));
        },
        [](const Inputs& in, Outputs& o) {
            cv::bitwise_xor(in.a, cv::Scalar::all(0x55), o.dst);
        });
    registerPair(
        "BitNot",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            check(ops.BitNot(in.ka, in.whole, &o.out));
        },
        [](const Inputs& in, Outputs& o) { cv::bitwise_not(in.a, o.dst); });
    registerPair(
        "PixelMax",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            check(ops.PixelMax(in.both, &o.out));
        },
        [](const Inputs& in, Outputs& o) { cv::max(in.a, in.b, o.dst); });
    registerPair(
        "PixelMinConst",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            check(ops.PixelMinConst(in.ka, in.whole, &o.out, 100));
        },
        [](const Inputs& in, Outputs& o) { cv::min(in.a, 100.0, o.dst); });
    registerPair(
        "PixelAverage",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            check(ops.PixelAverage(in.both, &o.out, 0));
        },
        [](const Inputs& in, Outputs& o) {
            cv::addWeighted(in.a, 0.5, in.b, 0.5, 0.0, o.dst);
        });
    registerPair(
        "Difference",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            check(ops.Difference(in.ka, in.kb, &o.out));
        },
        [](const Inputs& in, Outputs& o) { cv::absdiff(in.a, in.b, o.dst); });
    registerPair(
        "DifferenceConst",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            check(ops.DifferenceConst(in.ka, in.whole, &o.out, 100));
        },
        [](const Inputs& in, Outputs& o) {
            cv::absdiff(in.a, cv::Scalar::all(100), o.dst);
        });
    registerPair(
        "Sqrt",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            check(ops.Sqrt(in.ka, in.whole, &o.out));
        },
        [](const Inputs& in, Outputs& o) {
            in.a.convertTo(o.work, CV_32F);
            cv::sqrt(o.work, o.work);
            o.work.convertTo(o.dst, in.a.type());
        });
    // The image window's road for 16-bit pictures: DivideConst by 257, then
    // ImageDepthConvert to 8 bits, against one scaled convertTo, OpenCV's
    // cheapest way to the same 8-bit picture. Ours also writes the 16-bit
    // quotients (DivideConst's result) and reads them again: on images past
    // the caches it moves about twice the bytes of the peer.
    registerPair(
        "Display16",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            check(ops.DivideConst(in.ka, in.whole, &o.out, 257, 1.0f, 0.0f));
            check(ops.ImageDepthConvert(o.out, &o.shown, KIV_IMAGE_8U));
        },
        [](const Inputs& in, Outputs& o) { in.a.convertTo(o.shown.Mat(), CV_8U, 1.0 / 257.0); }, true);
    // The same road against OpenCV taking the same two steps into the same
    // two outputs: the 16-bit quotients, then the 8-bit picture.
    registerPair(
        "Display16TwoSteps",
        [](Inputs& in, KivImageOperation& ops, Outputs& o) {
            check(ops.DivideConst(in.ka, in.whole, &o.out, 257, 1.0f, 0.0f));
            check(ops.ImageDepthConvert(o.out, &o.shown, KIV_IMAGE_8U));
        },
        [](const Inputs& in, Outputs& o) {
            in.a.convertTo(o.dst, CV_16U, 1.0 / 257.0);
            o.dst.convertTo(o.shown.Mat(), CV_8U);
        },
        true);
    registerFloors();
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    return peerbench::runAll(argc, argv, [] {
        KivImageOperation ops;
        Outputs o;
        Inputs& in = inputs(CV_8U, kSizes[0], 0);
        check(ops.BitNot(in.ka, in.whole, &o.out));
    });
}
