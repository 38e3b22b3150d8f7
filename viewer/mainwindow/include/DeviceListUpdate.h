#pragma once

#include "IDeviceListUpdate.h"

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <atomic>

// Acknowledgement of one device-list report: set once by the GUI thread,
// read by the reporting thread.
using ListAck = QSharedPointer<std::atomic_bool>;
Q_DECLARE_METATYPE(ListAck)

// Turns device-list reports of DeviceLogic's thread into a Qt signal and
// holds that thread until the GUI thread has acknowledged the report, or
// until the polls run out.
class DeviceListUpdate : public QObject, public IDeviceListUpdate {
    Q_OBJECT

public:
    explicit DeviceListUpdate(int pollMs = 5, int maxPolls = 1000);
    ~DeviceListUpdate() override;

    void OnDeviceListUpdate(int source, const std::vector<std::string>& cardIds,
                            const std::vector<std::string>& cameraIds) override;
    // Ends a running wait and lets later reports go on at once: the GUI
    // thread will not acknowledge them any more (the window is closing).
    void stopWaiting();

signals:
    void valueUpdate(int source, QStringList cards, QStringList cams, ListAck finishPointer);

private:
    int m_pollMs;
    int m_maxPolls;
    std::atomic_bool m_stopWaiting{false};
};
