#pragma once

#include "KivExport.h"

#include <QWidget>

#include <memory>

class QLabel;
class QTimer;

namespace KIVNS {

class DeviceLogicBridge;

// Status bar of the main window: a passing message on the left, the count of
// listed, open, grabbing and offline devices on the right, kept up to date
// from DeviceLogic's device-list reports.
class KIV_EXPORT FooterStrip : public QWidget {
    Q_OBJECT
public:
    // A camera that lost its connection counts as offline only, neither
    // open nor grabbing: it takes no command and sends no frame.
    struct DeviceCounts {
        int cameras = 0;
        int openCameras = 0;
        int grabbingCameras = 0;
        int offlineCameras = 0;
        int cards = 0;
        int openCards = 0;
    };

    explicit FooterStrip(QWidget* parent = nullptr);
    ~FooterStrip() override;

    // The message stays timeoutMs milliseconds, or until the next one when 0.
    void showMessage(const QString& text, int timeoutMs = 0);
    QString message() const;
    void setDeviceCounts(const DeviceCounts& counts);
    QString deviceText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    DeviceCounts m_counts;
    QLabel* m_message = nullptr;
    QLabel* m_devices = nullptr;
    QTimer* m_messageTimer = nullptr;
    std::unique_ptr<DeviceLogicBridge> m_bridge;
};

} // namespace KIVNS
