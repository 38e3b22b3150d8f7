#include "DeviceLogicBridge.h"

namespace KIVNS {

DeviceLogicBridge::~DeviceLogicBridge()
{
    if (m_log)
        DeviceLogic::UnRegisterLogListener(this);
    if (m_layout)
        DeviceLogic::UnRegisterImageLayoutListener(this);
    if (m_focus)
        DeviceLogic::UnRegisterFocusUpdateListener(this);
    if (m_deviceList)
        DeviceLogic::UnRegisterDeviceListUpdateListener(this);
}

void DeviceLogicBridge::connect()
{
    if (onDeviceList && !m_deviceList)
        m_deviceList = DeviceLogic::RegisterDeviceListUpdateListener(this) == DeviceLogic::DL_OK;
    if (onFocus && !m_focus)
        m_focus = DeviceLogic::RegisterFocusUpdateListener(this) == DeviceLogic::DL_OK;
    if (onLayout && !m_layout)
        m_layout = DeviceLogic::RegisterImageLayoutListener(this) == DeviceLogic::DL_OK;
    if (onLog && !m_log)
        m_log = DeviceLogic::RegisterLogListener(this) == DeviceLogic::DL_OK;
}

void DeviceLogicBridge::OnDeviceListUpdate(int source, const std::vector<std::string>& cardIds,
                                           const std::vector<std::string>& cameraIds)
{
    onDeviceList(source, cardIds, cameraIds);
}

void DeviceLogicBridge::OnFocusUpdate(DeviceLogic::FOCUS_TYPE type, const std::string& id)
{
    onFocus(type, id);
}

void DeviceLogicBridge::OnImageLayoutUpdate(DeviceLogic::LAYOUT_TYPE layout)
{
    onLayout(layout);
}

void DeviceLogicBridge::OnLogUpdate(DeviceLogic::LOG_LEVEL level, const std::string& text)
{
    onLog(level, text);
}

} // namespace KIVNS
