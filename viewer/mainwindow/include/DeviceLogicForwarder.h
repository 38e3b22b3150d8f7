/*
 * Implements DeviceLogicApi for the running program by passing calls on to the DeviceLogic
 * library. It declares no data members, so device state stays in the library and two forwarders
 * would reach the same devices. Callers work through the base interface, which lets the window run
 * unchanged on another implementation.
 */
#pragma once

#include "DeviceLogicApi.h"

// The real device library: every call goes to the DeviceLogic function of
// the same name.
class DeviceLogicForwarder final : public DeviceLogicApi {
public:
    // Each function repeats a base signature with override, so a changed parameter in
    // DeviceLogicApi stops the build here instead of leaving an unrelated overload behind.
    int Init() override;
    int UnInit() override;
    int RefreshCameraList(int flags) override;

    int OpenCamera(const std::string& id) override;
    int CloseCamera(const std::string& id) override;
    int OpenCard(const std::string& id) override;
    int CloseCard(const std::string& id) override;
    int OpenCLCamera(const std::string& id, const std::string& protocol, const std::string& baudRate) override;
    int CloseCLCamera(const std::string& id) override;
    int StartGrab(const std::string& id) override;
    int StopGrab(const std::string& id) override;

    int SetFocus(FOCUS_TYPE type, const std::string& id) override;
    std::string GetCameraInfo(const std::string& id, CAM_INFO item) override;
    std::string GetCardInfo(const std::string& id, CARD_INFO item) override;
    GenApi::INodeMap* GetAttrNodeMap(FOCUS_TYPE type, const std::string& id, NodeMapType kind) override;
    const DeviceLogic::AttrLayoutXML* GetAttrLayoutXML(FOCUS_TYPE type, const std::string& id) override;
    int SetCameraNodeValue(const std::string& id, const std::string& node, const std::string& value) override;
    // Unlike its camera counterpart, this call has an out parameter for the refusal text, and
    // callers may pass null for it.
    int SetCardNodeValue(const std::string& id, const std::string& node, const std::string& value,
                         std::string* reason) override;
    int NotifyImportUpdate(const std::string& id) override;

    LAYOUT_TYPE GetImgLayout() override;
    int SetImgLayout(LAYOUT_TYPE layout) override;
    std::string GetLang() override;
    int SetLang(const std::string& lang) override;

    std::vector<std::string> GetOpenedCameraIds() override;
    std::vector<std::string> GetOpenedCardIds() override;

    // Listeners are passed as bare pointers, so the caller keeps ownership.
    int RegisterDeviceListUpdateListener(IDeviceListUpdate* listener) override;
    int UnRegisterDeviceListUpdateListener(IDeviceListUpdate* listener) override;
    int RegisterFocusUpdateListener(IFocusUpdate* listener) override;
    int UnRegisterFocusUpdateListener(IFocusUpdate* listener) override;
};
