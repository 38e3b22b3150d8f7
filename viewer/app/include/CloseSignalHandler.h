#pragma once

#include <QObject>
#include <QPointer>

#include <csignal>

class QSocketNotifier;
class QTimer;
class QWidget;

// Ends Morvane as the window's close does when it is asked to from outside:
// SIGTERM (logout, shutdown, kill), SIGINT (Ctrl-C) or SIGHUP (its terminal
// went). The signal handler only writes the signal's number into a pipe; the
// GUI thread reads it there, logs the request, says so (closeAsked), closes
// the dialogs and menus that wait for the operator and, once no dialog or
// device command runs any more, closes the window, which stops the grabs and
// closes the frame grabbers and cameras. A second such signal ends the process at once.
// A signal that the program was started to ignore stays ignored.
// The window's own close button asks through requestClose, so that it takes
// the very same way; it is no signal, so the first signal that comes during
// its close lets the close end, and only a second one ends the process at
// once. One instance at a time; the signals' earlier handling comes back
// when it is destroyed.
class CloseSignalHandler : public QObject {
    Q_OBJECT
public:
    explicit CloseSignalHandler(QWidget& window, QObject* parent = nullptr);
    ~CloseSignalHandler() override;
    CloseSignalHandler(const CloseSignalHandler&) = delete;
    CloseSignalHandler& operator=(const CloseSignalHandler&) = delete;

    // False when no pipe could be made: the signals then keep their default
    // meaning.
    bool isInstalled() const { return m_installed; }
    // Asks for the close as a signal does; `by` names who asked, in the log.
    // A request while the close runs is logged and changes nothing.
    void requestClose(const char* by);

signals:
    // A close signal came: work that would hold the close up can end early
    // now, before the dialogs and device commands are waited for.
    void closeAsked();
    // The window has closed: the program may end.
    void closed();

private:
    void takeSignal();
    void advance();
    // Once the window has closed: says so, once.
    void finish();

    QPointer<QWidget> m_window;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;
    int m_pipe[2] = {-1, -1};
    // The earlier handling of SIGTERM, SIGINT and SIGHUP.
    struct sigaction m_previous[3] = {};
    bool m_installed = false;
    bool m_closing = false;
};
