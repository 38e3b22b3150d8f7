#pragma once

#include "CSkinnedWindow.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace KIVNS {

class DeviceLogicBridge;

// Log window: DeviceLogic's log lines, newest last, at most maxLines() lines.
class KIV_EXPORT JournalPanel : public CSkinnedWindow {
    Q_OBJECT
public:
    enum Level { Info = 0, Warning = 1, Error = 2 };

    explicit JournalPanel(QWidget* parent = nullptr);
    ~JournalPanel() override;

    // Thread-safe: lines from other threads are gathered and shown in one
    // go on the GUI thread, so a flood of records never backs it up.
    void appendLog(int level, const QString& text);
    QStringList lines() const;
    static int maxLines();

public slots:
    void clear();

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslate();
    void flushPending();

    QPlainTextEdit* m_view = nullptr;
    QPushButton* m_clear = nullptr;
    std::mutex m_mutex;
    std::vector<QString> m_pending;
    bool m_flushQueued = false;
    std::unique_ptr<DeviceLogicBridge> m_bridge;
};

} // namespace KIVNS
