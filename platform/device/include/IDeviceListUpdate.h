#pragma once

#include <string>
#include <vector>

namespace DeviceLogic {

// Device-list reports. Called on DeviceLogic's report thread, never while
// DeviceLogic holds a lock, so the listener may call back into DeviceLogic.
// The call may block that thread for a few seconds.
class IDeviceListUpdate {
public:
    // source: see DEVICE_LIST_SOURCE. Ids are UTF-8.
    virtual void OnDeviceListUpdate(int source, const std::vector<std::string>& cardIds,
                                    const std::vector<std::string>& cameraIds) = 0;

protected:
    virtual ~IDeviceListUpdate() = default;
};

} // namespace DeviceLogic

using DeviceLogic::IDeviceListUpdate;
