// Streamed (non-temporal) against plain stores for the element-wise
// kernels, to place the size from which a call streams its output: the same
// bands of the same images, once through the streamed kernel and once
// through OpenCV's row function, alternating within every iteration (see
// PeerComparison.h), with one thread and with all threads. The table's
// ratio is streamed time over plain time: below 1 streaming pays. A unary
// operation (Not: one image read, one written) and a binary one (AbsDiff:
// two read, one written) on 8- and 16-bit images; each case's name ends in
// the megabytes the call reads and writes.
#include "BenchInputs.h"
#include "HalBands.h"
#include "PeerComparison.h"
#include "RowSplit.h"
#include "StreamKernels.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/hal.hpp>

#include <cstdio>
#include <memory>

namespace {

using tbbup::BandOp;

// Megabytes read and written by one call, around the thresholds and up to
// far past any cache (a case holds up to 1.5 GB at the largest size);
// the images are 2048 samples wide.
const int kMegabytes[] = {4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 64, 96, 128, 256, 512};
constexpr int kWidth = 2048;

// One side's images: its own inputs and output, so that neither side finds
// the other's data in the caches.
struct Side {
    BenchInputs in;
    cv::Mat dst;
};

template <typename T>
tbbup::HalRowFunction<T> plainFunction(BandOp op);

template <>
tbbup::HalRowFunction<unsigned char> plainFunction<unsigned char>(BandOp op)
{
    return op == BandOp::Not ? cv::hal::not8u : cv::hal::absdiff8u;
}

template <>
tbbup::HalRowFunction<unsigned short> plainFunction<unsigned short>(BandOp)
{
    return cv::hal::absdiff16u;
}

// Not works on the bytes of the samples, as the bitwise operations do.
template <typename T>
void run(BandOp op, bool stream, Side& s)
{
    const cv::Mat& a = s.in.a;
    const cv::Mat& b = op == BandOp::Not ? a : s.in.b;
    const long long perRow = static_cast<long long>(a.cols) * a.channels();
    tbbup::runRowBands(
        [&](int first, int end) {
            if (stream)
                tbbup::streamBand<T>(op, a, b, s.dst, first, end);
            else
                tbbup::halBand<T>(plainFunction<T>(op), a, b, s.dst, first, end);
        },
        a.rows, perRow, 0, tbbup::kMemoryBoundSerialSamples);
}

void registerOp(const char* name, BandOp op)
{
    const int images = op == BandOp::Not ? 2 : 3;
    for (const int depth : {CV_8U, CV_16U}) {
        for (const int mb : kMegabytes) {
            const long long rowBytes = static_cast<long long>(images) * kWidth * CV_ELEM_SIZE(depth);
            const cv::Size size(kWidth, static_cast<int>((static_cast<long long>(mb) << 20) / rowBytes));
            char key[64];
            std::snprintf(key, sizeof key, "%s/%s/%03dMB/%dx%d", name, depth == CV_8U ? "8U" : "16U", mb, size.width,
                          size.height);
            peerbench::registerCase(key, [=] {
                auto streamed = std::make_shared<Side>();
                auto plain = std::make_shared<Side>();
                for (Side* s : {streamed.get(), plain.get()}) {
                    s->in.fill(depth, size);
                    s->dst.create(size, depth);
                }
                const bool bytes = op == BandOp::Not || depth == CV_8U;
                auto call = [op, bytes](const std::shared_ptr<Side>& s, bool stream) {
                    return [op, bytes, s, stream] {
                        if (bytes)
                            run<unsigned char>(op, stream, *s);
                        else
                            run<unsigned short>(op, stream, *s);
                    };
                };
                return std::make_pair(peerbench::Call(call(streamed, true)), peerbench::Call(call(plain, false)));
            });
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!__builtin_cpu_supports("avx512bw")) {
        std::printf("no AVX-512BW: nothing is streamed on this processor\n");
        return 0;
    }
    std::printf("ratio = streamed / plain\n");
    registerOp("Not", BandOp::Not);
    registerOp("AbsDiff", BandOp::AbsDiff);
    return peerbench::runAll(argc, argv);
}
