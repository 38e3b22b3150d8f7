/*
 * Declares a stateless table of device calls, pure virtual but for the destructor, so an
 * implementation has to supply them all before it can be created. MorvaneMain holds a reference to
 * it and no ownership, so the object behind it must outlive the window. Devices are addressed by
 * string id, and a FOCUS_TYPE goes with the id where one call serves both cameras and cards.
 */
#pragma once

#include "DeviceLogic.h"

#include <string>
#include <vector>

// The DeviceLogic calls the shell makes, behind one interface so that tests
// can put a recording stand-in in place of the device library.
class DeviceLogicApi {
public:
    virtual ~DeviceLogicApi() = default;

    virtual int Init() = 0;
    virtual int UnInit() = 0;
    virtual int RefreshCameraList(int flags) = 0;

    // MorvaneMain::runBlocking takes calls of this int-returning form and treats non-zero as
    // failure, so an implementation must return 0 for success.
    virtual int OpenCamera(const std::string& id) = 0;
    virtual int CloseCamera(const std::string& id) = 0;
    virtual int OpenCard(const std::string& id) = 0;
    virtual int CloseCard(const std::string& id) = 0;
    virtual int OpenCLCamera(const std::string& id, const std::string& protocol, const std::string& baudRate) = 0;
    virtual int CloseCLCamera(const std::string& id) = 0;
    virtual int StartGrab(const std::string& id) = 0;
    virtual int StopGrab(const std::string& id) = 0;

    virtual int SetFocus(FOCUS_TYPE type, const std::string& id) = 0;
    virtual std::string GetCameraInfo(const std::string& id, CAM_INFO item) = 0;
    virtual std::string GetCardInfo(const std::string& id, CARD_INFO item) = 0;
    // A raw pointer can be null, so test it before use.
    virtual GenApi::INodeMap* GetAttrNodeMap(FOCUS_TYPE type, const std::string& id, NodeMapType kind) = 0;
    virtual const DeviceLogic::AttrLayoutXML* GetAttrLayoutXML(FOCUS_TYPE type, const std::string& id) = 0;
    virtual int SetCameraNodeValue(const std::string& id, const std::string& node, const std::string& value) = 0;
    // reason: why the node was not set, as DeviceLogic gives it; may be null.
    virtual int SetCardNodeValue(const std::string& id, const std::string& node, const std::string& value,
                                 std::string* reason) = 0;
    virtual int NotifyImportUpdate(const std::string& id) = 0;

    virtual LAYOUT_TYPE GetImgLayout() = 0;
    virtual int SetImgLayout(LAYOUT_TYPE layout) = 0;
    virtual std::string GetLang() = 0;
    virtual int SetLang(const std::string& lang) = 0;

    virtual std::vector<std::string> GetOpenedCameraIds() = 0;
    virtual std::vector<std::string> GetOpenedCardIds() = 0;

    // Reports arrive on DeviceLogic's thread, and a listener may hold that thread:
    // DeviceListUpdate's defaults of 5 ms and 1000 polls allow about 5 s. Unregister with the same
    // pointer that was registered.
    virtual int RegisterDeviceListUpdateListener(IDeviceListUpdate* listener) = 0;
    virtual int UnRegisterDeviceListUpdateListener(IDeviceListUpdate* listener) = 0;
    virtual int RegisterFocusUpdateListener(IFocusUpdate* listener) = 0;
    virtual int UnRegisterFocusUpdateListener(IFocusUpdate* listener) = 0;
};
