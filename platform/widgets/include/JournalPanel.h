#pragma once

#include "CSkinnedWindow.h"

#include <QStringList>

#include <mutex>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace KIVNS {

// Log window: the text lines logged to be shown (the logger's LogShownText:
// DeviceLogic's, the program's), each with the time kiv.log gives it and in
// kiv.log's order, newest last, at most maxLines() lines.
class KIV_EXPORT JournalPanel : public CSkinnedWindow {
    Q_OBJECT
public:
    enum Level { Info = 0, Warning = 1, Error = 2 };

    explicit JournalPanel(QWidget* parent = nullptr);
    ~JournalPanel() override;

    // A line the file does not have (that the file cannot be written),
    // stamped now. Lines meant for the file too are logged through the
    // logger's LogShownText, which shows them here.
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
    void appendLine(int level, const QString& time, const QString& text);
    void flushPending();

    QPlainTextEdit* m_view = nullptr;
    QPushButton* m_clear = nullptr;
    std::mutex m_mutex;
    std::vector<QString> m_pending;
    bool m_flushQueued = false;
    int m_listener = 0;
};

} // namespace KIVNS
