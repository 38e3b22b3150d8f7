#include "NodeValueText.h"

#include "DeviceLogicTypes.h"
#include "GenApi.h"

namespace DeviceLogic {

int SetNodeValueText(GenApi::INodeMap* map, const std::string& node, const std::string& value,
                     const std::string& device, const std::function<void(LOG_LEVEL, const std::string&)>& log)
{
    if (!map)
        return DL_ERR_NOT_OPEN;
    GenApi::CValuePtr target = map->GetNode(node);
    if (!target)
        return DL_ERR_NODE;
    try {
        target->FromString(value, true);
    } catch (const GenICam::GenericException& e) {
        log(LOG_WARNING, device + " refused " + node + " = " + value + ": " + e.GetDescription());
        return DL_ERR_NODE;
    }
    return DL_OK;
}

} // namespace DeviceLogic
