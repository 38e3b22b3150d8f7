#pragma once

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace KIVNS {
class DeviceLogicBridge;
}

// Content of the firmware upgrade dialog: device, platform, file, progress,
// and the worker that runs one upgrade at a time.
class FirmwareUpgradeWidget : public QWidget {
    Q_OBJECT
public:
    // Larger files are refused before they reach the device.
    static constexpr qint64 kMaxFileSize = 64ll << 20;

    explicit FirmwareUpgradeWidget(QWidget* parent = nullptr);
    // Ends a running upgrade and waits for its worker.
    ~FirmwareUpgradeWidget() override;

    void setCameraId(const QString& id);
    // What choosing a file in the file dialog does.
    void selectFile(const QString& path);
    bool isUpgrading() const { return m_upgrading; }
    // Asks the running upgrade to end.
    void requestStop() { m_stopUpgrade = true; }
    bool stopRequested() const { return m_stopUpgrade; }
    // Waits, keeping the window alive, until the worker has returned or the
    // time is up; true when it has returned.
    bool waitForWorker(int timeoutMs);

signals:
    void CancelButtonClicked();
    void updateFinish(int result);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void btnSelect_clicked();
    void btnConfirm_clicked();
    void btnCancel_clicked();
    void onTimeOut();
    void onUpdateFinish(int result);

private:
    struct Form;
    void joinWorker();
    // What an operator can do about a failed upgrade.
    QString failureText(int result) const;
    void showError(const QString& text);
    // Why the camera cannot take an upgrade now (it does not answer); empty
    // when it can.
    QString cameraUnusableReason() const;
    // Confirm applies with a usable file, no upgrade running and a camera
    // that answers; otherwise the reason shows beside it.
    void updateConfirm();

    QString m_cameraId;
    std::atomic<int> m_progress{0};
    std::atomic<bool> m_stopUpgrade{false};
    QTimer m_timer;
    std::atomic<bool> m_upgrading{false};
    std::unique_ptr<Form> m_form;
    std::thread m_worker;
    bool m_fileUsable = false;
    std::unique_ptr<KIVNS::DeviceLogicBridge> m_bridge;
};
