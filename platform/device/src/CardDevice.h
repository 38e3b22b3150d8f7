#pragma once

#include "AttrLayoutXML.h"
#include "DeviceLogicTypes.h"
#include "ILogUpdate.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace GenApi {
class INodeMap;
}

namespace KIVNS {
class ArvNodeMap;
}

namespace DeviceLogic {

struct CardListing {
    std::string id;
    std::string model;
    std::string vendor;
    std::string serial;
    int type = CARD_TYPE_GIGE;
    std::string cameraId;       // the camera behind a frame grabber
};

// A simulated card: its node map exists while it is open.
class CardDevice {
public:
    using LogFn = std::function<void(LOG_LEVEL, const std::string&)>;

    CardDevice(CardListing listing, std::string description, LogFn log);
    ~CardDevice();
    CardDevice(const CardDevice&) = delete;
    CardDevice& operator=(const CardDevice&) = delete;

    const CardListing& Listing() const { return m_listing; }
    bool IsOpen() const { return m_open.load(); }

    int Open();
    int Close();
    GenApi::INodeMap* NodeMap() const;
    const AttrLayoutXML* Layout() const;
    // reason: as SetNodeValueText gives it.
    int SetNodeValue(const std::string& node, const std::string& value, std::string* reason = nullptr);
    // Value text of a node of the open card; empty otherwise.
    std::string NodeText(const char* node) const;

private:
    std::shared_ptr<KIVNS::ArvNodeMap> map() const;

    CardListing m_listing;
    std::string m_description;
    LogFn m_log;
    // One Open at a time; held while the map is built.
    std::mutex m_openMutex;
    // Held briefly around the map pointer, never during a node call.
    mutable std::mutex m_mutex;
    std::atomic<bool> m_open{false};
    std::shared_ptr<KIVNS::ArvNodeMap> m_map;
    std::unique_ptr<AttrLayoutXML> m_layout;
};

} // namespace DeviceLogic
