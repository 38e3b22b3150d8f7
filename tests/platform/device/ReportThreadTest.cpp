#include "ReportThread.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using DeviceLogic::ReportThread;

namespace {

// The critical messages logged while it lives.
class CriticalLog {
public:
    CriticalLog()
    {
        {
            std::lock_guard<std::mutex> guard(mutex());
            messages().clear();
        }
        m_previous = qInstallMessageHandler(&CriticalLog::record);
    }
    ~CriticalLog() { qInstallMessageHandler(m_previous); }
    static std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> guard(mutex());
        return messages();
    }

private:
    static void record(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type != QtCriticalMsg)
            return;
        std::lock_guard<std::mutex> guard(mutex());
        messages().push_back(text.toStdString());
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& messages()
    {
        static std::vector<std::string> m;
        return m;
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// A task cannot wait for the end of the thread it runs on: asked to, it
// logs the fault instead of ending the program, the tasks posted before it
// still run, later ones are dropped, and the thread's owner joins it.
TEST(ReportThreadOwner, ATaskThatStopsItsOwnThreadLogsItAndTheOwnerJoins)
{
    const CriticalLog log;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool stopped = false;
    std::atomic<int> ranAfter{0};
    {
        ReportThread thread;
        // Holds the thread until both tasks below wait behind it.
        thread.Post([&] {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return released; });
        });
        thread.Post([&] {
            thread.Stop();
            std::lock_guard<std::mutex> guard(mutex);
            stopped = true;
            changed.notify_all();
        });
        thread.Post([&] { ++ranAfter; });
        {
            std::unique_lock<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return stopped; }));
        }
        thread.Post([&] { ++ranAfter; });
    }
    EXPECT_EQ(ranAfter.load(), 1);
    EXPECT_EQ(CriticalLog::Messages(),
              std::vector<std::string>{"DeviceLogic: the report thread was asked to wait for its own end"});
}

// Stopped from its owner's thread, the thread runs what waits and ends.
TEST(ReportThreadOwner, StopFromTheOwnerRunsWhatWaitsAndWaitsForTheEnd)
{
    const CriticalLog log;
    std::atomic<int> ran{0};
    ReportThread thread;
    for (int i = 0; i < 100; ++i)
        thread.Post([&] { ++ran; });
    thread.Stop();
    EXPECT_EQ(ran.load(), 100);
    thread.Post([&] { ++ran; });
    thread.Stop();
    EXPECT_EQ(ran.load(), 100);
    EXPECT_TRUE(CriticalLog::Messages().empty());
}
