#pragma once

#include "DeviceLogic.h"

#include <functional>
#include <string>
#include <vector>

namespace KIVNS {

// Hands DeviceLogic's reports to a widget. Each handler that is set when
// connect() runs is registered; the destructor unregisters them, after which
// no handler runs. Handlers run on DeviceLogic's report thread.
class DeviceLogicBridge final : public DeviceLogic::IDeviceListUpdate,
                                public DeviceLogic::IFocusUpdate,
                                public DeviceLogic::IImageLayoutUpdate,
                                public DeviceLogic::ILogUpdate {
public:
    std::function<void(int, const std::vector<std::string>&, const std::vector<std::string>&)> onDeviceList;
    std::function<void(DeviceLogic::FOCUS_TYPE, const std::string&)> onFocus;
    std::function<void(DeviceLogic::LAYOUT_TYPE)> onLayout;
    std::function<void(DeviceLogic::LOG_LEVEL, const std::string&)> onLog;

    DeviceLogicBridge() = default;
    ~DeviceLogicBridge() override;
    DeviceLogicBridge(const DeviceLogicBridge&) = delete;
    DeviceLogicBridge& operator=(const DeviceLogicBridge&) = delete;

    void connect();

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
};

} // namespace KIVNS
