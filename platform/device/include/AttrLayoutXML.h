#pragma once

#include "KivExport.h"

#include <string>

namespace DeviceLogic {

// A device's GenICam description as GetAttrLayoutXML returns it. It belongs
// to DeviceLogic and stays valid while the device is open.
class KIV_EXPORT AttrLayoutXML {
public:
    AttrLayoutXML(std::string content, std::string suffix);

    // File suffix without the dot, e.g. "xml".
    const std::string& GetSuffix() const;
    // The description's bytes, unchanged.
    const std::string& GetContent() const;

private:
    std::string m_content;
    std::string m_suffix;
};

} // namespace DeviceLogic
