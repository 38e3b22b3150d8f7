#include "DeviceLogicFixture.h"

#include <atomic>
#include <memory>
#include <ostream>
#include <string>

using namespace DeviceLogic;

// UnInit on one thread drains the ending library's reports while Init on
// another starts a library that reports at once: two report threads deliver
// through the same listeners.

namespace {

// Holds the report thread inside the report for the focus id "hold" until
// opened.
class HoldingListener : public IFocusUpdate {
public:
    void OnFocusUpdate(FOCUS_TYPE, const std::string& id) override
    {
        if (id != "hold")
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
        m_entered = false;
        m_open = false;
    }
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_entered; });
    }
    void open()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

// Keeps the focus ids it hears, and whether two threads were inside it at
// once.
class Recorder : public IFocusUpdate {
public:
    void OnFocusUpdate(FOCUS_TYPE, const std::string& id) override
    {
        if (++m_inside > 1)
            ++m_overlaps;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_ids.push_back(id);
        }
        std::this_thread::yield();
        --m_inside;
    }
    std::vector<std::string> ids()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_ids;
    }
    int overlaps() const { return m_overlaps.load(); }

private:
    std::atomic<int> m_inside{0};
    std::atomic<int> m_overlaps{0};
    std::mutex m_mutex;
    std::vector<std::string> m_ids;
};

// From inside each report, takes itself out and puts itself back, and does
// the same to another listener: each hears every report once all the same.
class Juggler : public Recorder {
public:
    explicit Juggler(Recorder& other) : m_other(other) {}
    void OnFocusUpdate(FOCUS_TYPE type, const std::string& id) override
    {
        Recorder::OnFocusUpdate(type, id);
        if (UnRegisterFocusUpdateListener(this) != DL_OK || RegisterFocusUpdateListener(this) != DL_OK
            || UnRegisterFocusUpdateListener(&m_other) != DL_OK || RegisterFocusUpdateListener(&m_other) != DL_OK)
            ++m_failures;
    }
    int failures() const { return m_failures.load(); }

private:
    Recorder& m_other;
    std::atomic<int> m_failures{0};
};

// Counts the calls to the host's listeners that begin, or are still
// running, once UnRegister has returned. It outlives them all.
struct Ledger {
    std::atomic<long> calls{0};
    std::atomic<long> late{0};
};

class HostListener : public IFocusUpdate {
public:
    explicit HostListener(Ledger& ledger) : m_ledger(ledger) {}
    void OnFocusUpdate(FOCUS_TYPE, const std::string&) override
    {
        if (m_unregistered)
            ++m_ledger.late;
        ++m_ledger.calls;
        std::this_thread::yield();
        if (m_unregistered)
            ++m_ledger.late;
    }
    void unregistered() { m_unregistered = true; }

private:
    Ledger& m_ledger;
    std::atomic<bool> m_unregistered{false};
};

std::string reportId(char source, int round, int index)
{
    return source + std::to_string(round) + "-" + std::to_string(index);
}

// The ids a recorder heard from one source of one round, in the order heard.
std::vector<int> indexesOf(const std::vector<std::string>& ids, char source, int round)
{
    const std::string prefix = source + std::to_string(round) + "-";
    std::vector<int> indexes;
    for (const std::string& id : ids)
        if (id.compare(0, prefix.size(), prefix) == 0)
            indexes.push_back(std::stoi(id.substr(prefix.size())));
    return indexes;
}

// Any call answers this while no library runs.
bool released()
{
    return GetGrabStatistics("Sim3D-0001", nullptr) == DL_ERR_NOT_INITIALIZED;
}

// Starts the round's library on the calling thread while another thread's
// UnInit holds the ending one's report thread with reports still to deliver
// (the holder lets it go once the new library has its own to deliver).
// Returns what UnInit returned.
int restartWithReportsOnBothSides(HoldingListener& holder, int round, int reports)
{
    EXPECT_EQ(SetFocus(FOCUS_CAMERA, "hold"), DL_OK);
    holder.waitEntered();
    for (int i = 0; i < reports; ++i)
        SetFocus(FOCUS_CAMERA, reportId('o', round, i));
    std::atomic<int> result{-1};
    std::thread ending([&] { result = UnInit(); });
    while (!released())
        std::this_thread::yield();
    EXPECT_EQ(Init(), DL_OK);
    for (int i = 0; i < reports; ++i)
        SetFocus(FOCUS_CAMERA, reportId('n', round, i));
    holder.open();
    ending.join();
    return result.load();
}

struct HostCase {
    const char* name;
    // A host deletes its listener as soon as UnRegister returns; kept, a
    // late call is counted without touching freed memory.
    bool deleteAtOnce;
};

void PrintTo(const HostCase& row, std::ostream* out)
{
    *out << row.name;
}

class ListenersThroughRestarts : public DeviceLogicFixture, public ::testing::WithParamInterface<HostCase> {};

// Eight host threads register listeners and unregister them again while
// the library restarts ten times with reports on both sides: no call to a
// listener begins or runs on after its UnRegister returned; the listeners
// that stay hear every report once, each source's in order, one thread at
// a time and all in the same order, also those that unregister themselves
// or another from inside a report and register again.
TEST_P(ListenersThroughRestarts, NoCallAfterUnregisterAndEveryReportOnceInOrder)
{
    constexpr int kRounds = 10;
    constexpr int kReports = 100;
    constexpr int kHosts = 8;
    HoldingListener holder;
    Recorder first;
    Recorder juggled;
    Juggler juggler(juggled);
    ASSERT_EQ(RegisterFocusUpdateListener(&holder), DL_OK);
    const UnregisterOnExit unregisterHolder([&] { UnRegisterFocusUpdateListener(&holder); });
    ASSERT_EQ(RegisterFocusUpdateListener(&first), DL_OK);
    const UnregisterOnExit unregisterFirst([&] { UnRegisterFocusUpdateListener(&first); });
    ASSERT_EQ(RegisterFocusUpdateListener(&juggled), DL_OK);
    const UnregisterOnExit unregisterJuggled([&] { UnRegisterFocusUpdateListener(&juggled); });
    ASSERT_EQ(RegisterFocusUpdateListener(&juggler), DL_OK);
    const UnregisterOnExit unregisterJuggler([&] { UnRegisterFocusUpdateListener(&juggler); });

    Ledger ledger;
    std::atomic<bool> stop{false};
    std::atomic<long> unregistered{0};
    std::vector<std::thread> hosts;
    std::vector<std::vector<std::unique_ptr<HostListener>>> kept(kHosts);
    for (int h = 0; h < kHosts; ++h) {
        hosts.emplace_back([&, h] {
            while (!stop) {
                auto listener = std::make_unique<HostListener>(ledger);
                if (RegisterFocusUpdateListener(listener.get()) != DL_OK)
                    return;
                std::this_thread::yield();
                if (UnRegisterFocusUpdateListener(listener.get()) != DL_OK)
                    return;
                listener->unregistered();
                ++unregistered;
                if (GetParam().deleteAtOnce)
                    listener.reset();
                else
                    kept[h].push_back(std::move(listener));
            }
        });
    }
    for (int round = 0; round < kRounds; ++round)
        EXPECT_EQ(restartWithReportsOnBothSides(holder, round, kReports), DL_OK) << "round " << round;
    stop = true;
    for (std::thread& host : hosts)
        host.join();
    // Every report delivered.
    ASSERT_EQ(UnInit(), DL_OK);

    EXPECT_EQ(ledger.late.load(), 0) << "calls after UnRegister, of " << ledger.calls.load() << " calls to "
                                     << unregistered.load() << " listeners";
    EXPECT_GT(unregistered.load(), 0);
    EXPECT_EQ(juggler.failures(), 0);
    const std::vector<std::string> heard = first.ids();
    for (Recorder* recorder : {&first, static_cast<Recorder*>(&juggled), static_cast<Recorder*>(&juggler)}) {
        EXPECT_EQ(recorder->overlaps(), 0);
        const std::vector<std::string> ids = recorder->ids();
        for (int round = 0; round < kRounds; ++round) {
            for (char source : {'o', 'n'}) {
                const std::vector<int> indexes = indexesOf(ids, source, round);
                bool inOrder = indexes.size() == size_t(kReports);
                for (size_t i = 0; inOrder && i < indexes.size(); ++i)
                    inOrder = indexes[i] == int(i);
                EXPECT_TRUE(inOrder) << source << round << ": " << indexes.size() << " reports heard";
            }
        }
        EXPECT_EQ(ids, heard);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ListenersThroughRestarts,
                         ::testing::Values(HostCase{"KeepingTheirListeners", false},
                                           HostCase{"DeletingTheirListeners", true}),
                         [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

// A listener called by the ending library's report thread cannot end the
// library started meanwhile (its report thread waits for this report), and
// may call into it: even with that library's queue full, the call does not
// wait for room.
TEST_F(DeviceLogicFixture, AListenerOfTheEndingLibraryCannotEndTheNewOneAndMayCallIt)
{
    struct Caller : IFocusUpdate {
        void OnFocusUpdate(FOCUS_TYPE, const std::string& id) override
        {
            if (id != "call")
                return;
            // Held until the new library's queue is full.
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return open; });
            unInit = UnInit();
            for (int i = 0; i < 4; ++i)
                if (SetFocus(FOCUS_NONE, "") != DL_OK)
                    ++failures;
            done = true;
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool done = false;
        int unInit = -1;
        int failures = 0;
    } caller;
    ASSERT_EQ(RegisterFocusUpdateListener(&caller), DL_OK);
    const UnregisterOnExit unregister([&] {
        {
            std::lock_guard<std::mutex> guard(caller.mutex);
            caller.open = true;
        }
        caller.changed.notify_all();
        UnRegisterFocusUpdateListener(&caller);
    });
    ASSERT_EQ(SetFocus(FOCUS_CAMERA, "call"), DL_OK);
    std::atomic<int> result{-1};
    std::thread ending([&] { result = UnInit(); });
    while (!released())
        std::this_thread::yield();
    EXPECT_EQ(Init(), DL_OK);
    // The new report thread takes its first report and waits to deliver
    // it; the queue behind it fills, and the poster waits for room.
    std::atomic<long> posted{0};
    std::thread poster([&] {
        for (;;) {
            if (SetFocus(FOCUS_NONE, "") != DL_OK)
                return;
            if (++posted > 1100)
                return;
        }
    });
    const bool full = waitFor([&] { return posted.load() >= 1024; });
    {
        std::lock_guard<std::mutex> guard(caller.mutex);
        caller.open = true;
    }
    caller.changed.notify_all();
    ending.join();
    poster.join();
    EXPECT_TRUE(full);
    EXPECT_EQ(result.load(), DL_OK);
    std::lock_guard<std::mutex> guard(caller.mutex);
    EXPECT_TRUE(caller.done);
    EXPECT_EQ(caller.unInit, DL_ERR_BUSY);
    EXPECT_EQ(caller.failures, 0);
    EXPECT_FALSE(released());
}

} // namespace
