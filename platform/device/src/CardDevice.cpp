#include "CardDevice.h"

#include "ArvNodeMap.h"
#include "GenApi.h"
#include "NodeValueText.h"

#include <arv.h>

namespace DeviceLogic {

CardDevice::CardDevice(CardListing listing, std::string description, LogFn log)
    : m_listing(std::move(listing)), m_description(std::move(description)), m_log(std::move(log))
{
}

CardDevice::~CardDevice() = default;

int CardDevice::Open()
{
    std::lock_guard<std::mutex> open(m_openMutex);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_open)
            return DL_ERR_ALREADY_OPEN;
    }
    // A fresh map from the description: an opened card starts from its defaults.
    // The map takes its own lock while it is built, so it is built before the
    // member lock is taken: the two are only ever taken map first.
    ArvGc* genicam = arv_gc_new(nullptr, m_description.data(), m_description.size());
    if (!genicam) {
        m_log(LOG_ERROR, "Card " + m_listing.id + " has no usable description");
        return DL_ERR_DEVICE;
    }
    auto map = std::make_shared<KIVNS::ArvNodeMap>(genicam, m_listing.id);
    g_object_unref(genicam);
    auto layout = std::make_unique<AttrLayoutXML>(m_description, "xml");
    std::lock_guard<std::mutex> guard(m_mutex);
    m_map = std::move(map);
    m_layout = std::move(layout);
    m_open = true;
    m_log(LOG_INFO, "Card " + m_listing.id + " opened");
    return DL_OK;
}

int CardDevice::Close()
{
    std::shared_ptr<KIVNS::ArvNodeMap> closing;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_open)
            return DL_ERR_NOT_OPEN;
        m_open = false;
        closing.swap(m_map);
        m_layout.reset();
    }
    // Let node calls that are running end before the map goes.
    { std::lock_guard<GenApi::CLock> wait(closing->GetLock()); }
    closing.reset();
    m_log(LOG_INFO, "Card " + m_listing.id + " closed");
    return DL_OK;
}

std::shared_ptr<KIVNS::ArvNodeMap> CardDevice::map() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_map;
}

GenApi::INodeMap* CardDevice::NodeMap() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_map.get();
}

const AttrLayoutXML* CardDevice::Layout() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_layout.get();
}

int CardDevice::SetNodeValue(const std::string& node, const std::string& value, std::string* reason)
{
    const std::shared_ptr<KIVNS::ArvNodeMap> nodes = map();
    return SetNodeValueText(nodes.get(), node, value, "Card " + m_listing.id, m_log, reason);
}

std::string CardDevice::NodeText(const char* node) const
{
    const std::shared_ptr<KIVNS::ArvNodeMap> nodes = map();
    if (!nodes)
        return {};
    try {
        GenApi::CValuePtr value = nodes->GetNode(node);
        return value ? value->ToString() : std::string();
    } catch (const GenICam::GenericException&) {
        return {};
    }
}

} // namespace DeviceLogic
