#include "CloseSignalHandler.h"

#include "KivFastLoggerPrivate.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <string>
#include <type_traits>

#include <fcntl.h>
#include <unistd.h>

namespace {

const int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t kCloseSignalCount = std::size(kCloseSignals);
// How often a close that waits for a dialog or a device command looks again.
constexpr int kRetryMs = 50;

// Shared with the signal handler, which can touch nothing else.
std::atomic<int> g_pipeWrite{-1};
std::atomic<bool> g_closeAsked{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

const char* signalName(int sig)
{
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// Async-signal-safe: atomics and system calls only.
void onCloseSignal(int sig)
{
    if (g_closeAsked.exchange(true)) {
        // The sender does not wait for the close that already runs: the
        // records logged so far go out, then the signal's default ends the
        // process once this handler returns.
        KIVNS::KivFastLoggerPrivate::FlushFromSignal();
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(sig, &fallback, nullptr);
        raise(sig);
        return;
    }
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(sig);
    // The pipe never holds more than this one byte, so the write does not
    // fail for want of room.
    if (const int fd = g_pipeWrite.load(); fd >= 0) {
        [[maybe_unused]] const ssize_t written = write(fd, &number, 1);
    }
    errno = savedErrno;
}

void logAsked(const char* by, const char* what)
{
    KIVNS::KivFastLoggerPrivate::LogText(KIVNS::KivFastLoggerPrivate::TextInfo, "Morvane",
                                         std::string("Morvane was asked to close by ") + by + ": " + what);
}

} // namespace

CloseSignalHandler::CloseSignalHandler(QWidget& window, QObject* parent)
    : QObject(parent)
    , m_window(&window)
{
    static_assert(std::extent_v<decltype(m_previous)> == kCloseSignalCount, "one earlier handling per signal");
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CloseSignalHandler::takeSignal);
    m_retry = new QTimer(this);
    m_retry->setInterval(kRetryMs);
    connect(m_retry, &QTimer::timeout, this, &CloseSignalHandler::advance);

    g_closeAsked = false;
    g_pipeWrite = m_pipe[1];
    struct sigaction action {};
    action.sa_handler = onCloseSignal;
    // Other threads' system calls go on; the handlers never nest.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int sig : kCloseSignals)
        sigaddset(&action.sa_mask, sig);
    for (size_t i = 0; i < kCloseSignalCount; ++i) {
        // A signal the program was started to ignore (nohup, a script's
        // background job) stays ignored.
        sigaction(kCloseSignals[i], nullptr, &m_previous[i]);
        if (m_previous[i].sa_handler != SIG_IGN)
            sigaction(kCloseSignals[i], &action, nullptr);
    }
    m_installed = true;
}

CloseSignalHandler::~CloseSignalHandler()
{
    if (m_installed) {
        for (size_t i = 0; i < kCloseSignalCount; ++i)
            sigaction(kCloseSignals[i], &m_previous[i], nullptr);
        g_pipeWrite = -1;
    }
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_pipe[0] >= 0) {
        close(m_pipe[0]);
        close(m_pipe[1]);
    }
}

void CloseSignalHandler::takeSignal()
{
    unsigned char number = 0;
    if (read(m_pipe[0], &number, 1) != 1)
        return;
    m_notifier->setEnabled(false);
    requestClose(signalName(number));
}

void CloseSignalHandler::requestClose(const char* by)
{
    if (!m_retry) {
        // No pipe, no retries: the window closes at once, or not at all.
        emit closeAsked();
        if (!m_window || m_window->close())
            emit closed();
        return;
    }
    if (m_retry->isActive()) {
        logAsked(by, "the close under way goes on");
        return;
    }
    // Only a signal arms the end at once for the next one: after the close
    // button the first signal still lets the close run to its end.
    logAsked(by, "stopping the grabs and closing the devices");
    emit closeAsked();
    m_retry->start();
    advance();
}

void CloseSignalHandler::advance()
{
    // A dialog or menu that waits for the operator is closed as the operator
    // would close it (a question so closed answers no); a device command's
    // hint does not close and is waited for.
    bool waiting = false;
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        waiting = true;
    }
    if (QPointer<QWidget> modal = QApplication::activeModalWidget()) {
        modal->close();
        // A box without a button for Esc refuses the close: it is cancelled.
        if (auto* dialog = qobject_cast<QDialog*>(modal.data()); dialog && dialog->isVisible())
            dialog->reject();
        waiting = true;
    }
    // The close itself runs its device commands under a hint; a box it shows
    // on the way is closed as well, but nothing starts a second close. A
    // window that put its close off until its work ended closes itself.
    if (m_closing) {
        if (!m_window || !m_window->isVisible())
            finish();
        return;
    }
    // Code that opened a dialog runs on once its wait ends; the devices
    // close only after it returned to the program's own loop.
    if (waiting || QThread::currentThread()->loopLevel() > 1)
        return;
    m_closing = true;
    if (!m_window || m_window->close())
        finish();
}

void CloseSignalHandler::finish()
{
    if (!m_retry->isActive())
        return;
    m_retry->stop();
    emit closed();
}
