/*
 * Tells whether the service named at construction is installed, asking a new DriverStandinState on
 * each call.
 */
#include "InterfaceProbe.h"

#include "DriverStandinState.h"

namespace KivDriverTool {

InterfaceProbe::InterfaceProbe(std::string serviceName) : m_service(std::move(serviceName)) {}

bool InterfaceProbe::IsInstalled() const
{
    return DriverStandinState().isServiceInstalled(QString::fromStdString(m_service));
}

} // namespace KivDriverTool
