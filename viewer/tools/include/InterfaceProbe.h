#pragma once

#include <string>

namespace KivDriverTool {

// Answers whether a driver service is installed.
class InterfaceProbe {
public:
    explicit InterfaceProbe(std::string serviceName);
    bool IsInstalled() const;

private:
    std::string m_service;
};

} // namespace KivDriverTool
