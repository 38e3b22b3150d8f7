#pragma once

#include "DeviceLogicTypes.h"

#include <string>

namespace DeviceLogic {

// Focus reports, one per SetFocus, on DeviceLogic's report thread, never while
// DeviceLogic holds a lock.
class IFocusUpdate {
public:
    virtual void OnFocusUpdate(FOCUS_TYPE type, const std::string& id) = 0;

protected:
    virtual ~IFocusUpdate() = default;
};

} // namespace DeviceLogic

using DeviceLogic::IFocusUpdate;
