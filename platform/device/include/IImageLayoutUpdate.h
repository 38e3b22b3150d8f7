#pragma once

#include "DeviceLogicTypes.h"

namespace DeviceLogic {

// Layout reports, one per successful SetImgLayout, on DeviceLogic's report
// thread, never while DeviceLogic holds a lock.
class IImageLayoutUpdate {
public:
    virtual void OnImageLayoutUpdate(LAYOUT_TYPE layout) = 0;

protected:
    virtual ~IImageLayoutUpdate() = default;
};

} // namespace DeviceLogic
