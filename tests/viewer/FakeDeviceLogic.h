/*
 * Implements DeviceLogicApi without any device: calls that act on something become lines of text
 * in one list, and queries are answered from public fields that a test sets. The calls pass
 * through record(), which returns 0, or through command(), which can also wait and return a result
 * chosen by the test. The information, node map, layout and language getters leave no line in the
 * list. A mutex guards the list alone, so the public fields should be set before other threads use
 * the object.
 */
#pragma once

#include "DeviceLogicApi.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Records every call in order and answers from tables the test fills.
class FakeDeviceLogic : public DeviceLogicApi {
public:
    LAYOUT_TYPE layout = DeviceLogic::LAYOUT_4;
    std::string lang = "English";
    // Keyed by camera id and the number of the CAM_INFO item; a missing key is answered with an
    // empty string.
    std::map<std::pair<std::string, int>, std::string> cameraInfo;
    std::map<std::pair<std::string, int>, std::string> cardInfo;
    std::vector<std::string> deviceMaps;   // camera ids with a device node map
    GenApi::INodeMap* transportMap = nullptr;
    const DeviceLogic::AttrLayoutXML* layoutXml = nullptr;
    // The key is the bare name, such as "OpenCamera", so a result holds for every id. Only calls
    // that go through command() look here.
    std::map<std::string, int> results;    // call name -> result of a command
    // Card node -> status and reason of a refused SetCardNodeValue.
    std::map<std::string, std::pair<int, std::string>> cardRefusals;
    // Applies to the calls that go through command(), not to those that are merely recorded.
    int commandDelayMs = 0;
    std::vector<std::string> openedCameras;
    std::vector<std::string> openedCards;
    std::function<void()> onInfoQuery;     // runs inside every information query
    // The listener registered last, not owned. A test can call it to play an update from the
    // device side.
    IDeviceListUpdate* listListener = nullptr;
    IFocusUpdate* focusListener = nullptr;

    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // recording.
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    void clearCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }
    // Compares the whole text with its arguments: after StartGrab("cam1"), "StartGrab(cam1)" is
    // found but "StartGrab" is not. It takes no lock itself, because calls() does and a std::mutex
    // must not be locked twice by one thread.
    bool called(const std::string& call) const
    {
        for (const std::string& c : calls())
            if (c == call)
                return true;
        return false;
    }

    int Init() override { return record("Init"); }
    int UnInit() override { return record("UnInit"); }
    int RefreshCameraList(int flags) override { return record("RefreshCameraList(" + std::to_string(flags) + ")"); }
    // With the id "cam1" this records "OpenCamera(cam1)" and returns results["OpenCamera"], or 0
    // if there is none.
    int OpenCamera(const std::string& id) override { return command("OpenCamera", id); }
    int CloseCamera(const std::string& id) override { return command("CloseCamera", id); }
    int OpenCard(const std::string& id) override { return command("OpenCard", id); }
    int CloseCard(const std::string& id) override { return command("CloseCard", id); }
    int OpenCLCamera(const std::string& id, const std::string& protocol, const std::string& baudRate) override
    {
        return command("OpenCLCamera", id + "," + protocol + "," + baudRate);
    }
    int CloseCLCamera(const std::string& id) override { return command("CloseCLCamera", id); }
    int StartGrab(const std::string& id) override { return command("StartGrab", id); }
    int StopGrab(const std::string& id) override { return command("StopGrab", id); }
    int SetFocus(FOCUS_TYPE type, const std::string& id) override
    {
        // The type is written as its number, so a test has to build the expected text from the
        // enum value.
        return record("SetFocus(" + std::to_string(type) + "," + id + ")");
    }
    std::string GetCameraInfo(const std::string& id, CAM_INFO item) override
    {
        // Runs before the lookup, so the hook can still change the answer to this very query. The
        // check is needed because calling an empty std::function throws.
        if (onInfoQuery)
            onInfoQuery();
        auto it = cameraInfo.find({id, item});
        return it == cameraInfo.end() ? std::string() : it->second;
    }
    std::string GetCardInfo(const std::string& id, CARD_INFO item) override
    {
        // find() leaves the table as it is for an unknown key, where operator[] would add an
        // entry.
        auto it = cardInfo.find({id, item});
        return it == cardInfo.end() ? std::string() : it->second;
    }
    // Of a device map only its presence is looked at by the shell.
    GenApi::INodeMap* GetAttrNodeMap(FOCUS_TYPE, const std::string& id, NodeMapType kind) override
    {
        // The same transport map is returned for every id, while a device map depends on
        // deviceMaps.
        if (kind == DeviceLogic::NODEMAP_TRANSPORT)
            return transportMap;
        if (kind != DeviceLogic::NODEMAP_DEVICE)
            return nullptr;
        // The pointer returned for a listed id is the address of m_mapToken. It can be compared
        // with null but must never be used as a node map.
        for (const std::string& c : deviceMaps)
            if (c == id)
                return reinterpret_cast<GenApi::INodeMap*>(&m_mapToken);
        return nullptr;
    }
    const DeviceLogic::AttrLayoutXML* GetAttrLayoutXML(FOCUS_TYPE, const std::string&) override { return layoutXml; }
    int SetCameraNodeValue(const std::string& id, const std::string& node, const std::string& value) override
    {
        return record("SetCameraNodeValue(" + id + "," + node + "," + value + ")");
    }
    int SetCardNodeValue(const std::string& id, const std::string& node, const std::string& value,
                         std::string* reason) override
    {
        // Recorded before the refusal is looked up, so a refused call is in the list too.
        record("SetCardNodeValue(" + id + "," + node + "," + value + ")");
        const auto refusal = cardRefusals.find(node);
        // The reason may be null. On success it is cleared, so no old text stays in it. With
        // cardRefusals["Width"] = {-1, "busy"}, setting Width returns -1 with "busy", and another
        // node without an entry returns 0 with an empty reason.
        if (reason)
            *reason = refusal == cardRefusals.end() ? std::string() : refusal->second.second;
        return refusal == cardRefusals.end() ? 0 : refusal->second.first;
    }
    int NotifyImportUpdate(const std::string& id) override { return record("NotifyImportUpdate(" + id + ")"); }
    LAYOUT_TYPE GetImgLayout() override { return layout; }
    int SetImgLayout(LAYOUT_TYPE l) override
    {
        // Kept, so that GetImgLayout() gives the new value afterwards.
        layout = l;
        return record("SetImgLayout(" + std::to_string(l) + ")");
    }
    std::string GetLang() override { return lang; }
    int SetLang(const std::string& l) override
    {
        lang = l;
        return record("SetLang(" + l + ")");
    }
    std::vector<std::string> GetOpenedCameraIds() override
    {
        // Recorded without parentheses, unlike the calls that take an id.
        record("GetOpenedCameraIds");
        return openedCameras;
    }
    std::vector<std::string> GetOpenedCardIds() override
    {
        record("GetOpenedCardIds");
        return openedCards;
    }
    int RegisterDeviceListUpdateListener(IDeviceListUpdate* l) override
    {
        listListener = l;
        return record("RegisterDeviceListUpdateListener");
    }
    int UnRegisterDeviceListUpdateListener(IDeviceListUpdate* l) override
    {
        // Cleared only for the listener now registered, so an older one that signs off late does
        // not drop its successor.
        if (listListener == l)
            listListener = nullptr;
        return record("UnRegisterDeviceListUpdateListener");
    }
    int RegisterFocusUpdateListener(IFocusUpdate* l) override
    {
        focusListener = l;
        return record("RegisterFocusUpdateListener");
    }
    int UnRegisterFocusUpdateListener(IFocusUpdate* l) override
    {
        if (focusListener == l)
            focusListener = nullptr;
        return record("UnRegisterFocusUpdateListener");
    }

private:
    // Returns 0 so that an override can record and report success in one statement.
    int record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
        return 0;
    }
    int command(const std::string& name, const std::string& args)
    {
        // Waits before recording and without the lock: the call appears in the list only after the
        // delay, and other threads can record meanwhile.
        if (commandDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(commandDelayMs));
        record(name + "(" + args + ")");
        auto it = results.find(name);
        return it == results.end() ? 0 : it->second;
    }

    // Mutable because calls() is const and still has to lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    // Exists for its address alone, which GetAttrNodeMap() hands out as a non-null mark; the value
    // is not read.
    int m_mapToken = 0;
};
