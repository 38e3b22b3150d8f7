// Frames from DeviceLogic to the paint of KivViewerImageWnd's cells. One
// frame's whole road into a cell (colouring, handing to the cell's image
// window, its render and paint) is shown beside the colouring alone done by
// OpenCV calls on the same data in the same run; the road from the simulated
// cameras runs with a real event loop.
#include "DeviceLogic.h"
#include "GenApi.h"
#include "KivViewerImageWnd.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <ctime>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <vector>

using KIVNS::KivViewerImageWnd;

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 1000;

// A tilted plane with a band of invalid samples, as the simulated camera draws.
const DeviceLogic::GrabFrame& benchFrame()
{
    static const DeviceLogic::GrabFrame frame = [] {
        DeviceLogic::GrabFrame f;
        f.cameraId = "bench";
        f.width = kWidth;
        f.height = kHeight;
        f.pixelFormat = DeviceLogic::PIXEL_FORMAT_COORD3D_C16;
        f.image = cv::Mat(kHeight, kWidth, CV_16UC1);
        for (int r = 0; r < kHeight; ++r)
            for (int c = 0; c < kWidth; ++c)
                f.image.at<uint16_t>(r, c) = (r >= 400 && r < 450) ? 0 : uint16_t(1000 + c * 10 + r * 5);
        f.invalidFlag = true;
        f.invalidValue = 0;
        return f;
    }();
    return frame;
}

void reportPeakMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Argument: width of the view cell (height three quarters of it).
void BM_FrameToCell_KivViewerImageWnd(benchmark::State& state)
{
    KivViewerImageWnd wnd;
    const int w = int(state.range(0));
    wnd.resize(w, w * 3 / 4 + 26);
    wnd.setCellCount(1);
    wnd.initRangeImageDisplay(QStringLiteral("bench"));
    wnd.show();
    const DeviceLogic::GrabFrame& frame = benchFrame();
    for (auto _ : state)
        wnd.OnFrame(frame);
    QApplication::processEvents();
    state.SetItemsProcessed(state.iterations());
    reportPeakMemory(state);
}

// The colouring alone by OpenCV calls, at the frame's size as the cell
// colours it: range of the valid samples, scaling to 8 bits, the jet map,
// invalid samples painted over.
void BM_FrameColouring_OpenCV(benchmark::State& state)
{
    const cv::Mat& src = benchFrame().image;
    for (auto _ : state) {
        const cv::Mat valid = src != 0;
        double lo = 0;
        double hi = 0;
        cv::minMaxLoc(src, &lo, &hi, nullptr, nullptr, valid);
        cv::Mat bytes;
        src.convertTo(bytes, CV_8U, hi > lo ? 255.0 / (hi - lo) : 0.0, hi > lo ? -lo * 255.0 / (hi - lo) : 0.0);
        cv::Mat colour;
        cv::applyColorMap(bytes, colour, cv::COLORMAP_JET);
        colour.setTo(cv::Scalar(96, 96, 96), ~valid);
        benchmark::DoNotOptimize(colour.data);
    }
    state.SetItemsProcessed(state.iterations());
    reportPeakMemory(state);
}

struct DeviceList : DeviceLogic::IDeviceListUpdate {
    std::mutex mutex;
    std::vector<std::string> cameras;
    void OnDeviceListUpdate(int, const std::vector<std::string>&, const std::vector<std::string>& ids) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        cameras = ids;
    }
};

// Range cameras of the simulated set, at most n.
std::vector<std::string> rangeCameras(size_t n)
{
    DeviceList list;
    DeviceLogic::RegisterDeviceListUpdateListener(&list);
    DeviceLogic::RefreshCameraList(7);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::string> ids;
    while (clock.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::lock_guard<std::mutex> lock(list.mutex);
        if (!list.cameras.empty()) {
            ids = list.cameras;
            break;
        }
    }
    DeviceLogic::UnRegisterDeviceListUpdateListener(&list);
    std::vector<std::string> out;
    for (const std::string& id : ids)
        if (out.size() < n && DeviceLogic::GetCameraInfo(id, DeviceLogic::CAM_INFO_TL_TYPE) != "4")
            out.push_back(id);
    return out;
}

// Sets the frame size, 30 frames per second and eight stream buffers, as the
// DeviceLogic benchmark does; returns the width times height the camera took.
int64_t configure(const std::string& camera)
{
    GenApi::INodeMap* map = DeviceLogic::GetAttrNodeMap(DeviceLogic::FOCUS_CAMERA, camera, DeviceLogic::NODEMAP_DEVICE);
    GenApi::INodeMap* transport =
        DeviceLogic::GetAttrNodeMap(DeviceLogic::FOCUS_CAMERA, camera, DeviceLogic::NODEMAP_TRANSPORT);
    if (!map || !transport)
        return 0;
    try {
        GenApi::CIntegerPtr width(map->GetNode("Width"));
        GenApi::CIntegerPtr height(map->GetNode("Height"));
        width->SetValue(kWidth);
        height->SetValue(kHeight);
        GenApi::CFloatPtr(map->GetNode("AcquisitionFrameRate"))->SetValue(30.0);
        GenApi::CIntegerPtr(transport->GetNode("StreamBufferCount"))->SetValue(8);
        return width->GetValue() * height->GetValue();
    } catch (const GenICam::GenericException&) {
        return 0;
    }
}

uint64_t deliveredFrames(const std::string& camera)
{
    DeviceLogic::GrabStatistics s;
    return DeviceLogic::GetGrabStatistics(camera, &s) == 0 ? s.frames : 0;
}

uint64_t droppedFrames(const std::vector<std::string>& cameras)
{
    uint64_t dropped = 0;
    for (const std::string& id : cameras) {
        DeviceLogic::GrabStatistics s;
        if (DeviceLogic::GetGrabStatistics(id, &s) == 0)
            dropped += s.dropped;
    }
    return dropped;
}

// Arguments: number of cameras grabbing at once, and whether their frames
// are shown in cells (1) or go nowhere (0: the same cameras and window, no
// cell given, the peer of the same run). Each iteration grabs three seconds;
// counters give the frames the cameras delivered, showed and painted per
// second per camera, the share of the GUI thread's time spent busy (its CPU
// time over the wall time), the frames the cameras dropped and those that
// gave way to a newer one in a cell, after a warm-up (its drops apart).
void BM_GrabToPaint(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    const bool inCells = state.range(1) != 0;
    DeviceLogic::Init();
    const std::vector<std::string> cameras = rangeCameras(n);
    if (cameras.size() < n) {
        state.SkipWithError("not enough simulated range cameras");
        DeviceLogic::UnInit();
        return;
    }
    KivViewerImageWnd wnd;
    wnd.resize(1280, 960);
    wnd.setCellCount(n == 1 ? 1 : 4);
    wnd.show();
    int64_t pixels = 0;
    for (const std::string& id : cameras) {
        DeviceLogic::OpenCamera(id);
        pixels = configure(id);
        if (inCells)
            wnd.initRangeImageDisplay(QString::fromStdString(id));
        DeviceLogic::StartGrab(id);
    }
    // Warm-up, not measured: until every camera has filled each of its eight
    // stream buffers once and every cell has painted (new pages cost this
    // machine far more than the frames themselves), at most five seconds.
    {
        QElapsedTimer clock;
        clock.start();
        auto warm = [&] {
            for (size_t i = 0; i < n; ++i)
                if (deliveredFrames(cameras[i]) < 10 || (inCells && wnd.paintedFrames(int(i)) < 2))
                    return false;
            return true;
        };
        while (!warm() && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const uint64_t droppedBefore = droppedFrames(cameras);
    double delivered = 0;
    double skipped = 0;
    double painted = 0;
    double shown = 0;
    double busy = 0;
    double wall = 0;
    for (auto _ : state) {
        std::vector<quint64> before;
        std::vector<quint64> shownBefore;
        std::vector<uint64_t> deliveredBefore;
        std::vector<quint64> skippedBefore;
        for (size_t i = 0; i < n; ++i) {
            skippedBefore.push_back(wnd.skippedFrames(int(i)));
            before.push_back(wnd.paintedFrames(int(i)));
            shownBefore.push_back(wnd.shownFrames(int(i)));
            deliveredBefore.push_back(deliveredFrames(cameras[i]));
        }
        const double cpu0 = threadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        // A real event loop: it sleeps while no frame waits, as the program's does.
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        const double seconds = clock.elapsed() / 1000.0;
        busy += threadCpuSeconds() - cpu0;
        wall += seconds;
        for (size_t i = 0; i < n; ++i) {
            painted += double(wnd.paintedFrames(int(i)) - before[i]);
            shown += double(wnd.shownFrames(int(i)) - shownBefore[i]);
            delivered += double(deliveredFrames(cameras[i]) - deliveredBefore[i]);
            skipped += double(wnd.skippedFrames(int(i)) - skippedBefore[i]);
        }
    }
    const uint64_t droppedAfter = droppedFrames(cameras);
    for (const std::string& id : cameras) {
        DeviceLogic::StopGrab(id);
        DeviceLogic::CloseCamera(id);
    }
    state.counters["delivered_fps_per_camera"] = wall > 0 ? delivered / wall / double(n) : 0.0;
    state.counters["shown_fps_per_camera"] = wall > 0 ? shown / wall / double(n) : 0.0;
    state.counters["painted_fps_per_camera"] = wall > 0 ? painted / wall / double(n) : 0.0;
    state.counters["gui_busy_pct"] = wall > 0 ? 100.0 * busy / wall : 0.0;
    state.counters["dropped"] = double(droppedAfter - droppedBefore);
    state.counters["dropped_warmup"] = double(droppedBefore);
    state.counters["cell_skipped"] = skipped;
    state.counters["frame_pixels"] = double(pixels);
    reportPeakMemory(state);
    DeviceLogic::UnInit();
}

// From OpenCamera to the first frame painted.
void BM_OpenToFirstFrame(benchmark::State& state)
{
    DeviceLogic::Init();
    const std::vector<std::string> cameras = rangeCameras(1);
    if (cameras.empty()) {
        state.SkipWithError("no simulated range camera");
        DeviceLogic::UnInit();
        return;
    }
    const std::string& id = cameras.front();
    KivViewerImageWnd wnd;
    wnd.resize(800, 600);
    wnd.setCellCount(1);
    wnd.show();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        DeviceLogic::OpenCamera(id);
        wnd.initRangeImageDisplay(QString::fromStdString(id));
        DeviceLogic::StartGrab(id);
        while (wnd.paintedFrames(0) == 0 && clock.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(clock.nsecsElapsed() * 1e-9);
        state.PauseTiming();
        DeviceLogic::StopGrab(id);
        DeviceLogic::CloseCamera(id);
        state.ResumeTiming();
    }
    reportPeakMemory(state);
    DeviceLogic::UnInit();
}

} // namespace

BENCHMARK(BM_FrameToCell_KivViewerImageWnd)->Arg(320)->Arg(640)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameColouring_OpenCV)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrabToPaint)
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->ArgNames({"cameras", "cells"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Keep the run's device settings away from the user's own.
    QTemporaryDir settings;
    qputenv("KIV_DEVICELOGIC_SETTINGS", settings.filePath("DeviceLogic.ini").toUtf8());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
