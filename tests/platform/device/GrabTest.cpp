/*
 * Runs simulated cameras through DeviceLogic and checks the frames that reach registered sinks,
 * along with the rules for changing settings, leaving a sink and counting frames around a grab.
 * Most tests follow one path: openSmall() opens a camera and sets its window, a FrameCollector is
 * registered, StartGrab lets frames arrive, waitFor() waits on the collector, and StopGrab comes
 * before the frames are compared. Deliveries run beside the test's thread, so state shared with an
 * onFrame callback is atomic or locked. Each UnregisterOnExit guard is declared after its sink, so
 * it takes the sink out before the sink is destroyed, even when an ASSERT returns early.
 */
#include "DeviceLogicFixture.h"

#include "GenApi.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

using namespace DeviceLogic;

namespace {

// Places of the simulated scene at belt phase 0 and what lies there: a
// height in millimetres, or none in a shadow.
struct ScenePoint {
    // Full sensor coordinates, column and row; a window's OffsetX has to be subtracted from x
    // before a frame is indexed.
    int x, y;
    double height; // < 0: invalid
    const char* what;
};
// The curved heights follow from circles resting on the belt at 20 mm, with 0.05 mm to a column.
// The cylinder has radius 3.5 and its axis at 23.5, so its ridge is at 27.0; 40 columns away is 2
// mm, giving 23.5 + 2.87 = 26.37. The sphere has radius 7.5 and its centre at 27.5; 90 columns
// away is 4.5 mm, giving 27.5 + 6 = 33.5.
const ScenePoint kScenePoints[] = {
    {50, 50, 20.0, "belt"},
    {200, 200, 50.0, "top of box A"},
    {310, 200, -1, "shadow right of box A"},
    {430, 200, 20.0, "belt past the shadow of box A"},
    {490, 680, 35.0, "top of box B"},
    {600, 680, -1, "shadow right of box B"},
    {630, 680, 20.0, "belt past the shadow of box B"},
    {750, 250, 35.0, "top of the sphere"},
    {840, 250, 33.5, "sphere 4.5 mm from its axis"},
    {910, 250, -1, "shadow right of the sphere"},
    {920, 600, 27.0, "ridge of the cylinder"},
    {960, 600, 23.5 + std::sqrt(3.5 * 3.5 - 2.0 * 2.0), "cylinder 2 mm from its axis"},
    {200, 950, 28.0, "step"},
    {1224, 200, 50.0, "box A again in the sensor's right half"},
};

class GrabTest : public DeviceLogicFixture {
protected:
    // Returns the node map so that a test can go on to change features before StartGrab, which
    // locks the image format. The checks are EXPECT because GoogleTest's ASSERT macros only work
    // in functions returning void.
    GenApi::INodeMap* openSmall(const std::string& id, int width, int height, int offsetX = 0)
    {
        EXPECT_EQ(OpenCamera(id), DL_OK);
        GenApi::INodeMap* map = GetAttrNodeMap(FOCUS_CAMERA, id, NODEMAP_DEVICE);
        EXPECT_NE(map, nullptr);
        // Width goes before OffsetX because GenICam cameras commonly limit the offset to what the
        // width leaves free: 256 columns of 2048 leave room for an offset of 896.
        GenApi::CIntegerPtr(map->GetNode("Width"))->SetValue(width);
        GenApi::CIntegerPtr(map->GetNode("Height"))->SetValue(height);
        GenApi::CIntegerPtr(map->GetNode("OffsetX"))->SetValue(offsetX);
        // Fast frames keep the test short.
        GenApi::CFloatPtr(map->GetNode("AcquisitionFrameRate"))->SetValue(200.0);
        return map;
    }
};

// A stopped belt shows the scene's known shapes at known places, in the
// coordinate scale and offset the camera reports.
TEST_F(GrabTest, FramesShowTheSceneInTheReportedScale)
{
    GenApi::INodeMap* map = openSmall("Sim3D-0001", 1024, 1024, 200);
    // The scene table holds for belt phase 0, so the belt must stand still before the first frame.
    GenApi::CIntegerPtr(map->GetNode("SimMotionSpeed"))->SetValue(0);
    // Scale and offset belong to the axis chosen here, so the selector has to be set before them.
    GenApi::CEnumerationPtr(map->GetNode("Scan3dCoordinateSelector"))->FromString("CoordinateC");
    GenApi::CFloatPtr(map->GetNode("Scan3dCoordinateScale"))->SetValue(0.004);
    GenApi::CFloatPtr(map->GetNode("Scan3dCoordinateOffset"))->SetValue(5.0);
    FrameCollector frames;
    ASSERT_EQ(RegisterFrameSink("Sim3D-0001", &frames), DL_OK);
    // The test also unregisters the sink itself further down; the guard then repeats the call and
    // ignores its result.
    const UnregisterOnExit unregister1([&] { UnRegisterFrameSink("Sim3D-0001", &frames); });
    ASSERT_EQ(StartGrab("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return frames.count() >= 2; }));
    ASSERT_EQ(StopGrab("Sim3D-0001"), DL_OK);
    ASSERT_EQ(UnRegisterFrameSink("Sim3D-0001", &frames), DL_OK);

    for (const GrabFrame& frame : frames.take()) {
        ASSERT_EQ(frame.pixelFormat, PIXEL_FORMAT_COORD3D_C16);
        ASSERT_EQ(frame.image.type(), CV_16UC1);
        ASSERT_EQ(frame.image.cols, 1024);
        ASSERT_EQ(frame.image.rows, 1024);
        EXPECT_DOUBLE_EQ(frame.scale, 0.004);
        EXPECT_DOUBLE_EQ(frame.offset, 5.0);
        EXPECT_TRUE(frame.invalidFlag);
        EXPECT_DOUBLE_EQ(frame.invalidValue, 0.0);
        for (const ScenePoint& p : kScenePoints) {
            SCOPED_TRACE(p.what);
            // The window starts at sensor column 200.
            const int x = p.x - 200;
            // Table points outside the window are passed over: the belt point at column 50 would
            // land at -150.
            if (x < 0 || x >= frame.image.cols)
                continue;
            // OpenCV's at() takes the row first, then the column.
            const uint16_t raw = frame.image.at<uint16_t>(p.y, x);
            if (p.height < 0) {
                EXPECT_EQ(raw, 0);
            } else {
                // Raw 0 is reserved for invalid pixels, so a point with a height must never have
                // it. With this scale and offset the belt at 20 mm is raw (20 - 5) / 0.004 = 3750.
                ASSERT_NE(raw, 0);
                // Sensor noise stays within 0.07 mm; one step is 0.004 mm.
                EXPECT_NEAR(raw * frame.scale + frame.offset, p.height, 0.08);
            }
        }
    }
}

TEST_F(GrabTest, TheBeltMovesAndTheSensorIsNoisy)
{
    GenApi::INodeMap* map = openSmall("Sim3D-0002", 256, 1024);
    FrameCollector frames;
    ASSERT_EQ(RegisterFrameSink("Sim3D-0002", &frames), DL_OK);
    const UnregisterOnExit unregister([&] { UnRegisterFrameSink("Sim3D-0002", &frames); });
    ASSERT_EQ(StartGrab("Sim3D-0002"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return frames.count() >= 2; }));
    ASSERT_EQ(StopGrab("Sim3D-0002"), DL_OK);
    std::vector<GrabFrame> taken = frames.take();
    // A whole belt period is in view: the edges of box A move by 4 rows
    // from one frame to the next.
    EXPECT_GT(cv::norm(taken[0].image, taken[1].image, cv::NORM_INF), 1000.0);

    // Stopped, two frames differ only by the noise.
    GenApi::CIntegerPtr(map->GetNode("SimMotionSpeed"))->SetValue(0);
    // Read after the first run, so the wait below asks for two frames more and the last two taken
    // are both from the stopped belt.
    const size_t before = frames.count();
    ASSERT_EQ(StartGrab("Sim3D-0002"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return frames.count() >= before + 2; }));
    ASSERT_EQ(StopGrab("Sim3D-0002"), DL_OK);
    ASSERT_EQ(UnRegisterFrameSink("Sim3D-0002", &frames), DL_OK);
    taken = frames.take();
    const size_t n = taken.size();
    const double worst = cv::norm(taken[n - 2].image, taken[n - 1].image, cv::NORM_INF);
    EXPECT_GT(worst, 0.0);
    // A difference cancels the offset, so the scale alone turns it into millimetres. Noise of up
    // to 0.07 mm in each frame can add up to 0.14 mm between two, just under this limit.
    EXPECT_LE(worst * taken[n - 1].scale, 0.15);
}

// Invalid sensor columns can still be asked for; there are none by default.
TEST_F(GrabTest, TheInvalidBandBlanksTheMiddleColumns)
{
    // The window covers sensor columns 896 to 1151, half on each side of the middle at 1024.
    GenApi::INodeMap* map = openSmall("Sim3D-0001", 256, 16, 896);
    FrameCollector frames;
    ASSERT_EQ(RegisterFrameSink("Sim3D-0001", &frames), DL_OK);
    const UnregisterOnExit unregister([&] { UnRegisterFrameSink("Sim3D-0001", &frames); });
    ASSERT_EQ(StartGrab("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return frames.count() >= 1; }));
    ASSERT_EQ(StopGrab("Sim3D-0001"), DL_OK);
    // Every pixel being nonzero shows that nothing is invalid before the band is set, so the
    // blanks found later come from the band.
    EXPECT_EQ(cv::countNonZero(frames.take().front().image), 256 * 16);
    GenApi::CIntegerPtr(map->GetNode("SimInvalidBand"))->SetValue(10);
    const size_t before = frames.count();
    ASSERT_EQ(StartGrab("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return frames.count() > before; }));
    ASSERT_EQ(StopGrab("Sim3D-0001"), DL_OK);
    ASSERT_EQ(UnRegisterFrameSink("Sim3D-0001", &frames), DL_OK);
    // The last frame is from the second run, since the wait asked for more than were there before
    // it. Subtracting the offset of 896 puts the blank columns at 25 to 229 of the image; the
    // columns tested lie on both sides of each edge.
    const cv::Mat image = frames.take().back().image;
    // Sensor columns 921 to 1125 of the 2048.
    for (int x : {0, 24, 25, 229, 230, 255})
        EXPECT_EQ(image.at<uint16_t>(3, x) == 0, x >= 25 && x < 230) << x;
}

TEST_F(GrabTest, IntensityModeDeliversEightBitFrames)
{
    GenApi::INodeMap* map = openSmall("Sim3D-0003", 512, 320);
    GenApi::CIntegerPtr(map->GetNode("SimMotionSpeed"))->SetValue(0);
    ASSERT_EQ(SetCameraImageMode("Sim3D-0003", IMAGE_MODE_INTENSITY, true), DL_OK);
    EXPECT_EQ(GetCameraImageMode("Sim3D-0003"), IMAGE_MODE_INTENSITY);
    FrameCollector frames;
    ASSERT_EQ(RegisterFrameSink("", &frames), DL_OK);
    const UnregisterOnExit unregister2([&] { UnRegisterFrameSink("", &frames); });
    ASSERT_EQ(StartGrab("Sim3D-0003"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return frames.count() >= 2; }));
    ASSERT_EQ(StopGrab("Sim3D-0003"), DL_OK);
    const GrabFrame frame = frames.take().back();
    EXPECT_EQ(frame.pixelFormat, PIXEL_FORMAT_MONO8);
    ASSERT_EQ(frame.image.type(), CV_8UC1);
    // The belt is dark, the box bright, its shadow black.
    EXPECT_NEAR(frame.image.at<uint8_t>(50, 50), 70, 4);
    // These are points of the scene table with the row first: (200, 200) is the top of box A and
    // (200, 310) the shadow to its right.
    EXPECT_NEAR(frame.image.at<uint8_t>(200, 200), 210, 4);
    EXPECT_EQ(frame.image.at<uint8_t>(200, 310), 0);
    EXPECT_EQ(UnRegisterFrameSink("", &frames), DL_OK);
    EXPECT_EQ(SetCameraImageMode("Sim3D-0003", 7, true), DL_ERR_INVALID_ARGUMENT);
}

TEST_F(GrabTest, ImageFormatIsLockedWhileGrabbing)
{
    GenApi::INodeMap* map = openSmall("Sim3D-0002", 64, 16);
    GenApi::CIntegerPtr width = map->GetNode("Width");
    ASSERT_EQ(StartGrab("Sim3D-0002"), DL_OK);
    // Starting a running grab succeeds and changes nothing the caller must undo; stopping a
    // stopped one, further down, succeeds as well.
    EXPECT_EQ(StartGrab("Sim3D-0002"), DL_OK);
    EXPECT_EQ(width->GetAccessMode(), GenApi::RO);
    // The same lock shows in two ways: writing through the node map throws, while
    // SetCameraNodeValue returns DL_ERR_NODE.
    EXPECT_THROW(width->SetValue(128), GenICam::AccessException);
    EXPECT_EQ(SetCameraNodeValue("Sim3D-0002", "PixelFormat", "Mono8"), DL_ERR_NODE);
    EXPECT_EQ(SetCameraImageMode("Sim3D-0002", IMAGE_MODE_INTENSITY, true), DL_OK); // kept for later
    // Other features stay writable.
    EXPECT_EQ(SetCameraNodeValue("Sim3D-0002", "ExposureTime", "2000"), DL_OK);
    ASSERT_EQ(StopGrab("Sim3D-0002"), DL_OK);
    // The pointer obtained before the grab stays in use here; its access mode follows the state of
    // the grab.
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
    // The cameras hold raw pointers to the collectors. With unique_ptr a growing vector moves only
    // the owners, and the registered addresses stay valid.
    std::vector<std::unique_ptr<FrameCollector>> sinks;
    const UnregisterOnExit unregisterAll([&] {
        // Runs over the sinks made so far and not over the ids, so a failure halfway through the
        // set-up does not index past the end.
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
        // Closing a camera leaves its sinks registered, so this call still finds the sink and
        // returns DL_OK.
        EXPECT_EQ(UnRegisterFrameSink(ids[i], sinks[i].get()), DL_OK);
    }
}

// Frame matrices are used again once no sink holds them: a frame a sink
// keeps never changes under it, while the frames it lets go come back.
TEST_F(GrabTest, FramesASinkKeepsNeverChange)
{
    openSmall("Sim3D-0002", 128, 64);
    // Copying a cv::Mat shares its pixels, so frame refers to the delivered matrix itself, while
    // copy is a clone that later writes to that matrix cannot reach.
    struct Kept {
        GrabFrame frame;
        cv::Mat copy;
    };
    // Guards kept and buffers, which the callback fills; the collector's own mutex guards its list
    // of frames.
    std::mutex mutex;
    std::vector<Kept> kept;
    std::set<const uchar*> buffers;
    FrameCollector sink;
    sink.onFrame = [&](const GrabFrame& frame) {
        std::lock_guard<std::mutex> guard(mutex);
        buffers.insert(frame.image.data);
        // Keeps every second frame id, so that held and released matrices alternate and reuse
        // happens right beside the frames that must not change.
        if (frame.frameId % 2 == 0)
            kept.push_back({frame, frame.image.clone()});
    };
    ASSERT_EQ(RegisterFrameSink("Sim3D-0002", &sink), DL_OK);
    const UnregisterOnExit unregister([&] { UnRegisterFrameSink("Sim3D-0002", &sink); });
    ASSERT_EQ(StartGrab("Sim3D-0002"), DL_OK);
    // The collector holds every frame itself until it is cleared.
    for (int round = 0; round < 6; ++round) {
        ASSERT_TRUE(waitFor([&] { return sink.count() >= 4; }));
        // The guard lasts for one round only, so that deliveries can go on during the next wait.
        // Clearing drops the collector's hold; the even frames live on in kept.
        std::lock_guard<std::mutex> guard(sink.mutex);
        sink.frames.clear();
    }
    ASSERT_EQ(StopGrab("Sim3D-0002"), DL_OK);
    ASSERT_EQ(UnRegisterFrameSink("Sim3D-0002", &sink), DL_OK);
    std::lock_guard<std::mutex> guard(mutex);
    // Six rounds of at least four frames make 24 or more, of which about 12 have even ids, so ten
    // leaves some room.
    ASSERT_GE(kept.size(), 10u);
    for (const Kept& k : kept)
        EXPECT_EQ(cv::norm(k.frame.image, k.copy, cv::NORM_INF), 0.0) << "frame " << k.frame.frameId;
    // If all frames looked alike, a matrix written over would still match its clone; this shows
    // that the comparison above could have failed.
    EXPECT_NE(cv::norm(kept.front().copy, kept.back().copy, cv::NORM_INF), 0.0);
    // Kept frames each hold their own matrix; the others share a few.
    EXPECT_LT(buffers.size(), kept.size() * 2);
}

TEST_F(GrabTest, UnregisteringASinkWaitsForItsRunningDelivery)
{
    openSmall("Sim3D-0001", 64, 16);
    FrameCollector slow;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    slow.onFrame = [&](const GrabFrame&) {
        // exchange returns the old value, so only the first delivery goes on to the sleep; later
        // ones return at once and cannot set finished.
        if (inside.exchange(true))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    };
    ASSERT_EQ(RegisterFrameSink("Sim3D-0001", &slow), DL_OK);
    const UnregisterOnExit unregister3([&] { UnRegisterFrameSink("Sim3D-0001", &slow); });
    ASSERT_EQ(StartGrab("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return inside.load(); }));
    // Called while the first delivery is in its 100 ms sleep. Had the call returned without
    // waiting, finished would still be false on the next line.
    ASSERT_EQ(UnRegisterFrameSink("Sim3D-0001", &slow), DL_OK);
    EXPECT_TRUE(finished.load());
    const size_t count = slow.count();
    // At 200 frames a second this is time for about six more frames, none of which may reach the
    // sink.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(slow.count(), count);

    // A sink may leave from inside its own delivery, but not stop its camera.
    FrameCollector leaving;
    std::atomic<int> calls{0};
    leaving.onFrame = [&](const GrabFrame&) {
        // Only the first delivery acts. Unregistering from in here has to return without waiting
        // for the running delivery, because that delivery is the caller; the same call from the
        // test's thread above does wait.
        if (calls++ == 0) {
            EXPECT_EQ(StopGrab("Sim3D-0001"), DL_ERR_BUSY);
            EXPECT_EQ(CloseCamera("Sim3D-0001"), DL_ERR_BUSY);
            EXPECT_EQ(UnRegisterFrameSink("Sim3D-0001", &leaving), DL_OK);
        }
    };
    // The grab started above is still running, so a sink added now gets frames without another
    // StartGrab.
    ASSERT_EQ(RegisterFrameSink("Sim3D-0001", &leaving), DL_OK);
    const UnregisterOnExit unregister4([&] { UnRegisterFrameSink("Sim3D-0001", &leaving); });
    ASSERT_TRUE(waitFor([&] { return calls.load() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(calls.load(), 1);
    // Still grabbing: the two refused calls from inside the delivery did not stop the camera.
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_GRABBING), "1");
    ASSERT_EQ(StopGrab("Sim3D-0001"), DL_OK);
}

TEST_F(GrabTest, SinksMayCallIntoDeviceLogicWhileTheGrabStops)
{
    openSmall("Sim3D-0002", 64, 16);
    // A frame is due each millisecond while a delivery takes at least two, so StopGrab is likely
    // to come while the sink is still busy.
    GenApi::CFloatPtr(GetAttrNodeMap(FOCUS_CAMERA, "Sim3D-0002", NODEMAP_DEVICE)->GetNode("AcquisitionFrameRate"))
        ->SetValue(1000.0);
    FrameCollector busy;
    std::atomic<int> refused{0};
    // These calls run on the delivering thread while the test's thread may be inside StopGrab. If
    // StopGrab held a lock they need while it waited for the delivery, neither could go on and the
    // test would hang.
    busy.onFrame = [&](const GrabFrame& frame) {
        if (GetCameraInfo(frame.cameraId, CAM_INFO_USER_ID) != "")
            ++refused;
        SetCameraNodeValue(frame.cameraId, "ExposureTime", "1200");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    ASSERT_EQ(RegisterFrameSink("Sim3D-0002", &busy), DL_OK);
    const UnregisterOnExit unregister5([&] { UnRegisterFrameSink("Sim3D-0002", &busy); });
    for (int round = 0; round < 5; ++round) {
        // The collector keeps its frames between rounds, so each round waits for a frame beyond
        // those already there.
        const size_t before = busy.count();
        ASSERT_EQ(StartGrab("Sim3D-0002"), DL_OK);
        ASSERT_TRUE(waitFor([&] { return busy.count() > before; }));
        ASSERT_EQ(StopGrab("Sim3D-0002"), DL_OK);
    }
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(UnRegisterFrameSink("Sim3D-0002", &busy), DL_OK);
}

// Each trigger waits for the frame of the one before, so one frame per
// trigger is checked exactly however slowly the stream runs. While waiting
// for triggers the camera still ticks; ticks are neither frames nor losses,
// also when a slow stream had no free buffer for them.
TEST_F(GrabTest, SoftwareTriggerDeliversOneFramePerTrigger)
{
    openSmall("Sim3D-0003", 64, 16);
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0003", "TriggerMode", "On"), DL_OK);
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0003", "TriggerSource", "Software"), DL_OK);
    FrameCollector frames;
    ASSERT_EQ(RegisterFrameSink("Sim3D-0003", &frames), DL_OK);
    const UnregisterOnExit unregister6([&] { UnRegisterFrameSink("Sim3D-0003", &frames); });
    ASSERT_EQ(StartGrab("Sim3D-0003"), DL_OK);
    // Long enough for about 20 ticks at 200 frames a second, none of which may show up as a frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames.count(), 0u);
    for (size_t trigger = 1; trigger <= 3; ++trigger) {
        SCOPED_TRACE(trigger);
        ASSERT_EQ(SetCameraNodeValue("Sim3D-0003", "TriggerSoftware", ""), DL_OK);
        ASSERT_TRUE(waitFor([&] { return frames.count() >= trigger; }));
        // A trigger kept for later would fire on one of the next ticks.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        ASSERT_EQ(frames.count(), trigger);
    }
    const std::vector<GrabFrame> triggered = frames.take();
    // Ids run 1, 2, 3 without gaps, so the ticks between the triggers use up no frame ids.
    for (size_t i = 0; i < triggered.size(); ++i)
        EXPECT_EQ(triggered[i].frameId, i + 1);
    // The simulated line never fires.
    ASSERT_EQ(StopGrab("Sim3D-0003"), DL_OK);
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0003", "TriggerSource", "Line0"), DL_OK);
    ASSERT_EQ(StartGrab("Sim3D-0003"), DL_OK);
    // The command is accepted although the source is now the line, but it must not produce a
    // frame.
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0003", "TriggerSoftware", ""), DL_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(frames.count(), 3u);
    GrabStatistics statistics;
    ASSERT_EQ(GetGrabStatistics("Sim3D-0003", &statistics), DL_OK);
    // The totals run on across StopGrab and StartGrab: three frames from the first run and none
    // from the second.
    EXPECT_EQ(statistics.frames, 3u);
    EXPECT_EQ(statistics.dropped, 0u);
    // Free running again.
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0003", "TriggerMode", "Off"), DL_OK);
    // The mode is switched while the grab runs; two frames beyond the three triggered ones show
    // that the stream has resumed without a restart.
    ASSERT_TRUE(waitFor([&] { return frames.count() >= 5; }));
    EXPECT_EQ(UnRegisterFrameSink("Sim3D-0003", &frames), DL_OK);
}

// A camera that lost its connection sends nothing, so it drops nothing
// either: its counts stay as they were at the loss while its stream ticks on.
TEST_F(GrabTest, ALostCameraDropsNoFrames)
{
    openSmall("Sim3D-0002", 64, 16);
    FrameCollector frames;
    ASSERT_EQ(RegisterFrameSink("Sim3D-0002", &frames), DL_OK);
    const UnregisterOnExit unregister7([&] { UnRegisterFrameSink("Sim3D-0002", &frames); });
    ASSERT_EQ(StartGrab("Sim3D-0002"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return frames.count() >= 2; }));
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0002", "SimConnected", "0"), DL_OK);
    // The loss may take a moment to be noticed, so the counts are read only once the camera
    // reports itself offline; a frame still under way would otherwise change them.
    ASSERT_TRUE(waitFor([] { return GetCameraInfo("Sim3D-0002", CAM_INFO_ONLINE) == "0"; }));
    GrabStatistics atLoss;
    ASSERT_EQ(GetGrabStatistics("Sim3D-0002", &atLoss), DL_OK);
    // Many ticks of the stream at 200 frames a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The 300 ms cover about 60 ticks, so counting even a part of them as frames or losses would
    // show as a difference here.
    GrabStatistics later;
    ASSERT_EQ(GetGrabStatistics("Sim3D-0002", &later), DL_OK);
    EXPECT_EQ(later.dropped, atLoss.dropped);
    EXPECT_EQ(later.frames, atLoss.frames);
}

} // namespace
