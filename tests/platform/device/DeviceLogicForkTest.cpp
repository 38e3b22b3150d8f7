// A host that forks while the library runs, a camera grabbing: the child
// has none of the library's threads, so its calls find no library at once
// (none waits for a thread it does not have) until it starts its own.
#include "DeviceLogicFixture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace DeviceLogic;

namespace {

// A sanitised child opening the simulated camera takes seconds, many more on
// a busy machine; one that waits for ever is what this catches.
constexpr auto kChildAllowed = std::chrono::seconds(120);

// Exit code of the child: 0 when every step gave what it should, else the
// number of the first step that did not.
int childSteps()
{
    if (RefreshCameraList(7) != DL_ERR_NOT_INITIALIZED)
        return 1;
    if (OpenCamera("Sim3D-0002") != DL_ERR_NOT_INITIALIZED)
        return 2;
    if (UnInit() != DL_ERR_NOT_INITIALIZED)
        return 3;
    if (Init() != DL_OK || OpenCamera("Sim3D-0002") != DL_OK || CloseCamera("Sim3D-0002") != DL_OK)
        return 4;
    return UnInit() == DL_OK ? 0 : 5;
}

// Waits for the child, killing it once it has run kChildAllowed; false if
// it had to be killed.
bool waitForChild(pid_t pid, int& status)
{
    const auto until = std::chrono::steady_clock::now() + kChildAllowed;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended != 0)
        return true;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

} // namespace

TEST_F(DeviceLogicFixture, AForkedChildStartsALibraryOfItsOwn)
{
    FrameCollector frames;
    ASSERT_EQ(OpenCamera("Sim3D-0001"), DL_OK);
    ASSERT_EQ(RegisterFrameSink("Sim3D-0001", &frames), DL_OK);
    const UnregisterOnExit unregister([&] { UnRegisterFrameSink("Sim3D-0001", &frames); });
    ASSERT_EQ(StartGrab("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return frames.count() > 0; }));
    ASSERT_EQ(RefreshCameraList(7), DL_OK);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ::_exit(childSteps());
    int status = 0;
    EXPECT_TRUE(waitForChild(pid, status)) << "the child still ran " << kChildAllowed.count() << " s after the fork";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_EQ(StopGrab("Sim3D-0001"), DL_OK);
    EXPECT_EQ(CloseCamera("Sim3D-0001"), DL_OK);
}

namespace {

// Holds the report thread inside its call until released.
class HeldListener : public IDeviceListUpdate {
public:
    void OnDeviceListUpdate(int, const std::vector<std::string>&, const std::vector<std::string>&) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_inside = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    bool waitInside()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_inside; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_inside = false;
    bool m_released = false;
};

class CountingListener : public IDeviceListUpdate {
public:
    void OnDeviceListUpdate(int, const std::vector<std::string>&, const std::vector<std::string>&) override { ++heard; }
    std::atomic<int> heard {0};
};

// The child of a fork made while a report thread was inside a listener:
// that call is not the child's to wait for.
int childOfAHeldReport(HeldListener& held)
{
    if (UnRegisterDeviceListUpdateListener(&held) != DL_OK)
        return 1;
    CountingListener counting;
    if (RegisterDeviceListUpdateListener(&counting) != DL_OK)
        return 2;
    if (Init() != DL_OK || RefreshCameraList(7) != DL_OK)
        return 3;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (counting.heard.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool heard = counting.heard.load() > 0;
    UnRegisterDeviceListUpdateListener(&counting);
    if (UnInit() != DL_OK)
        return 5;
    return heard ? 0 : 4;
}

} // namespace

TEST_F(DeviceLogicFixture, AChildForkedDuringAReportHasListenersOfItsOwn)
{
    HeldListener held;
    ASSERT_EQ(RegisterDeviceListUpdateListener(&held), DL_OK);
    const UnregisterOnExit unregister([&] {
        held.release();
        UnRegisterDeviceListUpdateListener(&held);
    });
    ASSERT_EQ(RefreshCameraList(7), DL_OK);
    ASSERT_TRUE(held.waitInside());

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ::_exit(childOfAHeldReport(held));
    int status = 0;
    const bool ended = waitForChild(pid, status);
    held.release();
    EXPECT_TRUE(ended) << "the child still ran " << kChildAllowed.count() << " s after the fork";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}
