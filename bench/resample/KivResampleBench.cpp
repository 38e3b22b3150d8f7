// KivResample against cv::resize, fairly (see PeerComparison.h): every
// method, up (200 %) and down (50 %), on 64x64, 640x480, 2448x2048 and
// 4096x3072 grey images of 8 and 16 bits, one thread and all threads. The
// Gaussian-weighted reduction (method 5, a quarter of each side) is set
// against its plain peer: the same Gaussian window, then bilinear. Each
// side is timed over batches of calls lasting at least kBatchUs: a 64x64
// reduction takes well under a microsecond, where single calls would be
// measured against the clock's own cost and granularity. Both sides write
// into the same two outputs, taking them in turns call by call: a side
// that kept an output to itself would also keep where its pages fall, which
// moved a one-thread figure of the image operations by up to a fifth from
// one process to the next.
#include "KivImage.h"
#include "KivResample.h"
#include "PeerComparison.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <map>
#include <memory>
#include <string>
#include <tuple>

using KIVNS::KivImage;
using KIVNS::KivResample;

namespace {

constexpr int kFlags[] = {cv::INTER_LINEAR, cv::INTER_NEAREST, cv::INTER_AREA, cv::INTER_CUBIC, cv::INTER_LANCZOS4};
constexpr const char* kMethodNames[] = {"Linear", "Nearest", "Area", "Cubic", "Lanczos", "Weighted"};
const cv::Size kSizes[] = {{64, 64}, {640, 480}, {2448, 2048}, {4096, 3072}};
constexpr double kBatchUs = 20.0;

// One random grey source per depth and size, made once and shared by both sides.
struct Source {
    cv::Mat mat;
    KivImage image;
};

Source& source(int depth, cv::Size size)
{
    static std::map<std::tuple<int, int, int>, Source> cache;
    Source& s = cache[{depth, size.width, size.height}];
    if (s.mat.empty()) {
        s.mat.create(size, depth);
        cv::randu(s.mat, 0, depth == CV_8U ? 256 : 65536);
        s.image.SetMat(s.mat);
    }
    return s;
}

int gaussianWindow(float factor)
{
    const int size = static_cast<int>(factor * 3.f / 2.f);
    return size % 2 == 0 ? size + 1 : size;
}

// What a call writes into; the peer writes into the same matrix as ours.
struct Outputs {
    KivImage image;
    cv::Mat blurred;
};

// The two outputs, taken by the sides in turns.
struct Sides {
    Outputs& oursNext() { return out[turns.ours()]; }
    Outputs& peerNext() { return out[turns.peer()]; }

    KivResample resampler;
    Outputs out[2];
    peerbench::Turns turns;
};

void registerCase(int method, int depth, cv::Size size, int percent)
{
    const cv::Size to(std::max(1, size.width * percent / 100), std::max(1, size.height * percent / 100));
    const std::string key = std::string(kMethodNames[method]) + (depth == CV_8U ? "/8U/" : "/16U/") +
                            std::to_string(size.width) + "x" + std::to_string(size.height) + "/" +
                            std::to_string(percent) + "%";
    peerbench::registerCase(key, [=] {
        Source& src = source(depth, size);
        auto sides = std::make_shared<Sides>();
        peerbench::Call ours = [&src, sides, to, method] {
            benchmark::DoNotOptimize(
                sides->resampler.Resample(src.image, &sides->oursNext().image, to.width, to.height, method));
        };
        peerbench::Call peer;
        if (method == 5) {
            const cv::Size window(gaussianWindow(static_cast<float>(size.width) / to.width),
                                  gaussianWindow(static_cast<float>(size.height) / to.height));
            peer = [&src, sides, to, window] {
                Outputs& o = sides->peerNext();
                cv::GaussianBlur(src.mat, o.blurred, window, 0, 0, cv::BORDER_REFLECT_101);
                cv::resize(o.blurred, o.image.Mat(), to, 0, 0, cv::INTER_LINEAR);
            };
        } else {
            peer = [&src, sides, to, method] {
                cv::resize(src.mat, sides->peerNext().image.Mat(), to, 0, 0, kFlags[method]);
            };
        }
        return std::make_pair(ours, peer);
    }, kBatchUs);
}

void registerAll()
{
    for (const int depth : {CV_8U, CV_16U}) {
        for (const cv::Size size : kSizes) {
            for (int method = 0; method < 5; ++method) {
                for (const int percent : {200, 50})
                    registerCase(method, depth, size, percent);
            }
            registerCase(5, depth, size, 25);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    return peerbench::runAll(argc, argv, [] {
        Sides sides;
        benchmark::DoNotOptimize(
            sides.resampler.Resample(source(CV_8U, kSizes[0]).image, &sides.oursNext().image, 32, 32, 0));
    });
}
