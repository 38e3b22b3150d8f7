#include "DeviceLogicFixture.h"
#include "KivFastLoggerPrivate.h"

#include "GenApi.h"

#include <algorithm>
#include <atomic>

using namespace DeviceLogic;

namespace {

// Holds the report thread inside a report until it is opened.
struct ReportGate {
    void pass()
    {
        entered = true;
        while (!open)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
};

// Keeps the log lines the library reports, for any thread to look up.
struct LogLines : ILogUpdate {
    void OnLogUpdate(LOG_LEVEL, const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back(text);
    }
    bool has(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// A listener that calls back into DeviceLogic from its report, as the main
// window's listeners do.
struct QueryingFocusListener : IFocusUpdate {
    void OnFocusUpdate(FOCUS_TYPE type, const std::string& id) override
    {
        const std::string opened = GetCameraInfo(id, CAM_INFO_OPENED);
        const auto ids = GetOpenedCameraIds();
        std::lock_guard<std::mutex> guard(mutex);
        reports.push_back({type, id, opened, ids.size(), std::this_thread::get_id()});
    }
    struct Report {
        FOCUS_TYPE type;
        std::string id;
        std::string opened;
        size_t openCount;
        std::thread::id thread;
    };
    size_t count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return reports.size();
    }
    std::mutex mutex;
    std::vector<Report> reports;
};

struct BlockingListListener : IDeviceListUpdate {
    void OnDeviceListUpdate(int, const std::vector<std::string>&, const std::vector<std::string>&) override
    {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ++calls;
        left = true;
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    std::atomic<int> calls{0};
};

TEST_F(DeviceLogicFixture, FocusReportsComeOnTheReportThreadAndMayCallBack)
{
    QueryingFocusListener listener;
    ASSERT_EQ(RegisterFocusUpdateListener(&listener), DL_OK);
    const UnregisterOnExit unregister1([&] { UnRegisterFocusUpdateListener(&listener); });
    ASSERT_EQ(OpenCamera("Sim3D-0001"), DL_OK);
    ASSERT_EQ(SetFocus(FOCUS_CAMERA, "Sim3D-0001"), DL_OK);
    ASSERT_EQ(SetFocus(FOCUS_CARD, "SimCL-0"), DL_OK);
    ASSERT_EQ(SetFocus(FOCUS_NONE, ""), DL_OK);
    EXPECT_EQ(SetFocus(static_cast<FOCUS_TYPE>(1), "x"), DL_ERR_INVALID_ARGUMENT);
    ASSERT_TRUE(waitFor([&] { return listener.count() == 3; }));
    ASSERT_EQ(UnRegisterFocusUpdateListener(&listener), DL_OK);
    EXPECT_EQ(UnRegisterFocusUpdateListener(&listener), DL_ERR_INVALID_ARGUMENT);

    EXPECT_EQ(listener.reports[0].type, FOCUS_CAMERA);
    EXPECT_EQ(listener.reports[0].id, "Sim3D-0001");
    EXPECT_EQ(listener.reports[0].opened, "1");
    EXPECT_EQ(listener.reports[0].openCount, 1u);
    EXPECT_NE(listener.reports[0].thread, std::this_thread::get_id());
    EXPECT_EQ(listener.reports[1].type, FOCUS_CARD);
    EXPECT_EQ(listener.reports[2].type, FOCUS_NONE);

    ASSERT_EQ(SetFocus(FOCUS_CAMERA, "Sim3D-0002"), DL_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(listener.count(), 3u);
}

// A camera opened before it got the focus is not reported as the focus
// again, however late the report thread gets to the opening; a change made
// while it has the focus is. The report thread is held inside a list report
// meanwhile, and a second refresh, run after every earlier report, tells
// when they are all heard.
TEST_F(DeviceLogicFixture, ReportsOfChangesAreForTheFocusTheyCameUnder)
{
    struct HoldingListListener : IDeviceListUpdate {
        void OnDeviceListUpdate(int source, const std::vector<std::string>&, const std::vector<std::string>&) override
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (source != LIST_SOURCE_STATE)
                ++refreshes;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        void waitRefreshes(int count)
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return refreshes >= count; });
        }
        void release()
        {
            std::lock_guard<std::mutex> guard(mutex);
            released = true;
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        int refreshes = 0;
        bool released = false;
    } holder;
    QueryingFocusListener listener;
    ASSERT_EQ(RegisterFocusUpdateListener(&listener), DL_OK);
    const UnregisterOnExit unregister1([&] { UnRegisterFocusUpdateListener(&listener); });
    ASSERT_EQ(RegisterDeviceListUpdateListener(&holder), DL_OK);
    const UnregisterOnExit unregister2([&] {
        holder.release();
        UnRegisterDeviceListUpdateListener(&holder);
    });
    ASSERT_EQ(RefreshCameraList(7), DL_OK);
    holder.waitRefreshes(1);

    ASSERT_EQ(OpenCamera("Sim3D-0001"), DL_OK);
    ASSERT_EQ(SetFocus(FOCUS_CAMERA, "Sim3D-0001"), DL_OK);
    ASSERT_EQ(StartGrab("Sim3D-0001"), DL_OK);
    ASSERT_EQ(RefreshCameraList(7), DL_OK);
    holder.release();
    holder.waitRefreshes(2);

    EXPECT_EQ(listener.count(), 2u);
    for (const auto& report : listener.reports) {
        EXPECT_EQ(report.type, FOCUS_CAMERA);
        EXPECT_EQ(report.id, "Sim3D-0001");
    }
    StopGrab("Sim3D-0001");
}

// Opening, closing, grabbing and an import change what the focused device
// allows: its focus is reported again, that of other devices is not.
TEST_F(DeviceLogicFixture, TheFocusIsReportedAgainWhenTheFocusedDeviceChanges)
{
    QueryingFocusListener listener;
    ASSERT_EQ(RegisterFocusUpdateListener(&listener), DL_OK);
    const UnregisterOnExit unregister([&] { UnRegisterFocusUpdateListener(&listener); });
    ASSERT_EQ(SetFocus(FOCUS_CAMERA, "Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return listener.count() == 1; }));

    ASSERT_EQ(OpenCamera("Sim3D-0002"), DL_OK); // another camera
    ASSERT_EQ(OpenCamera("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return listener.count() == 2; }));
    ASSERT_EQ(StartGrab("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return listener.count() == 3; }));
    ASSERT_EQ(StopGrab("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return listener.count() == 4; }));
    ASSERT_EQ(NotifyImportUpdate("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return listener.count() == 5; }));
    ASSERT_EQ(CloseCamera("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return listener.count() == 6; }));
    ASSERT_EQ(CloseCamera("Sim3D-0002"), DL_OK);

    // A focused grabber follows the camera behind it as well.
    ASSERT_EQ(SetFocus(FOCUS_CARD, "SimCL-0"), DL_OK);
    ASSERT_EQ(OpenCard("SimCL-0"), DL_OK);
    ASSERT_EQ(OpenCLCamera("SimCL3D-0001", "", ""), DL_OK);
    ASSERT_EQ(StartGrab("SimCL3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return listener.count() == 10; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(UnRegisterFocusUpdateListener(&listener), DL_OK);
    EXPECT_EQ(listener.count(), 10u);
    StopGrab("SimCL3D-0001");
    CloseCard("SimCL-0");

    const std::string opened[] = {"0", "1", "1", "1", "1", "0"};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listener.reports[i].type, FOCUS_CAMERA);
        EXPECT_EQ(listener.reports[i].id, "Sim3D-0001");
        EXPECT_EQ(listener.reports[i].opened, opened[i]);
    }
    for (size_t i = 6; i < 10; ++i) {
        EXPECT_EQ(listener.reports[i].type, FOCUS_CARD);
        EXPECT_EQ(listener.reports[i].id, "SimCL-0");
    }
}

TEST_F(DeviceLogicFixture, StateChangesAreReportedWithTheirOwnSource)
{
    struct Sources : IDeviceListUpdate {
        void OnDeviceListUpdate(int source, const std::vector<std::string>&, const std::vector<std::string>&) override
        {
            std::lock_guard<std::mutex> guard(mutex);
            sources.push_back(source);
        }
        size_t count()
        {
            std::lock_guard<std::mutex> guard(mutex);
            return sources.size();
        }
        std::mutex mutex;
        std::vector<int> sources;
    } listener;
    ASSERT_EQ(RegisterDeviceListUpdateListener(&listener), DL_OK);
    const UnregisterOnExit unregister2([&] { UnRegisterDeviceListUpdateListener(&listener); });
    // A state report asked for while another waits is that one, so each
    // change waits for its report before the next.
    ASSERT_EQ(OpenCamera("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return listener.count() == 1; }));
    ASSERT_EQ(StartGrab("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return listener.count() == 2; }));
    ASSERT_EQ(StopGrab("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return listener.count() == 3; }));
    ASSERT_EQ(CloseCamera("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return listener.count() == 4; }));
    EXPECT_EQ(CloseCamera("Sim3D-0001"), DL_ERR_NOT_OPEN); // no report for a failed command
    // Reports run in order: the refresh's comes right after the fourth.
    ASSERT_EQ(RefreshCameraList(7), DL_OK);
    ASSERT_TRUE(waitFor([&] { return listener.count() == 5; }));
    EXPECT_EQ(UnRegisterDeviceListUpdateListener(&listener), DL_OK);
    std::vector<int> expected(4, LIST_SOURCE_STATE);
    expected.push_back(LIST_SOURCE_CHANGED);
    EXPECT_EQ(listener.sources, expected);
}

TEST_F(DeviceLogicFixture, UnregisterWaitsForARunningReport)
{
    BlockingListListener listener;
    ASSERT_EQ(RegisterDeviceListUpdateListener(&listener), DL_OK);
    const UnregisterOnExit unregister3([&] { UnRegisterDeviceListUpdateListener(&listener); });
    ASSERT_EQ(RefreshCameraList(7), DL_OK);
    ASSERT_TRUE(waitFor([&] { return listener.entered.load(); }));
    ASSERT_EQ(UnRegisterDeviceListUpdateListener(&listener), DL_OK);
    EXPECT_TRUE(listener.left.load());
    ASSERT_EQ(RefreshCameraList(7), DL_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(listener.calls.load(), 1);
}

TEST_F(DeviceLogicFixture, ListenersAndSinksCannotEndTheLibrary)
{
    struct Ending : IFocusUpdate {
        void OnFocusUpdate(FOCUS_TYPE, const std::string&) override { result = UnInit(); }
        std::atomic<int> result{-1};
    } listener;
    ASSERT_EQ(RegisterFocusUpdateListener(&listener), DL_OK);
    const UnregisterOnExit unregister4([&] { UnRegisterFocusUpdateListener(&listener); });
    ASSERT_EQ(SetFocus(FOCUS_CAMERA, "Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return listener.result.load() != -1; }));
    EXPECT_EQ(listener.result.load(), DL_ERR_BUSY);
    ASSERT_EQ(UnRegisterFocusUpdateListener(&listener), DL_OK);

    FrameCollector sink;
    std::atomic<int> result{-1};
    sink.onFrame = [&](const GrabFrame&) {
        if (result.load() == -1)
            result = UnInit();
    };
    ASSERT_EQ(OpenCamera("Sim3D-0001"), DL_OK);
    ASSERT_EQ(RegisterFrameSink("Sim3D-0001", &sink), DL_OK);
    const UnregisterOnExit unregister5([&] { UnRegisterFrameSink("Sim3D-0001", &sink); });
    ASSERT_EQ(StartGrab("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), DL_ERR_BUSY);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_GRABBING), "1");
    ASSERT_EQ(UnRegisterFrameSink("Sim3D-0001", &sink), DL_OK);
}

// UnInit from another thread while a report is inside a call: the report
// holds the library too, and were its hold the last, the library would end
// on its own report thread, which cannot wait for itself. The camera's node
// lock, held here, keeps the report inside the call until UnInit has let
// the library go.
TEST_F(DeviceLogicFixture, UnInitWhileAReportIsInsideACallEndsTheLibraryOnItsOwnThread)
{
    const std::string camera = "SimGigE3D-0004";
    // Reads the address node of the open camera; answers its listed address
    // at least, unless the library was gone before the call began. Only the
    // first report counts: a later one may come after UnInit.
    struct HeldQuery : IFocusUpdate {
        void OnFocusUpdate(FOCUS_TYPE, const std::string& id) override
        {
            if (entered.exchange(true))
                return;
            const std::string answer = GetCameraInfo(id, CAM_INFO_IP_ADDRESS);
            std::lock_guard<std::mutex> guard(mutex);
            address = answer;
            done = true;
        }
        std::atomic<bool> entered{false};
        std::atomic<bool> done{false};
        std::mutex mutex;
        std::string address;
    };
    // Any call answers this once UnInit has let the library go.
    const auto released = [&] { return GetGrabStatistics(camera, nullptr) == DL_ERR_NOT_INITIALIZED; };
    // The report must reach the lock before UnInit starts; a report that came
    // too late asked nothing of the library, and the round is run again.
    bool forced = false;
    for (int round = 0; round < 5 && !forced; ++round) {
        if (round > 0) {
            ASSERT_EQ(Init(), DL_OK);
        }
        ASSERT_EQ(OpenCamera(camera), DL_OK);
        GenApi::INodeMap* map = GetAttrNodeMap(FOCUS_CAMERA, camera, NODEMAP_DEVICE);
        ASSERT_NE(map, nullptr);
        ASSERT_NE(map->GetNode("GevCurrentIPAddress"), nullptr);
        HeldQuery listener;
        ASSERT_EQ(RegisterFocusUpdateListener(&listener), DL_OK);
        const UnregisterOnExit unregister([&] { UnRegisterFocusUpdateListener(&listener); });
        std::atomic<int> result{-1};
        std::thread ending;
        bool letGo = false;
        {
            std::lock_guard<GenApi::CLock> nodes(map->GetLock());
            ASSERT_EQ(SetFocus(FOCUS_CAMERA, camera), DL_OK);
            ASSERT_TRUE(waitFor([&] { return listener.entered.load(); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(20 << round));
            ending = std::thread([&] { result = UnInit(); });
            letGo = waitFor(released);
        }
        ending.join();
        ASSERT_TRUE(letGo);
        EXPECT_EQ(result.load(), DL_OK);
        // UnInit returns once the report thread has ended.
        EXPECT_TRUE(listener.done.load());
        std::lock_guard<std::mutex> guard(listener.mutex);
        forced = !listener.address.empty();
    }
    EXPECT_TRUE(forced) << "no report was inside its call when UnInit began";
}

TEST_F(DeviceLogicFixture, ListenerMayUnregisterItselfAndOthersStillHear)
{
    struct SelfRemoving : IFocusUpdate {
        void OnFocusUpdate(FOCUS_TYPE, const std::string&) override
        {
            ++calls;
            result = UnRegisterFocusUpdateListener(this);
        }
        std::atomic<int> calls{0};
        std::atomic<int> result{-1};
    } leaving;
    QueryingFocusListener staying;
    ASSERT_EQ(RegisterFocusUpdateListener(&leaving), DL_OK);
    const UnregisterOnExit unregister6([&] { UnRegisterFocusUpdateListener(&leaving); });
    ASSERT_EQ(RegisterFocusUpdateListener(&staying), DL_OK);
    const UnregisterOnExit unregister7([&] { UnRegisterFocusUpdateListener(&staying); });
    ASSERT_EQ(SetFocus(FOCUS_CAMERA, "Sim3D-0001"), DL_OK);
    ASSERT_EQ(SetFocus(FOCUS_CAMERA, "Sim3D-0002"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return staying.count() == 2; }));
    EXPECT_EQ(leaving.calls.load(), 1);
    EXPECT_EQ(leaving.result.load(), DL_OK);
    EXPECT_EQ(UnRegisterFocusUpdateListener(&staying), DL_OK);
}

TEST_F(DeviceLogicFixture, LayoutAndLogListenersHearTheirChanges)
{
    struct Layouts : IImageLayoutUpdate {
        void OnImageLayoutUpdate(LAYOUT_TYPE layout) override { last = layout; }
        std::atomic<int> last{0};
    } layouts;
    LogLines lines;
    ASSERT_EQ(RegisterImageLayoutListener(&layouts), DL_OK);
    const UnregisterOnExit unregister8([&] { UnRegisterImageLayoutListener(&layouts); });
    ASSERT_EQ(RegisterLogListener(&lines), DL_OK);
    const UnregisterOnExit unregister9([&] { UnRegisterLogListener(&lines); });
    ASSERT_EQ(SetImgLayout(LAYOUT_9), DL_OK);
    ASSERT_EQ(OpenCamera("Sim3D-0003"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return layouts.last.load() == 9 && lines.has("Camera Sim3D-0003 opened"); }));
    EXPECT_EQ(UnRegisterImageLayoutListener(&layouts), DL_OK);
    EXPECT_EQ(UnRegisterLogListener(&lines), DL_OK);
    EXPECT_EQ(RegisterLogListener(nullptr), DL_ERR_INVALID_ARGUMENT);
}

// A listener registered while the library is not running, or kept across a
// restart, hears the first lines of the library that starts: a log window
// built before Init misses none.
TEST_F(DeviceLogicFixture, ListenersRegisteredBeforeInitHearTheFirstReports)
{
    ASSERT_EQ(UnInit(), DL_OK);
    LogLines lines;
    ASSERT_EQ(RegisterLogListener(&lines), DL_OK);
    const UnregisterOnExit unregister([&] { UnRegisterLogListener(&lines); });
    EXPECT_EQ(RegisterLogListener(&lines), DL_ERR_INVALID_ARGUMENT);
    for (const char* camera : {"Sim3D-0001", "Sim3D-0002"}) {
        ASSERT_EQ(Init(), DL_OK);
        ASSERT_EQ(OpenCamera(camera), DL_OK);
        ASSERT_EQ(UnInit(), DL_OK);
        // UnInit waits for the reports already posted.
        EXPECT_TRUE(lines.has(std::string("Camera ") + camera + " opened"));
        EXPECT_TRUE(lines.has(std::string("Camera ") + camera + " closed"));
    }
    ASSERT_EQ(Init(), DL_OK);
    EXPECT_EQ(UnRegisterLogListener(&lines), DL_OK);
    EXPECT_EQ(UnRegisterLogListener(&lines), DL_ERR_INVALID_ARGUMENT);
}

// Every line the log listeners hear is kept in the library log too, at its
// level.
TEST_F(DeviceLogicFixture, LogLinesAreKeptInTheLibraryLog)
{
    std::mutex mutex;
    std::vector<KIVNS::KivLogRecord> kept;
    KIVNS::KivFastLoggerPrivate::SetCaptureHook([&](const KIVNS::KivLogRecord& record) {
        std::lock_guard<std::mutex> guard(mutex);
        if (record.module == "DeviceLogic")
            kept.push_back(record);
    });
    const UnregisterOnExit unhook([] { KIVNS::KivFastLoggerPrivate::SetCaptureHook({}); });
    ASSERT_EQ(OpenCamera("Sim3D-0003"), DL_OK);
    EXPECT_NE(FirmwareUpgrade("Sim3D-0003", "/nonexistent/firmware.bin", static_cast<int*>(nullptr), nullptr), DL_OK);
    std::lock_guard<std::mutex> guard(mutex);
    const auto has = [&](const std::string& tag, const std::string& text) {
        return std::any_of(kept.begin(), kept.end(), [&](const KIVNS::KivLogRecord& r) {
            return r.tag == tag && r.function.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("INFO", "Camera Sim3D-0003 opened"));
    EXPECT_TRUE(has("ERROR", "Firmware file /nonexistent/firmware.bin refused for camera Sim3D-0003"));
}

TEST_F(DeviceLogicFixture, LostConnectionIsReportedAndTheCameraReturnsWhenClosed)
{
    struct Reports : IDeviceListUpdate {
        void OnDeviceListUpdate(int source, const std::vector<std::string>&, const std::vector<std::string>& cameras)
            override
        {
            if (source != LIST_SOURCE_CHANGED)
                return;
            // What the main window asks when a changed list arrives.
            std::lock_guard<std::mutex> guard(mutex);
            for (const std::string& id : cameras)
                if (GetCameraInfo(id, CAM_INFO_OPENED) == "1" && GetCameraInfo(id, CAM_INFO_ONLINE) != "1")
                    lost.push_back(id);
            ++changes;
        }
        int count()
        {
            std::lock_guard<std::mutex> guard(mutex);
            return changes;
        }
        std::mutex mutex;
        std::vector<std::string> lost;
        int changes = 0;
    } reports;
    ASSERT_EQ(RegisterDeviceListUpdateListener(&reports), DL_OK);
    const UnregisterOnExit unregister10([&] { UnRegisterDeviceListUpdateListener(&reports); });
    RefreshCameraList(7);
    ASSERT_TRUE(waitFor([&] { return reports.count() == 1; }));
    ASSERT_EQ(OpenCamera("Sim3D-0002"), DL_OK);
    FrameCollector frames;
    ASSERT_EQ(RegisterFrameSink("Sim3D-0002", &frames), DL_OK);
    const UnregisterOnExit unregister11([&] { UnRegisterFrameSink("Sim3D-0002", &frames); });
    ASSERT_EQ(StartGrab("Sim3D-0002"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return frames.count() >= 1; }));

    ASSERT_EQ(SetCameraNodeValue("Sim3D-0002", "SimConnected", "0"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return reports.count() == 2; }));
    EXPECT_EQ(reports.lost, std::vector<std::string>{"Sim3D-0002"});
    EXPECT_EQ(GetCameraInfo("Sim3D-0002", CAM_INFO_ONLINE), "0");
    GrabStatistics atLoss;
    ASSERT_EQ(GetGrabStatistics("Sim3D-0002", &atLoss), DL_OK);
    // A frame counted before the loss may still be on its way to the sink.
    ASSERT_TRUE(waitFor([&] { return frames.count() >= atLoss.frames; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames.count(), atLoss.frames);

    ASSERT_EQ(CloseCamera("Sim3D-0002"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return reports.count() == 3; }));
    EXPECT_EQ(GetCameraInfo("Sim3D-0002", CAM_INFO_ONLINE), "1");
    EXPECT_EQ(reports.lost.size(), 1u);
    EXPECT_EQ(OpenCamera("Sim3D-0002"), DL_OK);
    EXPECT_EQ(UnRegisterFrameSink("Sim3D-0002", &frames), DL_OK);
    EXPECT_EQ(UnRegisterDeviceListUpdateListener(&reports), DL_OK);
}

// A camera that stops answering is offline to every caller at once, however
// long the report thread takes to say so (here it is held inside a report),
// and it stays offline when its cable comes back: its connection is gone
// until it is closed and opened again.
TEST_F(DeviceLogicFixture, ALostCameraIsOfflineAtOnceAndStaysSoUntilClosed)
{
    struct Gate : IDeviceListUpdate, ReportGate {
        void OnDeviceListUpdate(int, const std::vector<std::string>&, const std::vector<std::string>&) override
        {
            pass();
        }
    } gate;
    LogLines log;
    const std::string open = "Sim3D-0002";
    ASSERT_EQ(RegisterLogListener(&log), DL_OK);
    const UnregisterOnExit unregisterLog([&] { UnRegisterLogListener(&log); });
    ASSERT_EQ(OpenCamera(open), DL_OK);
    ASSERT_EQ(RegisterDeviceListUpdateListener(&gate), DL_OK);
    const UnregisterOnExit unregisterGate([&] {
        gate.open = true;
        UnRegisterDeviceListUpdateListener(&gate);
    });
    RefreshCameraList(7);
    ASSERT_TRUE(waitFor([&] { return gate.entered.load(); }));

    ASSERT_EQ(SetCameraNodeValue(open, "SimConnected", "0"), DL_OK);
    EXPECT_EQ(GetCameraInfo(open, CAM_INFO_ONLINE), "0");
    EXPECT_EQ(GetCameraInfo(open, CAM_INFO_OPENED), "1");
    ASSERT_EQ(SetCameraNodeValue(open, "SimConnected", "1"), DL_OK);
    EXPECT_EQ(GetCameraInfo(open, CAM_INFO_ONLINE), "0");

    gate.open = true;
    ASSERT_EQ(UnRegisterDeviceListUpdateListener(&gate), DL_OK);
    // The report of the loss comes however short it was.
    EXPECT_TRUE(waitFor([&] { return log.has("Camera " + open + " lost its connection"); }));
    EXPECT_EQ(GetCameraInfo(open, CAM_INFO_ONLINE), "0");
    ASSERT_EQ(CloseCamera(open), DL_OK);
    EXPECT_EQ(GetCameraInfo(open, CAM_INFO_ONLINE), "1");
    ASSERT_EQ(OpenCamera(open), DL_OK);
    EXPECT_EQ(GetCameraInfo(open, CAM_INFO_ONLINE), "1");
}

} // namespace

// Refreshes asked for from many threads at once fold into the one that
// waits, so the queue stays short and a later report is not held up. The
// report thread is held inside a report meanwhile, so that every refresh is
// asked for while one waits, however the threads are scheduled.
TEST_F(DeviceLogicFixture, RefreshesAskedForWhileOneWaitsAreThatOne)
{
    struct Counter : IDeviceListUpdate {
        void OnDeviceListUpdate(int, const std::vector<std::string>&, const std::vector<std::string>&) override
        {
            ++calls;
        }
        std::atomic<long> calls{0};
    } lists;
    struct Gate : IFocusUpdate, ReportGate {
        void OnFocusUpdate(FOCUS_TYPE, const std::string&) override { pass(); }
    } gate;
    QueryingFocusListener focus;
    ASSERT_EQ(RegisterDeviceListUpdateListener(&lists), DL_OK);
    const UnregisterOnExit unregister12([&] { UnRegisterDeviceListUpdateListener(&lists); });
    ASSERT_EQ(RegisterFocusUpdateListener(&gate), DL_OK);
    const UnregisterOnExit unregisterGate([&] {
        gate.open = true;
        UnRegisterFocusUpdateListener(&gate);
    });
    ASSERT_EQ(RegisterFocusUpdateListener(&focus), DL_OK);
    const UnregisterOnExit unregister13([&] { UnRegisterFocusUpdateListener(&focus); });
    ASSERT_EQ(SetFocus(FOCUS_NONE, ""), DL_OK);
    ASSERT_TRUE(waitFor([&] { return gate.entered.load(); }));
    // More than the queue holds: were they not folded, the threads would wait
    // for room until the report thread goes on.
    constexpr long kPerThread = 1000;
    std::atomic<long> asked{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            for (long n = 0; n < kPerThread; ++n) {
                RefreshCameraList(7);
                ++asked;
            }
        });
    }
    const bool allAsked = waitFor([&] { return asked.load() == 3 * kPerThread; });
    gate.open = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(allAsked) << "refreshes waited for room in the queue";
    ASSERT_EQ(SetFocus(FOCUS_CAMERA, "Sim3D-0001"), DL_OK);
    // Reports run in order: once this one came, every refresh has run.
    EXPECT_TRUE(waitFor([&] { return focus.count() == 2; }));
    EXPECT_EQ(lists.calls.load(), 1);
    ASSERT_EQ(UnRegisterFocusUpdateListener(&focus), DL_OK);
    ASSERT_EQ(UnRegisterFocusUpdateListener(&gate), DL_OK);
    ASSERT_EQ(UnRegisterDeviceListUpdateListener(&lists), DL_OK);
}
