/*
 * Checks how device list and focus reports made on a worker thread reach an object living on the
 * GUI thread. Each test connects an adaptor's signal to a Receiver, calls the adaptor from a
 * std::thread and runs the event loop by hand, because queued reports arrive only while the test
 * thread processes events. A list report also carries a shared flag, and the reporting thread
 * waits until the receiver sets it, the time is up or stopWaiting is called. A focus report
 * carries no flag.
 */
#include "DeviceListUpdate.h"
#include "FocusUpdate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Receives the reports on the GUI thread, as the main window does.
class Receiver : public QObject {
public:
    int reports = 0;
    int source = -1;
    QStringList cards;
    QStringList cams;
    ListAck ack;
    // When false, the flag stays unset, so the reporter's wait has to end by its limit or by
    // stopWaiting.
    bool acknowledge = true;
    FOCUS_TYPE focusType = DeviceLogic::FOCUS_NONE;
    QString focusId;
    int focusReports = 0;
    Qt::HANDLE focusThread = nullptr;

    void onList(int s, QStringList c, QStringList m, ListAck a)
    {
        ++reports;
        source = s;
        cards = c;
        cams = m;
        ack = a;
        if (acknowledge)
            a->store(true);
    }
    void onFocus(FOCUS_TYPE t, QString id)
    {
        ++focusReports;
        focusType = t;
        focusId = id;
        focusThread = QThread::currentThreadId();
    }
};

// Stands in for a plain join while a reporter waits: joining at once would stop the event loop
// that delivers the report, so the flag could not be set. It also returns after limitMs with done
// still false.
void pumpUntil(const std::atomic_bool& done, int limitMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done.load() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

TEST(DeviceListListener, ReportIsQueuedToTheGuiThreadAndAcknowledged)
{
    qRegisterMetaType<ListAck>("ListAck");
    DeviceListUpdate adaptor(1, 2000);
    Receiver receiver;
    QObject::connect(&adaptor, &DeviceListUpdate::valueUpdate, &receiver, &Receiver::onList);

    std::atomic_bool returned{false};
    std::thread reporter([&] {
        // The bytes c3 a4 are ä in UTF-8, so a wrong decoding of the std::string shows in the
        // comparison below.
        adaptor.OnDeviceListUpdate(1, {"card-\xc3\xa4"}, {"cam-1", "cam-2"});
        returned = true;
    });
    pumpUntil(returned);
    reporter.join();
    ASSERT_EQ(receiver.reports, 1);
    EXPECT_EQ(receiver.source, 1);
    EXPECT_EQ(receiver.cards, QStringList{QString::fromUtf8("card-ä")});
    EXPECT_EQ(receiver.cams, (QStringList{"cam-1", "cam-2"}));
    EXPECT_TRUE(receiver.ack->load());
}

TEST(DeviceListListener, ReportingThreadGivesUpAfterItsPolls)
{
    qRegisterMetaType<ListAck>("ListAck");
    DeviceListUpdate adaptor(1, 20);
    Receiver receiver;
    receiver.acknowledge = false;
    QObject::connect(&adaptor, &DeviceListUpdate::valueUpdate, &receiver, &Receiver::onList);

    // The GUI thread is busy: nobody acknowledges, the reporter still returns.
    QElapsedTimer clock;
    clock.start();
    std::thread reporter([&] { adaptor.OnDeviceListUpdate(0, {}, {"cam"}); });
    reporter.join();
    EXPECT_GE(clock.elapsed(), 20);
    // The test thread sat in join and ran no events, so the report is still in its queue.
    EXPECT_EQ(receiver.reports, 0);

    // The report is handled later; the flag it carries is still valid.
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.reports, 1);
    ASSERT_TRUE(receiver.ack);
    receiver.ack->store(true);
}

// A closing window stops the wait at once, so unregistering the adaptor
// does not hang on a report nobody will acknowledge.
TEST(DeviceListListener, StopWaitingReleasesTheReportingThread)
{
    qRegisterMetaType<ListAck>("ListAck");
    DeviceListUpdate adaptor;
    Receiver receiver;
    receiver.acknowledge = false;
    QObject::connect(&adaptor, &DeviceListUpdate::valueUpdate, &receiver, &Receiver::onList);

    std::atomic_bool returned{false};
    QElapsedTimer clock;
    clock.start();
    std::thread reporter([&] {
        adaptor.OnDeviceListUpdate(1, {}, {"cam"});
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // With the default limits the wait must outlast these 50 ms, or the test could not tell
    // stopWaiting from a wait that ran out.
    EXPECT_FALSE(returned.load());
    adaptor.stopWaiting();
    reporter.join();
    EXPECT_LT(clock.elapsed(), 2000);
    // Later reports do not wait either.
    clock.restart();
    std::thread(&DeviceListUpdate::OnDeviceListUpdate, &adaptor, 1, std::vector<std::string>{},
                std::vector<std::string>{"cam"})
        .join();
    EXPECT_LT(clock.elapsed(), 1000);
    QCoreApplication::processEvents();
}

TEST(FocusListener, ReportFromAnotherThreadArrivesQueued)
{
    qRegisterMetaType<DeviceLogic::FOCUS_TYPE>("FOCUS_TYPE");
    FocusUpdate adaptor;
    Receiver receiver;
    QObject::connect(&adaptor, &FocusUpdate::focusChanged, &receiver, &Receiver::onFocus);

    std::thread reporter([&] { adaptor.OnFocusUpdate(DeviceLogic::FOCUS_CAMERA, "cam-\xe4\xb8\xad"); });
    // Joining before any event is processed is fine here, as a focus report does not wait for an
    // answer.
    reporter.join();
    // Still zero after the reporter has ended: the slot was queued, not run on the reporting
    // thread.
    EXPECT_EQ(receiver.focusReports, 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.focusReports, 1);
    EXPECT_EQ(receiver.focusType, DeviceLogic::FOCUS_CAMERA);
    EXPECT_EQ(receiver.focusId, QString::fromUtf8("cam-中"));
    EXPECT_EQ(receiver.focusThread, QThread::currentThreadId());
}
