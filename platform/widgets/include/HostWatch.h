#pragma once

#include "CSkinnedWindow.h"
#include "HostSampler.h"

#include <QElapsedTimer>

#include <functional>

class QLabel;
class QProgressBar;
class QTableWidget;
class QTimer;

namespace KIVNS {

// Monitor of the host: processor load, memory and the traffic of each
// network interface (camera links), refreshed every second while shown.
class KIV_EXPORT HostWatch : public CSkinnedWindow {
    Q_OBJECT
public:
    using SampleSource = std::function<HostSampler::Sample()>;

    explicit HostWatch(QWidget* parent = nullptr);
    ~HostWatch() override;

    // Where samples come from; /proc by default.
    void setSampleSource(SampleSource source);
    // Processor load shown, -1 before two samples.
    double cpuPercent() const;
    QString memoryText() const;
    // Interface name, receive and send rates as shown.
    QVector<QStringList> interfaceRows() const;

public slots:
    void sampleNow();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    SampleSource m_source;
    HostSampler::Sample m_last;
    qint64 m_lastMsecs = -1;
    double m_cpuPercent = -1.0;
    QElapsedTimer m_clock;
    QTimer* m_timer = nullptr;
    QProgressBar* m_cpuBar = nullptr;
    QProgressBar* m_memoryBar = nullptr;
    QLabel* m_memoryLabel = nullptr;
    QTableWidget* m_netTable = nullptr;
};

} // namespace KIVNS
