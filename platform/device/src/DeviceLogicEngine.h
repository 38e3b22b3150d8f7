#pragma once

#include "CameraDevice.h"
#include "CardDevice.h"
#include "DeviceLogic.h"
#include "DeviceSettings.h"
#include "FrameSinkRegistry.h"
#include "ListenerList.h"
#include "ReportThread.h"
#include "SimDeviceSet.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace DeviceLogic {

// One running instance of the library, between Init and UnInit. The free
// functions of DeviceLogic forward to it.
class DeviceLogicEngine {
public:
    // The listeners outlive every engine: one registered before Init, or
    // before a restart, hears the reports of the engine's first moment. The
    // report threads of an ending engine and of a new one share them, and
    // deliver one report at a time among all four lists.
    struct Listeners {
        std::mutex delivery;
        ListenerList<IDeviceListUpdate> deviceList{delivery};
        ListenerList<IFocusUpdate> focus{delivery};
        ListenerList<IImageLayoutUpdate> layout{delivery};
        ListenerList<ILogUpdate> log{delivery};

        // The delivery lock is held through listener calls, which may take
        // long or fork themselves, so a fork cannot wait for it: a child
        // takes a fresh one, as no report of its parent runs there.
        void LockForFork();
        void UnlockAfterFork();
        void RenewInChild();
    };

    explicit DeviceLogicEngine(std::shared_ptr<Listeners> listeners);
    ~DeviceLogicEngine();
    DeviceLogicEngine(const DeviceLogicEngine&) = delete;
    DeviceLogicEngine& operator=(const DeviceLogicEngine&) = delete;

    int RefreshCameraList();
    int OpenCamera(const std::string& id);
    int CloseCamera(const std::string& id);
    int OpenCard(const std::string& id);
    int CloseCard(const std::string& id);
    int OpenCLCamera(const std::string& id, const std::string& protocol, const std::string& baudRate);
    int CloseCLCamera(const std::string& id);
    int StartGrab(const std::string& id);
    int StopGrab(const std::string& id);
    int SetFocus(FOCUS_TYPE type, const std::string& id);

    std::string GetCameraInfo(const std::string& id, CAM_INFO item) const;
    int SetCameraInfo(const std::string& id, CAM_INFO item, const std::string& value);
    std::string GetCardInfo(const std::string& id, CARD_INFO item) const;
    GenApi::INodeMap* GetAttrNodeMap(FOCUS_TYPE type, const std::string& id, NodeMapType kind) const;
    const AttrLayoutXML* GetAttrLayoutXML(FOCUS_TYPE type, const std::string& id) const;
    int SetCameraNodeValue(const std::string& id, const std::string& node, const std::string& value);
    int SetCardNodeValue(const std::string& id, const std::string& node, const std::string& value,
                         std::string* reason);
    int NotifyImportUpdate(const std::string& id);
    int GetCameraImageMode(const std::string& id) const;
    int SetCameraImageMode(const std::string& id, int mode, bool apply);

    LAYOUT_TYPE GetImgLayout() const;
    int SetImgLayout(LAYOUT_TYPE layout);
    std::string GetLang() const;
    int SetLang(const std::string& lang);
    std::string GetParamterInfo(PARAMETER_INFO key) const;
    int SetParamterInfo(PARAMETER_INFO key, const std::string& value, std::string* reason);
    int SetParamterInfos(const std::vector<std::pair<PARAMETER_INFO, std::string>>& values, std::string* reason);
    uint64_t GetTLTypeList() const;
    int SetTLTypeList(uint64_t list, std::string* reason);

    std::vector<std::string> GetOpenedCameraIds() const;
    std::vector<std::string> GetOpenedCardIds() const;

    int FirmwareUpgrade(const std::string& id, const std::string& path, const std::function<void(int)>& progress,
                        const std::function<bool()>& stopRequested);

    FrameSinkRegistry& FrameSinks() { return m_sinks; }
    int GetGrabStatistics(const std::string& id, GrabStatistics* statistics) const;
    // True on a thread of the library itself (report or streaming thread),
    // which cannot wait for the library to end.
    bool OnLibraryThread() const;
    // Stops every grab, closes every device and ends the report thread after
    // the reports already posted, all on the calling thread, which must not
    // be one of the library's own. Calls still running on other threads may
    // go on; no report is posted any more.
    void Shutdown();

private:
    std::shared_ptr<CameraDevice> camera(const std::string& id) const;
    std::shared_ptr<CardDevice> card(const std::string& id) const;
    void log(LOG_LEVEL level, const std::string& text);
    // Lists as the reports carry them.
    void listIds(std::vector<std::string>& cards, std::vector<std::string>& cameras) const;
    // On the report thread: looks for real cameras when the transport-layer
    // list asks for them.
    void discoverRealCameras();
    void reportList(int source);
    // On the report thread, when it is idle: follows the simulated cameras'
    // connection state.
    void watchConnections();
    // Reports the list's state after a device changed, and the focus again
    // when that device is the focused one or the camera behind a focused
    // grabber, so that listeners read its new state.
    void postStateReport(const std::string& deviceId);
    int storedImageMode(const std::string& id) const;
    int storeImageMode(const std::string& id, int mode);

    DeviceSettings m_settings;
    FrameSinkRegistry m_sinks;
    // Held here too: an engine that ends on a thread of its own may still
    // report while the process ends.
    const std::shared_ptr<Listeners> m_listeners;
    std::unique_ptr<SimDeviceSet> m_sim;

    // Taken after any other: a caller holding a node map's lock may call in,
    // while a camera takes its map's lock under its own. So no device lock is
    // taken under this one, not even by a device ending.
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<CameraDevice>> m_cameras;
    std::vector<std::shared_ptr<CardDevice>> m_cards;
    bool m_listReported = false;
    std::vector<std::string> m_reportedCards;
    std::vector<std::string> m_reportedCameras;
    std::vector<bool> m_reportedOnline;
    FOCUS_TYPE m_focusType = FOCUS_NONE;
    std::string m_focusId;
    // Counts SetFocus calls, so a report can tell whether the focus moved.
    unsigned long m_focusChanges = 0;

    // Last member: its thread ends first, while everything it uses still exists.
    std::unique_ptr<ReportThread> m_reports;
};

} // namespace DeviceLogic
