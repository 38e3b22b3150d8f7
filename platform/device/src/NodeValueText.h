#pragma once

#include "ILogUpdate.h"

#include <functional>
#include <string>

namespace GenApi {
class INodeMap;
}

namespace DeviceLogic {

// status, with why written into reason when one is given.
int WithReason(int status, const std::string& why, std::string* reason);

// Sets one node of an open device's map from text, verified by reading it
// back. DL_ERR_NOT_OPEN without a map; DL_ERR_NODE for a missing node or a
// refused value, which is logged as a warning about device ("Camera x").
// reason, when given, receives why the node was not set, or is cleared.
int SetNodeValueText(GenApi::INodeMap* map, const std::string& node, const std::string& value,
                     const std::string& device, const std::function<void(LOG_LEVEL, const std::string&)>& log,
                     std::string* reason = nullptr);

} // namespace DeviceLogic
