/*
 * Sets one GenApi feature from text and turns the outcome into a status and a readable reason,
 * with GenApi's exceptions caught on the way.
 */
#include "NodeValueText.h"

#include "DeviceLogicTypes.h"
#include "GenApi.h"

namespace DeviceLogic {

int WithReason(int status, const std::string& why, std::string* reason)
{
    if (reason)
        *reason = why;
    return status;
}

int SetNodeValueText(GenApi::INodeMap* map, const std::string& node, const std::string& value,
                     const std::string& device, const std::function<void(LOG_LEVEL, const std::string&)>& log,
                     std::string* reason)
{
    if (!map)
        return WithReason(DL_ERR_NOT_OPEN, "the device is not open", reason);
    // Also empty when the node exists but offers no value interface, since the pointer casts to
    // that type.
    GenApi::CValuePtr target = map->GetNode(node);
    if (!target)
        return WithReason(DL_ERR_NODE, "no such feature", reason);
    try {
        target->FromString(value, true);
    } catch (const GenICam::GenericException& e) {
        log(LOG_WARNING, device + " refused " + node + " = " + value + ": " + e.GetDescription());
        return WithReason(DL_ERR_NODE, e.GetDescription(), reason);
    }
    // The empty text clears a reason left by an earlier call.
    return WithReason(DL_OK, std::string(), reason);
}

} // namespace DeviceLogic
