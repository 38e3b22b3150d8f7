#include "DeviceLogicBridge.h"

#include <QTimer>

namespace KIVNS {

DeviceLogicBridge::~DeviceLogicBridge()
{
    delete m_retry.data();
    if (m_sink)
        DeviceLogic::UnRegisterFrameSink(std::string(), frameSink);
    if (m_log)
        DeviceLogic::UnRegisterLogListener(this);
    if (m_layout)
        DeviceLogic::UnRegisterImageLayoutListener(this);
    if (m_focus)
        DeviceLogic::UnRegisterFocusUpdateListener(this);
    if (m_deviceList)
        DeviceLogic::UnRegisterDeviceListUpdateListener(this);
}

bool DeviceLogicBridge::connect()
{
    if (onDeviceList && !m_deviceList)
        m_deviceList = DeviceLogic::RegisterDeviceListUpdateListener(this) == DeviceLogic::DL_OK;
    if (onFocus && !m_focus)
        m_focus = DeviceLogic::RegisterFocusUpdateListener(this) == DeviceLogic::DL_OK;
    if (onLayout && !m_layout)
        m_layout = DeviceLogic::RegisterImageLayoutListener(this) == DeviceLogic::DL_OK;
    if (onLog && !m_log)
        m_log = DeviceLogic::RegisterLogListener(this) == DeviceLogic::DL_OK;
    if (frameSink && !m_sink)
        m_sink = DeviceLogic::RegisterFrameSink(std::string(), frameSink) == DeviceLogic::DL_OK;
    return (!onDeviceList || m_deviceList) && (!onFocus || m_focus) && (!onLayout || m_layout) && (!onLog || m_log)
        && (!frameSink || m_sink);
}

void DeviceLogicBridge::connectWhenReady(QObject* context)
{
    if (connect() || m_retry)
        return;
    m_retry = new QTimer(context);
    m_retry->setInterval(500);
    QObject::connect(m_retry, &QTimer::timeout, m_retry, [this] {
        if (connect())
            m_retry->deleteLater();
    });
    m_retry->start();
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
