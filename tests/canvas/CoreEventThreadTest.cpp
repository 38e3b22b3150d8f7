/*
 * Queues events on an EventThread and checks what comes out, in which order and how often. Raw
 * callbacks and signal handlers append text to one shared list, so their order relative to each
 * other can be compared as well. The signal handlers need the test thread's event loop, so a test
 * pushes events, pumps the loop until the expected number of records is there, and then compares
 * the list. Other cases cover pushing from several threads, swapping callbacks while events wait,
 * and destroying the object during a pending delivery.
 */
#include "EventThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What reaches the GUI thread, in order, as text records.
struct Received {
    // There is no lock, so whatever appends here has to run on the test's own thread.
    std::vector<std::string> events;
};

// The param must be the address of a Received, because it is cast back without a check. The tag
// tells which callback was called.
void shapeCallback(const char* tag, qint64 wnd, long id, void* param)
{
    static_cast<Received*>(param)->events.push_back(std::string(tag) + " wnd=" + std::to_string(wnd)
                                                   + " id=" + std::to_string(id));
}

void onResize(qint64 wnd, long id, void* p) { shapeCallback("cb-resize", wnd, id, p); }
void onMove(qint64 wnd, long id, void* p) { shapeCallback("cb-move", wnd, id, p); }
void onClick(qint64 wnd, long id, void* p) { shapeCallback("cb-click", wnd, id, p); }
// Same as onClick but for the tag, which makes a replaced callback visible in the records.
void onClickOther(qint64 wnd, long id, void* p) { shapeCallback("cb-click2", wnd, id, p); }

// The cast to int cuts off the fraction, so a click at 3.5, 4.5 is recorded as "3,4".
void onMouse(qint64, float x, float y, void* p)
{
    static_cast<Received*>(p)->events.push_back("cb-mouse " + std::to_string(int(x)) + ","
                                                + std::to_string(int(y)));
}

void onLClick(qint64, float x, float y, void* p)
{
    static_cast<Received*>(p)->events.push_back("cb-lclick " + std::to_string(int(x)) + ","
                                                + std::to_string(int(y)));
}

class EventThreadTest : public ::testing::Test
{
protected:
    // The EventThread object is also the context of each connection. It lives on the test thread,
    // so a signal raised on the worker is queued to that thread and needs its event loop to
    // arrive.
    void SetUp() override
    {
        thread = std::make_unique<EventThread>();
        auto record = [this](const std::string& s) { got.events.push_back(s); };
        QObject::connect(thread.get(), &EventThread::shapeResized, thread.get(), [record](long id) { record("resized " + std::to_string(id)); });
        QObject::connect(thread.get(), &EventThread::shapeMoved, thread.get(), [record](long id) { record("moved " + std::to_string(id)); });
        QObject::connect(thread.get(), &EventThread::shapeClicked, thread.get(), [record](long id) { record("clicked " + std::to_string(id)); });
        QObject::connect(thread.get(), &EventThread::templateShapeClicked, thread.get(), [record](long id) { record("template " + std::to_string(id)); });
        QObject::connect(thread.get(), &EventThread::rightShapeClicked, thread.get(), [record](long id) { record("right " + std::to_string(id)); });
        QObject::connect(thread.get(), &EventThread::shapeUnSelect, thread.get(), [record](long id) { record("unselect " + std::to_string(id)); });
        QObject::connect(thread.get(), &EventThread::Zoom, thread.get(), [record](int v) { record("zoom " + std::to_string(v)); });
        QObject::connect(thread.get(), &EventThread::sendProcessEventEv, thread.get(), [record] { record("process"); });
        QObject::connect(thread.get(), &EventThread::shapeListMoved, thread.get(), [record](QList<long> ids) {
            std::string s = "list";
            for (long id : ids)
                s += " " + std::to_string(id);
            record(s);
        });
    }

    // Runs the GUI thread's event loop until n records arrived or 5 s passed.
    void waitFor(size_t n)
    {
        // With n = 0 the first loop ends at once and the rounds at the end still run, which lets a
        // test show that nothing arrives. A timeout is not reported here; the caller's comparison
        // then fails on the missing records.
        QElapsedTimer timer;
        timer.start();
        while (got.events.size() < n && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        // Anything beyond n would show up now.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Processes no events while it waits. A worker held by a delivery to this thread would not
    // finish, so the delivery has to be pumped through waitFor first.
    void waitIdle()
    {
        QElapsedTimer timer;
        timer.start();
        while (thread->isRunning() && timer.elapsed() < 5000)
            QThread::msleep(1);
    }

    // Declared before the thread so that it is destroyed after it; the handlers write into it for
    // as long as the thread exists.
    Received got;
    std::unique_ptr<EventThread> thread;
};

TEST_F(EventThreadTest, DeliversEveryEventInQueueOrderWithCallbacksBeforeSignals)
{
    thread->setWndID(42);
    thread->setShapeResizeCallback(onResize, &got);
    thread->setShapeMoveCallback(onMove, &got);
    thread->setShapeClickCallback(onClick, &got);
    thread->setMouseLClickCallback(onLClick, &got);

    thread->pushShapeClicked(7);
    thread->pushShapeMoved(7);
    thread->pushShapeResized(8);
    thread->pushMouseLClick(3.5f, 4.5f);
    thread->pushTemplateShapeClicked(-1);
    thread->pushRightShapeClicked(9);
    thread->pushShapeUnSelect(10);
    // Of the four zoom values 1 and 3 are passed on, while 0 and 5 leave no record and do not
    // disturb the events behind them.
    thread->pushZoom(1);
    thread->pushZoom(0);
    thread->pushZoom(5);
    thread->pushZoom(3);
    thread->pushShapeListMoved({1, 2, 3});
    thread->pushProcessEvent();
    thread->pushShapeClicked(-1);

    // Two clicks, a move and a resize give a callback and a signal each, 8 records. The mouse
    // click has a callback alone, and the seven remaining signals bring the sum to 16.
    waitFor(16);
    const std::vector<std::string> expected = {
        "cb-click wnd=42 id=7", "clicked 7", "cb-move wnd=42 id=7", "moved 7",
        "cb-resize wnd=42 id=8", "resized 8", "cb-lclick 3,4", "template -1", "right 9",
        "unselect 10", "zoom 1", "zoom 3", "list 1 2 3", "process",
        "cb-click wnd=42 id=-1", "clicked -1"};
    EXPECT_EQ(got.events, expected);
}

TEST_F(EventThreadTest, MouseEventsNeedTheirCallbackWhenQueuedAndWhenTaken)
{
    // Without a callback a mouse event is dropped when it is pushed, so the worker is not even
    // started.
    thread->pushMouseMove(1, 1);
    thread->pushMouseLClick(1, 1);
    EXPECT_FALSE(thread->isRunning());
    waitFor(0);
    EXPECT_TRUE(got.events.empty());

    // Cleared after queueing: the point is taken and nothing is emitted; the
    // next event still carries its own point.
    thread->setMouseMoveCallback(onMouse, &got);
    thread->setShapeClickCallback(onClick, &got);
    thread->pushShapeListMoved({5}); // holds the worker until the GUI thread delivers it
    thread->pushMouseMove(10, 20);
    thread->setMouseMoveCallback(nullptr, nullptr);
    waitFor(1);
    // The callback may return only after the worker has taken the point 10, 20 with none set; set
    // earlier, it could still receive that point.
    waitIdle();
    thread->setMouseMoveCallback(onMouse, &got);
    thread->pushMouseMove(30, 40);
    waitFor(2);
    const std::vector<std::string> expected = {"list 5", "cb-mouse 30,40"};
    EXPECT_EQ(got.events, expected);
}

TEST_F(EventThreadTest, CallbacksAreReplacedAndSwitchedOff)
{
    thread->setShapeClickCallback(onClick, &got);
    thread->setShapeClickCallback(onClickOther, &got);
    // One click gives two records, callback and signal. After the callback is switched off the
    // signal still comes, so the second click adds just one.
    thread->pushShapeClicked(1);
    waitFor(2);
    thread->setShapeClickCallback(nullptr, nullptr);
    thread->pushShapeClicked(2);
    waitFor(3);
    // The window is 0 because this test sets no window id.
    const std::vector<std::string> expected = {"cb-click2 wnd=0 id=1", "clicked 1", "clicked 2"};
    EXPECT_EQ(got.events, expected);
}

TEST_F(EventThreadTest, ShapeIconIsEmittedAtOnceAndNeverQueued)
{
    int count = 0;
    QObject::connect(thread.get(), &EventThread::SelectShapeIcon, thread.get(), [&](long id, int icon) {
        EXPECT_EQ(id, 4);
        EXPECT_EQ(icon, 2);
        ++count;
    });
    thread->pushSelectShapeIcon(4, 2);
    // Checked without pumping events: the handler has already run when the push returns.
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(thread->isRunning());
}

TEST_F(EventThreadTest, EventsQueuedWhileARunEndsAreNeverLeftBehind)
{
    // Bursts spaced so that enqueues meet runs that are just finishing.
    constexpr int kEvents = 400;
    for (int i = 0; i < kEvents; ++i) {
        thread->pushShapeMoved(i);
        if (i % 7 == 0)
            QThread::usleep(50);
    }
    // No move callback is set, so each event leaves exactly one record.
    waitFor(kEvents);
    ASSERT_EQ(got.events.size(), size_t(kEvents));
    for (int i = 0; i < kEvents; ++i)
        EXPECT_EQ(got.events[i], "moved " + std::to_string(i));
}

TEST_F(EventThreadTest, EnqueueFromOtherThreadsKeepsEachThreadsOrder)
{
    constexpr int kPerThread = 200;
    std::vector<std::unique_ptr<QThread>> producers;
    for (int t = 0; t < 3; ++t) {
        // The id holds the producer and its position: 2037 is item 37 of producer 2. This works as
        // long as kPerThread stays below 1000.
        producers.emplace_back(QThread::create([this, t] {
            for (int i = 0; i < kPerThread; ++i)
                thread->pushShapeResized(t * 1000 + i);
        }));
        producers.back()->start();
    }
    // The producers use the fixture, so they are joined before anything is checked or torn down.
    for (auto& p : producers)
        p->wait();
    waitFor(3 * kPerThread);
    ASSERT_EQ(got.events.size(), size_t(3 * kPerThread));
    // The next position expected from each producer. Their events may mix freely, but each one's
    // own must come in ascending order without a hole.
    int next[3] = {0, 0, 0};
    for (const std::string& e : got.events) {
        const long id = std::stol(e.substr(std::string("resized ").size()));
        const int t = int(id / 1000);
        EXPECT_EQ(id % 1000, next[t]++);
    }
}

TEST_F(EventThreadTest, DestroyingWhileAShapeListDeliveryIsPendingDoesNotHang)
{
    // Two lists, so that one delivery is pending and another event still waits in the queue when
    // the object goes.
    thread->pushShapeListMoved({1});
    thread->pushShapeListMoved({2});
    // Give the worker time to block on the first delivery, which only the
    // event loop that we do not run could make.
    QElapsedTimer timer;
    timer.start();
    while (!thread->isRunning() && timer.elapsed() < 1000)
        QThread::msleep(1);
    QThread::msleep(30);
    thread.reset();
    // Runs whatever is left in the event queue, to show that nothing is delivered for the
    // destroyed object.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(got.events.empty());
}

} // namespace
