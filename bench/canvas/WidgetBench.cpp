// The image window under a live stream and under many draw records.
//
// Stream: a worker thread sets 2448 x 2048 backgrounds (8-bit and 16-bit)
// through the window's worker road: setRunBackground renders the frame on
// the worker, then the worker asks the GUI thread for a repaint through the
// semaphore signal and waits until it is on screen. The GUI thread runs its
// event loop meanwhile. Reported: frames per second, and the GUI thread's
// busy share (its own CPU time over the wall time of the run). Once as fast
// as the worker can go, once paced at 60 frames per second.
//
// Repaint: one synchronous repaint of the view with 100, 1 000 and 10 000
// image-layer draw records over an 8-bit background.
//
// Mouse readout: one mouse move over the image as the view reports it, read
// out into the status line, on 16-bit images of 640 x 480 and 4096 x 3072
// (the time per move must not grow with the image) and on an 8-bit image
// for comparison.
//
// The window is 1280 x 1024 on the offscreen platform. The load average is
// printed before and after: the machine is shared.
#include "../support/PeerComparison.h"

#include "ImageCtrlView.h"
#include "ImageWndShape.h"
#include "KivImage.h"
#include "PictureCanvas.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <QApplication>
#include <QEventLoop>
#include <QSemaphore>

#include <chrono>
#include <memory>
#include <thread>
#include <time.h>
#include <vector>

namespace {

constexpr int kWidth = 2448;
constexpr int kHeight = 2048;
constexpr int kFramesPerRun = 60;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Window {
    Window()
    {
        canvas.create();
        canvas.resize(1280, 1024);
        canvas.show();
        QApplication::processEvents();
    }
    ~Window() { canvas.destroy(); }
    PictureCanvas canvas;
};

std::vector<KivImage> frames(KivImageType depth)
{
    std::vector<KivImage> out;
    cv::RNG rng(7);
    for (int i = 0; i < 4; ++i) {
        out.emplace_back(kWidth, kHeight, depth, 1);
        rng.fill(out.back().Mat(), cv::RNG::UNIFORM, 0, depth == KIV_IMAGE_16U ? 65536 : 256);
    }
    return out;
}

// Worker: one frame, then a repaint on the GUI thread that it waits for.
void pushFrame(PictureCanvas* canvas, KivImage* frame)
{
    canvas->setRunBackground(frame);
    QSemaphore shown(0);
    emit canvas->sendRepaintBlocking(reinterpret_cast<qlonglong>(&shown));
    shown.acquire();
}

void BM_BackgroundStream(benchmark::State& state)
{
    const KivImageType depth = state.range(0) == 16 ? KIV_IMAGE_16U : KIV_IMAGE_8U;
    const double pacedFps = double(state.range(1));
    std::vector<KivImage> images = frames(depth);
    Window w;
    // The GUI thread sets the size once, so every streamed frame takes the
    // fast road (no size handshake).
    w.canvas.setBackground(&images[0]);
    QApplication::processEvents();

    double wallTotal = 0, guiTotal = 0, workerTotal = 0;
    long framesTotal = 0;
    for (auto _ : state) {
        QEventLoop loop;
        double workerCpu = 0;
        const auto start = std::chrono::steady_clock::now();
        const double guiStart = threadCpuSeconds();
        std::thread worker([&] {
            const double cpuStart = threadCpuSeconds();
            for (int i = 0; i < kFramesPerRun; ++i) {
                if (pacedFps > 0)
                    std::this_thread::sleep_until(start + std::chrono::duration<double>(i / pacedFps));
                pushFrame(&w.canvas, &images[i % images.size()]);
            }
            workerCpu = threadCpuSeconds() - cpuStart;
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        const double gui = threadCpuSeconds() - guiStart;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worker.join();
        state.SetIterationTime(wall);
        wallTotal += wall;
        guiTotal += gui;
        workerTotal += workerCpu;
        framesTotal += kFramesPerRun;
    }
    state.counters["fps"] = double(framesTotal) / wallTotal;
    state.counters["gui_busy"] = guiTotal / wallTotal;
    state.counters["worker_busy"] = workerTotal / wallTotal;
    state.counters["gui_ms_per_frame"] = 1000.0 * guiTotal / double(framesTotal);
}
BENCHMARK(BM_BackgroundStream)
    ->ArgNames({"bits", "paced_fps"})
    ->Args({8, 0})
    ->Args({16, 0})
    ->Args({8, 60})
    ->Args({16, 60})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

QList<ImageWndShape> records(int count)
{
    QList<ImageWndShape> out;
    cv::RNG rng(3);
    for (int i = 0; i < count; ++i) {
        const double x = rng.uniform(0.0, double(kWidth - 100));
        const double y = rng.uniform(0.0, double(kHeight - 100));
        ImageWndShape shape;
        switch (i % 4) {
        case 0:
            shape.fromLine(KivPoint(x, y), KivPoint(x + 80, y + 30));
            break;
        case 1:
            shape.fromRect1(KivPoint(x, y), KivPoint(x + 60, y + 40));
            break;
        case 2:
            shape.fromCircle(KivPoint(x + 30, y + 30), 25);
            break;
        default:
            shape.fromPoint(KivPoint(x, y));
            break;
        }
        out.append(shape);
    }
    return out;
}

void BM_RepaintRecords(benchmark::State& state)
{
    KivImage image(kWidth, kHeight, KIV_IMAGE_8U, 1);
    cv::RNG(5).fill(image.Mat(), cv::RNG::UNIFORM, 0, 256);
    Window w;
    w.canvas.setBackground(&image);
    QList<ImageWndShape> shapes = records(int(state.range(0)));
    w.canvas.displayShapes(shapes, PictureCanvas::ImageLayer, PictureCanvas::ROI);
    QApplication::processEvents();
    for (auto _ : state)
        w.canvas.view()->repaintImageLayer();
    state.counters["records"] = double(state.range(0));
}
BENCHMARK(BM_RepaintRecords)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MouseReadout(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const KivImageType depth = state.range(2) == 16 ? KIV_IMAGE_16U : KIV_IMAGE_8U;
    const int channels = int(state.range(3));
    KivImage image(width, height, depth, channels);
    cv::RNG(9).fill(image.Mat(), cv::RNG::UNIFORM, 0, depth == KIV_IMAGE_16U ? 65536 : 256);
    Window w;
    w.canvas.setBackground(&image);
    w.canvas.setImageMode(true, image);
    QApplication::processEvents();
    ImageCtrlView* view = w.canvas.view();
    long move = 0;
    for (auto _ : state) {
        // Strides that are prime to the sizes visit pixels all over the image.
        const QPointF pos(double((move * 37) % width) + 0.5, double((move * 53) % height) + 0.5);
        emit view->updateMousePosition(pos, true);
        ++move;
    }
    state.counters["megapixels"] = double(width) * height * 1e-6;
}
BENCHMARK(BM_MouseReadout)
    ->ArgNames({"width", "height", "bits", "channels"})
    ->Args({640, 480, 16, 1})
    ->Args({4096, 3072, 16, 1})
    ->Args({4096, 3072, 16, 3})
    ->Args({4096, 3072, 8, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    peerbench::printLoad("before");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    peerbench::printLoad("after");
    return 0;
}
