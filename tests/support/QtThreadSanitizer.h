#pragma once

#include <QApplication>

namespace kivtest {

// The widget tests' application in a ThreadSanitizer build. Qt's mutexes,
// semaphores and event queue synchronise inside libQt5Core, which is not
// built for ThreadSanitizer, so the checker would take every handoff
// through them for a race. QtThreadSanitizer.cpp stands in front of Qt's
// QMutex, QWaitCondition, QSemaphore, QThread and queued-call entry points
// to tell the checker what they order; this class adds the receiving side
// of queued calls: whatever a thread did before it posted a call happens
// before the events the main thread delivers afterwards.
class ThreadSanitizerApplication : public QApplication {
public:
    ThreadSanitizerApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kivtest
