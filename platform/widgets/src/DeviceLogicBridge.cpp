/*
 * Keeps a set of optional handlers registered with DeviceLogic and passes its reports straight on
 * to them. The owner sets the handlers first, then calls connectWhenReady(), which registers them
 * at once and again on a timer. The flags hold the result of the latest attempt, and the
 * destructor unregisters just what they mark as registered.
 */
#include "DeviceLogicBridge.h"

#include <QTimer>

namespace KIVNS {

namespace {

// DeviceLogic refuses a second registration of the same listener, so a
// refusal as a duplicate means it is registered still.
bool registered(int result)
{
    return result == DeviceLogic::DL_OK || result == DeviceLogic::DL_ERR_INVALID_ARGUMENT;
}

} // namespace

DeviceLogicBridge::~DeviceLogicBridge()
{
    // The timer's lambda holds this, so the timer goes first: a later tick would call connect() on
    // a destroyed bridge.
    delete m_watch.data();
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
    if (onDeviceList)
        m_deviceList = registered(DeviceLogic::RegisterDeviceListUpdateListener(this));
    if (onFocus)
        m_focus = registered(DeviceLogic::RegisterFocusUpdateListener(this));
    if (onLayout)
        m_layout = registered(DeviceLogic::RegisterImageLayoutListener(this));
    if (onLog)
        m_log = registered(DeviceLogic::RegisterLogListener(this));
    if (frameSink)
        m_sink = registered(DeviceLogic::RegisterFrameSink(std::string(), frameSink));
    // A handler that is not set counts as done: with onFocus alone, the result is m_focus.
    return (!onDeviceList || m_deviceList) && (!onFocus || m_focus) && (!onLayout || m_layout) && (!onLog || m_log)
        && (!frameSink || m_sink);
}

void DeviceLogicBridge::connectWhenReady(QObject* context)
{
    connect();
    if (m_watch)
        return;
    m_watch = new QTimer(context);
    m_watch->setInterval(500);
    // The timer keeps running after a success; the duplicate refusals that follow leave the flags
    // true.
    QObject::connect(m_watch, &QTimer::timeout, m_watch, [this] { connect(); });
    m_watch->start();
}

void DeviceLogicBridge::OnDeviceListUpdate(int source, const std::vector<std::string>& cardIds,
                                           const std::vector<std::string>& cameraIds)
{
    // Calling an empty std::function throws, so a handler must stay set for as long as it is
    // registered.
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
