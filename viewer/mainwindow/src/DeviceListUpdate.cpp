/*
 * Turns a device-list report into a Qt signal and holds the reporting thread until a receiver sets
 * the shared flag, stopWaiting is called or m_maxPolls sleeps of m_pollMs have passed.
 */
#include "DeviceListUpdate.h"

#include <chrono>
#include <thread>

namespace {

QStringList toList(const std::vector<std::string>& ids)
{
    QStringList list;
    list.reserve(static_cast<int>(ids.size()));
    for (const std::string& id : ids)
        list << QString::fromUtf8(id.data(), static_cast<int>(id.size()));
    return list;
}

} // namespace

DeviceListUpdate::DeviceListUpdate(int pollMs, int maxPolls)
    : m_pollMs(pollMs)
    , m_maxPolls(maxPolls)
{
}

DeviceListUpdate::~DeviceListUpdate() = default;

void DeviceListUpdate::OnDeviceListUpdate(int source, const std::vector<std::string>& cardIds,
                                          const std::vector<std::string>& cameraIds)
{
    ListAck done(new std::atomic_bool(false));
    emit valueUpdate(source, toList(cardIds), toList(cameraIds), done);
    // The flags are tested before each sleep, so an acknowledgement set during the emit costs no
    // wait.
    for (int polls = 0; !done->load() && !m_stopWaiting.load() && polls < m_maxPolls; ++polls)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_pollMs));
}

void DeviceListUpdate::stopWaiting()
{
    m_stopWaiting.store(true);
}
