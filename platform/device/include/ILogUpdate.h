#pragma once

#include <string>

namespace DeviceLogic {

enum LOG_LEVEL : int {
    LOG_INFO = 0,
    LOG_WARNING = 1,
    LOG_ERROR = 2
};

// DeviceLogic's log lines (device opened, grab started, a refused value...),
// on the report thread, never while DeviceLogic holds a lock.
class ILogUpdate {
public:
    virtual void OnLogUpdate(LOG_LEVEL level, const std::string& text) = 0;

protected:
    virtual ~ILogUpdate() = default;
};

} // namespace DeviceLogic
