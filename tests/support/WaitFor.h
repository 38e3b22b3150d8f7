#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

// The sanitizers run the code several times slower: the waits stretch.
#if defined(__SANITIZE_THREAD__)
constexpr qint64 kWaitScale = 4;
#elif defined(__SANITIZE_ADDRESS__)
constexpr qint64 kWaitScale = 3;
#else
constexpr qint64 kWaitScale = 1;
#endif

// The least time a wait gets: its limit only ends a wait that would never
// end, and a machine busy with other work may take long over any step.
constexpr qint64 kLeastWaitMs = 60000;

// Runs the event loop until the condition holds or the time is up; true
// when it holds. (The QTRY macros report to QTest, not to GoogleTest.)
template <class Condition>
bool waitFor(Condition condition, int timeoutMs = 20000)
{
    const qint64 limit = qMax(timeoutMs * kWaitScale, kLeastWaitMs);
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}
