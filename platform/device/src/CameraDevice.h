#pragma once

#include "AttrLayoutXML.h"
#include "DeviceLogicTypes.h"
#include "GrabStatistics.h"
#include "ILogUpdate.h"

#include <arv.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace GenApi {
class INodeMap;
}

namespace KIVNS {
class ArvNodeMap;
}

namespace DeviceLogic {

class DeviceSettings;
class FirmwareImage;
class FrameSinkRegistry;
class SimHeightMap;

// What the device list knows of a camera.
struct CameraListing {
    std::string id;
    std::string model;
    std::string vendor;
    std::string serial;
    std::string cardId;
    std::string ipAddress;
    std::string macAddress;
    std::string arvId;          // Aravis id of a real camera
    int tlType = CAMERA_TL_SIMULATED;
    bool cameraLink = false;    // opened through its card (OpenCLCamera)
};

// One camera: open and close, node maps, grabbing on a streaming thread of
// its own, frame counters. Simulated cameras sit on an Aravis fake device
// that lives as long as the camera object; real ones are opened by their
// Aravis id.
class CameraDevice {
public:
    using LogFn = std::function<void(LOG_LEVEL, const std::string&)>;

    // drawing: the simulated camera's drawing, null for real cameras.
    // settings: where a simulated camera keeps its user sets (UserSetSave,
    // UserSetLoad); real cameras keep their own.
    CameraDevice(CameraListing listing, ArvDevice* simulated, SimHeightMap* drawing, DeviceSettings* settings,
                 FrameSinkRegistry& sinks, LogFn log);
    // Joins the streaming thread, so never runs on it: the camera ends with
    // the engine, which never ends on one of its own threads.
    ~CameraDevice();
    CameraDevice(const CameraDevice&) = delete;
    CameraDevice& operator=(const CameraDevice&) = delete;

    const CameraListing& Listing() const { return m_listing; }
    bool IsSimulated() const { return m_simulated != nullptr; }
    bool IsOpen() const { return m_open.load(); }
    bool IsGrabbing() const { return m_grabbing.load(); }
    // Whether the camera answers: a simulated one while its "SimConnected"
    // feature is set, a real one while the last search found it. Asked
    // afresh, so every caller sees a loss at once. An open camera once found
    // not answering stays offline until it is closed, whatever answers later:
    // its connection is gone, and only a new one brings it back.
    bool IsOnline() const;
    // A real camera's presence in the last search.
    void SetPresent(bool present) { m_present = present; }
    // Whether IsOnline changed since the last call, which the connection watch
    // makes to log and report each change once. Closing a lost camera brings
    // it back without a change: the close is reported itself.
    bool TakeOnlineChange(bool& online);
    // What every view names the camera (CAM_INFO_STATE).
    CAMERA_STATE State() const;
    // True on this camera's streaming thread (inside a frame sink).
    bool OnStreamThread() const { return onStreamThread(); }

    // imageMode: CAMERA_IMAGE_MODE to set, or -1 to keep the pixel format.
    int Open(int imageMode);
    int Close();
    int StartGrab();
    int StopGrab();

    // Null unless open.
    GenApi::INodeMap* NodeMap(NodeMapType kind) const;
    const AttrLayoutXML* Layout() const;
    int SetNodeValue(const std::string& node, const std::string& value);
    // CAMERA_IMAGE_MODE of the current pixel format; -1 unless open.
    int CurrentImageMode() const;
    int ApplyImageMode(int mode);
    // Texts of open cameras; empty otherwise.
    std::string NodeText(const char* node) const;
    GrabStatistics Statistics() const;
    int WriteFirmware(const FirmwareImage& image, const std::function<void(int)>& progress,
                      const std::function<bool()>& stopRequested);

private:
    struct Geometry {
        int width = 0;
        int height = 0;
        uint32_t pixelFormat = 0;
        double scale = 1.0;
        double offset = 0.0;
        bool invalidFlag = false;
        double invalidValue = 0.0;
    };

    using Values = std::vector<std::pair<std::string, std::string>>;
    // The features a user set holds: streamable read-write values.
    static Values userSetValues(const GenApi::INodeMap& map);
    void userSetCommand(GenApi::INodeMap& map, const std::string& command);
    bool onStreamThread() const;
    // A simulated camera's "SimConnected" feature; true for real cameras.
    bool simulatedConnection() const;
    bool onlineLocked() const;
    std::shared_ptr<KIVNS::ArvNodeMap> deviceMap() const;
    void closeLocked();
    // Joins the streaming thread: callers on that thread are refused before
    // they get here (onStreamThread).
    void stopGrabLocked();
    void streamLoop(Geometry geometry);
    void readSimScan3d(Geometry& geometry) const;
    void readScan3d(Geometry& geometry) const;
    // Adds a tick's drops, and its frame when frameAt is given, only while
    // the camera answers; false when it does not.
    bool countWhileOnline(uint64_t dropped, const std::chrono::steady_clock::time_point* frameAt);

    CameraListing m_listing;
    ArvDevice* m_simulated;
    SimHeightMap* m_drawing;
    DeviceSettings* m_settings;
    // The "Default" user set: the values of the first opening.
    Values m_factorySet;
    FrameSinkRegistry& m_sinks;
    LogFn m_log;

    // Held by open, close, grab start and stop (across the wait for the
    // streaming thread) and the firmware write.
    std::mutex m_opMutex;
    // Held briefly around the map pointers, never during a node call; the
    // streaming thread's sinks may take it.
    mutable std::mutex m_mapMutex;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_grabbing{false};
    std::atomic<bool> m_present{true};
    // Held around the connection state and the grab counts, so that a count
    // and the check that the camera answers are one step; no other lock is
    // taken under it.
    mutable std::mutex m_connectionMutex;
    // Found not answering while open; cleared by the close.
    mutable bool m_lost = false;
    // What TakeOnlineChange last answered.
    bool m_toldOnline = true;
    ArvCamera* m_camera = nullptr;
    // Shared, so that a node call of another thread keeps its map while the
    // camera closes; the op mutex holder alone replaces them.
    std::shared_ptr<KIVNS::ArvNodeMap> m_deviceMap;
    std::shared_ptr<KIVNS::ArvNodeMap> m_transportMap;
    std::unique_ptr<AttrLayoutXML> m_layout;

    ArvStream* m_stream = nullptr;
    std::thread m_streamThread;
    std::atomic<std::thread::id> m_streamThreadId{};
    std::atomic<bool> m_stopStream{false};

    // Guarded by m_connectionMutex.
    uint64_t m_frames = 0;
    uint64_t m_dropped = 0;
    std::deque<std::chrono::steady_clock::time_point> m_recent;
};

} // namespace DeviceLogic
