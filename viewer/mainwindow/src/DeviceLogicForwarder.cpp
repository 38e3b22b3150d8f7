/*
 * Hands each call on to the DeviceLogic function of the same name, with the arguments and the
 * result unchanged. These methods add no state, checks, locking or error handling, so the return
 * codes and any exceptions are those of DeviceLogic. The DeviceLogic:: qualifier is essential: a
 * bare Init() inside Init would name the method itself and recurse without end. A new function
 * needs the same one-line body here.
 */
#include "DeviceLogicForwarder.h"

int DeviceLogicForwarder::Init() { return DeviceLogic::Init(); }
int DeviceLogicForwarder::UnInit() { return DeviceLogic::UnInit(); }
int DeviceLogicForwarder::RefreshCameraList(int flags) { return DeviceLogic::RefreshCameraList(flags); }

int DeviceLogicForwarder::OpenCamera(const std::string& id) { return DeviceLogic::OpenCamera(id); }
int DeviceLogicForwarder::CloseCamera(const std::string& id) { return DeviceLogic::CloseCamera(id); }
int DeviceLogicForwarder::OpenCard(const std::string& id) { return DeviceLogic::OpenCard(id); }
int DeviceLogicForwarder::CloseCard(const std::string& id) { return DeviceLogic::CloseCard(id); }
int DeviceLogicForwarder::OpenCLCamera(const std::string& id, const std::string& protocol, const std::string& baudRate)
{
    return DeviceLogic::OpenCLCamera(id, protocol, baudRate);
}
int DeviceLogicForwarder::CloseCLCamera(const std::string& id) { return DeviceLogic::CloseCLCamera(id); }
int DeviceLogicForwarder::StartGrab(const std::string& id) { return DeviceLogic::StartGrab(id); }
int DeviceLogicForwarder::StopGrab(const std::string& id) { return DeviceLogic::StopGrab(id); }

int DeviceLogicForwarder::SetFocus(FOCUS_TYPE type, const std::string& id) { return DeviceLogic::SetFocus(type, id); }
std::string DeviceLogicForwarder::GetCameraInfo(const std::string& id, CAM_INFO item)
{
    return DeviceLogic::GetCameraInfo(id, item);
}
std::string DeviceLogicForwarder::GetCardInfo(const std::string& id, CARD_INFO item)
{
    return DeviceLogic::GetCardInfo(id, item);
}
// The pointer is passed on as it comes and may be null; callers such as checkFilterDriver test it
// before use. Nothing here extends the life of the map.
GenApi::INodeMap* DeviceLogicForwarder::GetAttrNodeMap(FOCUS_TYPE type, const std::string& id, NodeMapType kind)
{
    return DeviceLogic::GetAttrNodeMap(type, id, kind);
}
const DeviceLogic::AttrLayoutXML* DeviceLogicForwarder::GetAttrLayoutXML(FOCUS_TYPE type, const std::string& id)
{
    return DeviceLogic::GetAttrLayoutXML(type, id);
}
int DeviceLogicForwarder::SetCameraNodeValue(const std::string& id, const std::string& node, const std::string& value)
{
    return DeviceLogic::SetCameraNodeValue(id, node, value);
}
// The reason pointer goes through untouched, without a null test here, so its meaning is settled
// in DeviceLogic alone.
int DeviceLogicForwarder::SetCardNodeValue(const std::string& id, const std::string& node, const std::string& value,
                                           std::string* reason)
{
    return DeviceLogic::SetCardNodeValue(id, node, value, reason);
}
int DeviceLogicForwarder::NotifyImportUpdate(const std::string& id) { return DeviceLogic::NotifyImportUpdate(id); }

LAYOUT_TYPE DeviceLogicForwarder::GetImgLayout() { return DeviceLogic::GetImgLayout(); }
int DeviceLogicForwarder::SetImgLayout(LAYOUT_TYPE layout) { return DeviceLogic::SetImgLayout(layout); }
std::string DeviceLogicForwarder::GetLang() { return DeviceLogic::GetLang(); }
int DeviceLogicForwarder::SetLang(const std::string& lang) { return DeviceLogic::SetLang(lang); }

std::vector<std::string> DeviceLogicForwarder::GetOpenedCameraIds() { return DeviceLogic::GetOpenedCameraIds(); }
std::vector<std::string> DeviceLogicForwarder::GetOpenedCardIds() { return DeviceLogic::GetOpenedCardIds(); }

// The bare address is handed on and no reference is kept here. The owner must unregister the
// listener before deleting it, as the destructor of MorvaneMain does.
int DeviceLogicForwarder::RegisterDeviceListUpdateListener(IDeviceListUpdate* listener)
{
    return DeviceLogic::RegisterDeviceListUpdateListener(listener);
}
int DeviceLogicForwarder::UnRegisterDeviceListUpdateListener(IDeviceListUpdate* listener)
{
    return DeviceLogic::UnRegisterDeviceListUpdateListener(listener);
}
int DeviceLogicForwarder::RegisterFocusUpdateListener(IFocusUpdate* listener)
{
    return DeviceLogic::RegisterFocusUpdateListener(listener);
}
int DeviceLogicForwarder::UnRegisterFocusUpdateListener(IFocusUpdate* listener)
{
    return DeviceLogic::UnRegisterFocusUpdateListener(listener);
}
