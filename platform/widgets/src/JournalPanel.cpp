#include "JournalPanel.h"

#include "KivFastLoggerPrivate.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace KIVNS {

namespace {

constexpr int kMaxLines = 5000;

QString levelName(int level)
{
    switch (level) {
    case JournalPanel::Warning: return QStringLiteral("WARN");
    case JournalPanel::Error: return QStringLiteral("ERROR");
    default: return QStringLiteral("INFO");
    }
}

} // namespace

JournalPanel::JournalPanel(QWidget* parent)
    : CSkinnedWindow(parent)
{
    setIconHidden(true);
    setAdjustDialogSizeEnable(false);
    resize(640, 400);

    m_view = new QPlainTextEdit(contentArea());
    m_view->setObjectName(QStringLiteral("txtJournal"));
    m_view->setReadOnly(true);
    m_view->setMaximumBlockCount(kMaxLines);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_clear = new QPushButton(contentArea());
    m_clear->setObjectName(QStringLiteral("btnJournalClear"));
    connect(m_clear, &QPushButton::clicked, this, &JournalPanel::clear);
    retranslate();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_clear);
    auto* layout = static_cast<QVBoxLayout*>(contentArea()->layout());
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    connect(this, &CSkinnedWindow::onCloseButtonClicked, this, &QWidget::hide);

    // DeviceLogic's lines reach the file, and so this window, through the
    // same logger as the program's: one stamp and one order for both.
    m_listener = KivFastLoggerPrivate::AddTextLineListener([this](const KivLogTextLine& line) {
        const int level = line.level >= KivFastLoggerPrivate::TextError     ? Error
                          : line.level == KivFastLoggerPrivate::TextWarning ? Warning
                                                                            : Info;
        // "YYYY-MM-DD HH:MM:SS.mmm": the window shows the time of day.
        appendLine(level, QString::fromLatin1(line.time.data() + 11, int(line.time.size()) - 11),
                   QString::fromUtf8(line.text.data(), int(line.text.size())));
    });
}

JournalPanel::~JournalPanel()
{
    KivFastLoggerPrivate::RemoveTextLineListener(m_listener);
}

void JournalPanel::retranslate()
{
    setText(tr("Log"));
    m_clear->setText(tr("Clear"));
}

void JournalPanel::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    CSkinnedWindow::changeEvent(e);
}

int JournalPanel::maxLines()
{
    return kMaxLines;
}

void JournalPanel::appendLog(int level, const QString& text)
{
    appendLine(level, QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")), text);
}

void JournalPanel::appendLine(int level, const QString& time, const QString& text)
{
    QString line = time + QStringLiteral(" [") + levelName(level) + QStringLiteral("] ") + text;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(std::move(line));
    // Keep no more than a window's worth waiting: older lines would scroll out anyway.
    if (m_pending.size() > static_cast<size_t>(kMaxLines))
        m_pending.erase(m_pending.begin(), m_pending.end() - kMaxLines);
    if (!m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, [this] { flushPending(); }, Qt::QueuedConnection);
    }
}

void JournalPanel::flushPending()
{
    std::vector<QString> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines.swap(m_pending);
        m_flushQueued = false;
    }
    // The cursor waits at the start of the last line, not at its end, so
    // the view that follows it (also when the window opens) stays at the
    // start of the lines, where each line's time and device are; a view the
    // operator moved sideways stays where it is, and one moved up to older
    // lines is not taken down.
    QScrollBar* sideways = m_view->horizontalScrollBar();
    QScrollBar* down = m_view->verticalScrollBar();
    const int kept = sideways->value();
    const bool following = down->value() == down->maximum();
    for (const QString& line : lines)
        m_view->appendPlainText(line);
    if (following) {
        QTextCursor last = m_view->textCursor();
        last.movePosition(QTextCursor::End);
        last.movePosition(QTextCursor::StartOfBlock);
        m_view->setTextCursor(last);
    }
    sideways->setValue(kept);
}

QStringList JournalPanel::lines() const
{
    QString all = m_view->toPlainText();
    if (all.isEmpty())
        return {};
    return all.split(QLatin1Char('\n'));
}

void JournalPanel::clear()
{
    m_view->clear();
}

} // namespace KIVNS
