// Frames from the simulated cameras to a frame sink: frames per second for
// one camera and four at once at 2048x1000 16-bit, at the camera's own 30
// frames/s and as fast as the pipeline goes, each beside the same grab with
// no sink (frames counted, never copied or delivered); and the time from
// OpenCamera to the first delivered frame.
#include "DeviceLogic.h"
#include "GenApi.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace DeviceLogic;

namespace {

// The throughput cases share grab(), which opens and configures the cameras, waits for a first
// frame from each, then spends one iteration per further frame. CountingSink turns frame callbacks
// into a count the benchmark thread can sleep on, while runs without sinks poll the library's
// statistics instead. library() has to be called before a camera is opened, because its first call
// initialises DeviceLogic.
const std::vector<std::string> kCameras{"Sim3D-0001", "Sim3D-0002", "Sim3D-0003", "SimGigE3D-0004"};

class CountingSink : public IFrameSink {
public:
    void OnFrame(const GrabFrame& frame) override
    {
        // Reads one sample so that the delivered pixels are touched: row 500, column 512 of a
        // 2048x1000 frame. The image must hold 16-bit samples. This runs outside the lock, hence
        // the atomic checksum.
        checksum += frame.image.at<uint16_t>(frame.height / 2, frame.width / 4);
        {
            std::lock_guard<std::mutex> guard(mutex);
            ++frames;
        }
        // The count changed under the mutex, so a waiter cannot miss it between its test and its
        // sleep. Notifying after the unlock spares the woken thread a wait for the mutex.
        arrived.notify_all();
    }
    void waitFor(uint64_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Returns at once if the count is already reached. There is no timeout, so the camera must
        // still be grabbing.
        arrived.wait(lock, [&] { return frames >= count; });
    }
    uint64_t count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return frames;
    }

    std::mutex mutex;
    std::condition_variable arrived;
    uint64_t frames = 0;
    std::atomic<uint64_t> checksum{0};
};

// One library instance for the whole run, on a settings file of its own.
struct Library {
    Library()
    {
        // Set before Init so that the path is in place when the library starts. setenv copies the
        // string, so the temporary may die with the statement.
        setenv("KIV_DEVICELOGIC_SETTINGS", folder.filePath("DeviceLogic.ini").toUtf8().constData(), 1);
        Init();
    }
    ~Library() { UnInit(); }
    // Destroyed after the destructor's body, so the folder still exists while UnInit runs.
    QTemporaryDir folder;
};

Library& library()
{
    static Library instance;
    return instance;
}

void configure(const std::string& id, double frameRate)
{
    GenApi::INodeMap* map = GetAttrNodeMap(FOCUS_CAMERA, id, NODEMAP_DEVICE);
    // Offsets go to zero first because GenICam cameras commonly limit Width and Height to what the
    // offsets leave free.
    GenApi::CIntegerPtr(map->GetNode("OffsetX"))->SetValue(0);
    GenApi::CIntegerPtr(map->GetNode("OffsetY"))->SetValue(0);
    GenApi::CIntegerPtr(map->GetNode("Width"))->SetValue(2048);
    GenApi::CIntegerPtr(map->GetNode("Height"))->SetValue(1000);
    GenApi::CFloatPtr(map->GetNode("AcquisitionFrameRate"))->SetValue(frameRate);
    GenApi::CIntegerPtr(GetAttrNodeMap(FOCUS_CAMERA, id, NODEMAP_TRANSPORT)->GetNode("StreamBufferCount"))
        ->SetValue(8);
}

double peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB. It is the peak of the whole process so far, so a later
    // benchmark never reports less than an earlier one.
    return usage.ru_maxrss / 1024.0;
}

// Grabs with `cameras` cameras for the benchmark's iterations, one
// iteration per frame of every camera; with sinks = false the frames are only
// counted by DeviceLogic.
void grab(benchmark::State& state, size_t cameras, double frameRate, bool sinks)
{
    library();
    // Sinks are registered by raw pointer, so each needs an address that stays put while the
    // vector grows.
    std::vector<std::unique_ptr<CountingSink>> counters;
    for (size_t i = 0; i < cameras; ++i) {
        OpenCamera(kCameras[i]);
        configure(kCameras[i], frameRate);
        counters.push_back(std::make_unique<CountingSink>());
        if (sinks)
            RegisterFrameSink(kCameras[i], counters.back().get());
        StartGrab(kCameras[i]);
    }
    auto delivered = [&](size_t i) {
        if (sinks)
            return counters[i]->count();
        GrabStatistics statistics;
        GetGrabStatistics(kCameras[i], &statistics);
        return statistics.frames;
    };
    // Settle: the first frame of each camera.
    for (size_t i = 0; i < cameras; ++i)
        while (delivered(i) < 1)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::vector<uint64_t> start(cameras);
    for (size_t i = 0; i < cameras; ++i)
        start[i] = delivered(i);
    uint64_t target = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // A running total, so frames that came in while another camera was awaited still count.
        // With start 3, the tenth iteration needs 13 frames from that camera.
        ++target;
        for (size_t i = 0; i < cameras; ++i) {
            if (sinks)
                counters[i]->waitFor(start[i] + target);
            else
                while (delivered(i) < start[i] + target)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    uint64_t frames = 0;
    uint64_t dropped = 0;
    for (size_t i = 0; i < cameras; ++i) {
        // Counts what really arrived, which can exceed the iterations when one camera outruns the
        // slowest.
        frames += delivered(i) - start[i];
        GrabStatistics statistics;
        GetGrabStatistics(kCameras[i], &statistics);
        dropped += statistics.dropped;
        if (sinks)
            UnRegisterFrameSink(kCameras[i], counters[i].get());
        CloseCamera(kCameras[i]);
    }
    // Four cameras with 60 frames each in 2 s give 240 / 2 / 4 = 30 here and 120 in total.
    state.counters["frames/s per camera"] = frames / seconds / static_cast<double>(cameras);
    state.counters["frames/s total"] = frames / seconds;
    state.counters["dropped"] = static_cast<double>(dropped);
    state.counters["peak MiB"] = peakMemoryMiB();
}

void BM_OneCamera30fps_ToSink(benchmark::State& state) { grab(state, 1, 30.0, true); }
void BM_OneCamera30fps_NoSink(benchmark::State& state) { grab(state, 1, 30.0, false); }
void BM_FourCameras30fps_ToSink(benchmark::State& state) { grab(state, 4, 30.0, true); }
void BM_FourCameras30fps_NoSink(benchmark::State& state) { grab(state, 4, 30.0, false); }
// 1000 frames/s of this size would be about 4.1 GB/s per camera, so the pipeline is expected to
// set the pace.
void BM_OneCameraFullSpeed_ToSink(benchmark::State& state) { grab(state, 1, 1000.0, true); }
void BM_OneCameraFullSpeed_NoSink(benchmark::State& state) { grab(state, 1, 1000.0, false); }
void BM_FourCamerasFullSpeed_ToSink(benchmark::State& state) { grab(state, 4, 1000.0, true); }
void BM_FourCamerasFullSpeed_NoSink(benchmark::State& state) { grab(state, 4, 1000.0, false); }

void BM_OpenCameraToFirstFrame(benchmark::State& state)
{
    library();
    OpenCamera("Sim3D-0001");
    configure("Sim3D-0001", 30.0);
    CloseCamera("Sim3D-0001");
    CountingSink sink;
    RegisterFrameSink("Sim3D-0001", &sink);
    for (auto _ : state) {
        // Read before opening, so the first new frame counts even if it arrives before the wait
        // begins.
        const uint64_t before = sink.count();
        const auto begin = std::chrono::steady_clock::now();
        OpenCamera("Sim3D-0001");
        StartGrab("Sim3D-0001");
        sink.waitFor(before + 1);
        // Taken before CloseCamera, so closing stays out of the reported time.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        CloseCamera("Sim3D-0001");
    }
    UnRegisterFrameSink("Sim3D-0001", &sink);
    state.counters["peak MiB"] = peakMemoryMiB();
}

// The benchmark thread mostly sleeps, so wall time is reported, not its CPU time. 60 iterations at
// 30 frames/s take about 2 s.
BENCHMARK(BM_OneCamera30fps_ToSink)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneCamera30fps_NoSink)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourCameras30fps_ToSink)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourCameras30fps_NoSink)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneCameraFullSpeed_ToSink)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneCameraFullSpeed_NoSink)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourCamerasFullSpeed_ToSink)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourCamerasFullSpeed_NoSink)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCameraToFirstFrame)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
