#pragma once

#include "DeviceLogic.h"
#include "KivExport.h"

#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QObject;
class QTimer;

namespace KIVNS {

// Hands DeviceLogic's reports (and frames, when frameSink is set) to a
// widget. Each handler that is set when connect() runs is registered; the
// destructor unregisters them, after which no handler runs. Handlers run on
// DeviceLogic's report thread.
class KIV_EXPORT DeviceLogicBridge final : public DeviceLogic::IDeviceListUpdate,
                                public DeviceLogic::IFocusUpdate,
                                public DeviceLogic::IImageLayoutUpdate,
                                public DeviceLogic::ILogUpdate {
public:
    std::function<void(int, const std::vector<std::string>&, const std::vector<std::string>&)> onDeviceList;
    std::function<void(DeviceLogic::FOCUS_TYPE, const std::string&)> onFocus;
    std::function<void(DeviceLogic::LAYOUT_TYPE)> onLayout;
    std::function<void(DeviceLogic::LOG_LEVEL, const std::string&)> onLog;
    // Receives the frames of every camera.
    DeviceLogic::IFrameSink* frameSink = nullptr;

    DeviceLogicBridge() = default;
    ~DeviceLogicBridge() override;
    DeviceLogicBridge(const DeviceLogicBridge&) = delete;
    DeviceLogicBridge& operator=(const DeviceLogicBridge&) = delete;

    // Registers what is set and not registered yet; true when everything is
    // registered.
    bool connect();
    // Registers now, and then every half second on context's thread whatever
    // is not registered: a frame sink needs DeviceLogic running, and a
    // restart of it (UnInit, then Init) forgets the sinks. Listeners are
    // kept from their registration on, so no report is missed.
    void connectWhenReady(QObject* context);

    void OnDeviceListUpdate(int source, const std::vector<std::string>& cardIds,
                            const std::vector<std::string>& cameraIds) override;
    void OnFocusUpdate(DeviceLogic::FOCUS_TYPE type, const std::string& id) override;
    void OnImageLayoutUpdate(DeviceLogic::LAYOUT_TYPE layout) override;
    void OnLogUpdate(DeviceLogic::LOG_LEVEL level, const std::string& text) override;

private:
    bool m_deviceList = false;
    bool m_focus = false;
    bool m_layout = false;
    bool m_log = false;
    bool m_sink = false;
    QPointer<QTimer> m_watch;
};

} // namespace KIVNS
