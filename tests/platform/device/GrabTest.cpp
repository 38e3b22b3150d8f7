#include "DeviceLogicFixture.h"

#include "GenApi.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <cmath>
#include <set>

using namespace DeviceLogic;

namespace {

// The simulated camera's drawing, as its documentation gives it.
int columnTerm(int sx, int sensorWidth) { return 6000 + 12000 * sx / sensorWidth; }
bool inBand(int sx, int sensorWidth, int band)
{
    return sx >= sensorWidth * (100 - band) / 200 && sx < sensorWidth * (100 + band) / 200;
}

class GrabTest : public DeviceLogicFixture {
protected:
    GenApi::INodeMap* openSmall(const std::string& id, int width, int height, int offsetX = 0)
    {
        EXPECT_EQ(OpenCamera(id), DL_OK);
        GenApi::INodeMap* map = GetAttrNodeMap(FOCUS_CAMERA, id, NODEMAP_DEVICE);
        EXPECT_NE(map, nullptr);
        GenApi::CIntegerPtr(map->GetNode("Width"))->SetValue(width);
        GenApi::CIntegerPtr(map->GetNode("Height"))->SetValue(height);
        GenApi::CIntegerPtr(map->GetNode("OffsetX"))->SetValue(offsetX);
        // Fast frames keep the test short.
        GenApi::CFloatPtr(map->GetNode("AcquisitionFrameRate"))->SetValue(200.0);
        return map;
    }
};

TEST_F(GrabTest, FramesCarryTheHeightMapWithItsInvalidBand)
{
    const int width = 256;
    const int height = 64;
    const int offsetX = 896; // the band lies across the middle of the 2048-wide sensor
    openSmall("Sim3D-0001", width, height, offsetX);
    FrameCollector frames;
    ASSERT_EQ(RegisterFrameSink("Sim3D-0001", &frames), DL_OK);
    const UnregisterOnExit unregister1([&] { UnRegisterFrameSink("Sim3D-0001", &frames); });
    ASSERT_EQ(StartGrab("Sim3D-0001"), DL_OK);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_GRABBING), "1");
    ASSERT_TRUE(waitFor([&] { return frames.count() >= 3; }));
    ASSERT_EQ(StopGrab("Sim3D-0001"), DL_OK);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_GRABBING), "0");
    const size_t afterStop = frames.count();

    const auto taken = frames.take();
    std::set<uint64_t> ids;
    for (const GrabFrame& frame : taken) {
        ids.insert(frame.frameId);
        ASSERT_EQ(frame.cameraId, "Sim3D-0001");
        ASSERT_EQ(frame.width, width);
        ASSERT_EQ(frame.height, height);
        ASSERT_EQ(frame.pixelFormat, PIXEL_FORMAT_COORD3D_C16);
        ASSERT_EQ(frame.image.type(), CV_16UC1);
        ASSERT_EQ(frame.image.cols, width);
        ASSERT_EQ(frame.image.rows, height);
        EXPECT_DOUBLE_EQ(frame.scale, 0.002);
        EXPECT_DOUBLE_EQ(frame.offset, 10.0);
        EXPECT_TRUE(frame.invalidFlag);
        EXPECT_DOUBLE_EQ(frame.invalidValue, 0.0);
        for (int y = 0; y < height; ++y) {
            const uint16_t* row = frame.image.ptr<uint16_t>(y);
            // The row term is common to the row: differences follow the columns.
            const int rowTerm = row[0] - columnTerm(offsetX, 2048);
            ASSERT_GE(rowTerm, 0);
            ASSERT_LE(rowTerm, 8000);
            for (int x = 0; x < width; ++x) {
                const int sx = x + offsetX;
                if (inBand(sx, 2048, 10))
                    ASSERT_EQ(row[x], 0) << x << "," << y;
                else
                    ASSERT_EQ(row[x], columnTerm(sx, 2048) + rowTerm) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(ids.size(), taken.size());
    EXPECT_EQ(*ids.begin(), 1u);
    // The map moves from frame to frame.
    EXPECT_NE(cv::norm(taken[0].image, taken[1].image, cv::NORM_INF), 0.0);

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(frames.count(), afterStop);
    GrabStatistics statistics;
    ASSERT_EQ(GetGrabStatistics("Sim3D-0001", &statistics), DL_OK);
    EXPECT_GE(statistics.frames, afterStop);
    EXPECT_EQ(GetGrabStatistics("NoSuchCamera", &statistics), DL_ERR_UNKNOWN_DEVICE);
    EXPECT_EQ(UnRegisterFrameSink("Sim3D-0001", &frames), DL_OK);
    EXPECT_EQ(UnRegisterFrameSink("Sim3D-0001", &frames), DL_ERR_INVALID_ARGUMENT);
}

TEST_F(GrabTest, IntensityModeDeliversEightBitFrames)
{
    openSmall("Sim3D-0003", 128, 32);
    ASSERT_EQ(SetCameraImageMode("Sim3D-0003", IMAGE_MODE_INTENSITY, true), DL_OK);
    EXPECT_EQ(GetCameraImageMode("Sim3D-0003"), IMAGE_MODE_INTENSITY);
    FrameCollector frames;
    ASSERT_EQ(RegisterFrameSink("", &frames), DL_OK);
    const UnregisterOnExit unregister2([&] { UnRegisterFrameSink("", &frames); });
    ASSERT_EQ(StartGrab("Sim3D-0003"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return frames.count() >= 1; }));
    ASSERT_EQ(StopGrab("Sim3D-0003"), DL_OK);
    const GrabFrame frame = frames.take().front();
    EXPECT_EQ(frame.pixelFormat, PIXEL_FORMAT_MONO8);
    ASSERT_EQ(frame.image.type(), CV_8UC1);
    const int rowTerm = frame.image.at<uint8_t>(0, 1) * 128 - columnTerm(1, 2048);
    EXPECT_NEAR(frame.image.at<uint8_t>(0, 100), (columnTerm(100, 2048) + rowTerm) / 128.0, 1.0);
    EXPECT_EQ(UnRegisterFrameSink("", &frames), DL_OK);
    EXPECT_EQ(SetCameraImageMode("Sim3D-0003", 7, true), DL_ERR_INVALID_ARGUMENT);
}

TEST_F(GrabTest, ImageFormatIsLockedWhileGrabbing)
{
    GenApi::INodeMap* map = openSmall("Sim3D-0002", 64, 16);
    GenApi::CIntegerPtr width = map->GetNode("Width");
    ASSERT_EQ(StartGrab("Sim3D-0002"), DL_OK);
    EXPECT_EQ(StartGrab("Sim3D-0002"), DL_OK);
    EXPECT_EQ(width->GetAccessMode(), GenApi::RO);
    EXPECT_THROW(width->SetValue(128), GenICam::AccessException);
    EXPECT_EQ(SetCameraNodeValue("Sim3D-0002", "PixelFormat", "Mono8"), DL_ERR_NODE);
    EXPECT_EQ(SetCameraImageMode("Sim3D-0002", IMAGE_MODE_INTENSITY, true), DL_OK); // kept for later
    // Other features stay writable.
    EXPECT_EQ(SetCameraNodeValue("Sim3D-0002", "ExposureTime", "2000"), DL_OK);
    ASSERT_EQ(StopGrab("Sim3D-0002"), DL_OK);
    EXPECT_EQ(width->GetAccessMode(), GenApi::RW);
    width->SetValue(128);
    EXPECT_EQ(width->GetValue(), 128);
    EXPECT_EQ(StopGrab("Sim3D-0002"), DL_OK);
    EXPECT_EQ(CloseCamera("Sim3D-0002"), DL_OK);
    EXPECT_EQ(StartGrab("Sim3D-0002"), DL_ERR_NOT_OPEN);
}

TEST_F(GrabTest, FourCamerasGrabAtOnce)
{
    const std::vector<std::string> ids{"Sim3D-0001", "Sim3D-0002", "Sim3D-0003", "SimGigE3D-0004"};
    std::vector<std::unique_ptr<FrameCollector>> sinks;
    const UnregisterOnExit unregisterAll([&] {
        for (size_t i = 0; i < sinks.size(); ++i)
            UnRegisterFrameSink(ids[i], sinks[i].get());
    });
    for (const std::string& id : ids) {
        openSmall(id, 128, 32);
        sinks.push_back(std::make_unique<FrameCollector>());
        ASSERT_EQ(RegisterFrameSink(id, sinks.back().get()), DL_OK);
    }
    for (const std::string& id : ids)
        ASSERT_EQ(StartGrab(id), DL_OK);
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(sinks.begin(), sinks.end(), [](const auto& sink) { return sink->count() >= 3; });
    }));
    for (const std::string& id : ids)
        ASSERT_EQ(CloseCamera(id), DL_OK); // stops the grab first
    for (size_t i = 0; i < ids.size(); ++i) {
        for (const GrabFrame& frame : sinks[i]->take())
            ASSERT_EQ(frame.cameraId, ids[i]);
        EXPECT_EQ(UnRegisterFrameSink(ids[i], sinks[i].get()), DL_OK);
    }
}

TEST_F(GrabTest, UnregisteringASinkWaitsForItsRunningDelivery)
{
    openSmall("Sim3D-0001", 64, 16);
    FrameCollector slow;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    slow.onFrame = [&](const GrabFrame&) {
        if (inside.exchange(true))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    };
    ASSERT_EQ(RegisterFrameSink("Sim3D-0001", &slow), DL_OK);
    const UnregisterOnExit unregister3([&] { UnRegisterFrameSink("Sim3D-0001", &slow); });
    ASSERT_EQ(StartGrab("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return inside.load(); }));
    ASSERT_EQ(UnRegisterFrameSink("Sim3D-0001", &slow), DL_OK);
    EXPECT_TRUE(finished.load());
    const size_t count = slow.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(slow.count(), count);

    // A sink may leave from inside its own delivery, but not stop its camera.
    FrameCollector leaving;
    std::atomic<int> calls{0};
    leaving.onFrame = [&](const GrabFrame&) {
        if (calls++ == 0) {
            EXPECT_EQ(StopGrab("Sim3D-0001"), DL_ERR_BUSY);
            EXPECT_EQ(CloseCamera("Sim3D-0001"), DL_ERR_BUSY);
            EXPECT_EQ(UnRegisterFrameSink("Sim3D-0001", &leaving), DL_OK);
        }
    };
    ASSERT_EQ(RegisterFrameSink("Sim3D-0001", &leaving), DL_OK);
    const UnregisterOnExit unregister4([&] { UnRegisterFrameSink("Sim3D-0001", &leaving); });
    ASSERT_TRUE(waitFor([&] { return calls.load() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_GRABBING), "1");
    ASSERT_EQ(StopGrab("Sim3D-0001"), DL_OK);
}

TEST_F(GrabTest, SinksMayCallIntoDeviceLogicWhileTheGrabStops)
{
    openSmall("Sim3D-0002", 64, 16);
    GenApi::CFloatPtr(GetAttrNodeMap(FOCUS_CAMERA, "Sim3D-0002", NODEMAP_DEVICE)->GetNode("AcquisitionFrameRate"))
        ->SetValue(1000.0);
    FrameCollector busy;
    std::atomic<int> refused{0};
    busy.onFrame = [&](const GrabFrame& frame) {
        if (GetCameraInfo(frame.cameraId, CAM_INFO_USER_ID) != "")
            ++refused;
        SetCameraNodeValue(frame.cameraId, "ExposureTime", "1200");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    ASSERT_EQ(RegisterFrameSink("Sim3D-0002", &busy), DL_OK);
    const UnregisterOnExit unregister5([&] { UnRegisterFrameSink("Sim3D-0002", &busy); });
    for (int round = 0; round < 5; ++round) {
        const size_t before = busy.count();
        ASSERT_EQ(StartGrab("Sim3D-0002"), DL_OK);
        ASSERT_TRUE(waitFor([&] { return busy.count() > before; }));
        ASSERT_EQ(StopGrab("Sim3D-0002"), DL_OK);
    }
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(UnRegisterFrameSink("Sim3D-0002", &busy), DL_OK);
}

TEST_F(GrabTest, SoftwareTriggerDeliversOneFramePerTrigger)
{
    openSmall("Sim3D-0003", 64, 16);
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0003", "TriggerMode", "On"), DL_OK);
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0003", "TriggerSource", "Software"), DL_OK);
    FrameCollector frames;
    ASSERT_EQ(RegisterFrameSink("Sim3D-0003", &frames), DL_OK);
    const UnregisterOnExit unregister6([&] { UnRegisterFrameSink("Sim3D-0003", &frames); });
    ASSERT_EQ(StartGrab("Sim3D-0003"), DL_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames.count(), 0u);
    for (size_t trigger = 1; trigger <= 3; ++trigger) {
        ASSERT_EQ(SetCameraNodeValue("Sim3D-0003", "TriggerSoftware", ""), DL_OK);
        ASSERT_TRUE(waitFor([&] { return frames.count() == trigger; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_EQ(frames.count(), trigger);
    }
    // The simulated line never fires.
    ASSERT_EQ(StopGrab("Sim3D-0003"), DL_OK);
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0003", "TriggerSource", "Line0"), DL_OK);
    ASSERT_EQ(StartGrab("Sim3D-0003"), DL_OK);
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0003", "TriggerSoftware", ""), DL_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(frames.count(), 3u);
    // Free running again.
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0003", "TriggerMode", "Off"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return frames.count() >= 5; }));
    GrabStatistics statistics;
    ASSERT_EQ(GetGrabStatistics("Sim3D-0003", &statistics), DL_OK);
    EXPECT_EQ(statistics.dropped, 0u);
    EXPECT_EQ(UnRegisterFrameSink("Sim3D-0003", &frames), DL_OK);
}

} // namespace
