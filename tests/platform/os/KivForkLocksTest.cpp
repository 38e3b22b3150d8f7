// The locks held across a fork are taken in rank order, whatever the order
// in which they joined, and freed in the reverse order in parent and child;
// a library loading or unloading meanwhile, under the dynamic loader's
// lock, never waits for a lock the fork waits for.
#include "ForkLocksLibrary.h"
#include "KivForkLocks.h"
#include "KivForkLocksTestHook.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

using namespace KIVNS;

namespace {

// What the steps did, one letter a step: upper case takes, lower case
// frees; written in the child as well, so plain characters.
char g_steps[32];
std::atomic<int> g_stepCount {0};

void note(char step)
{
    const int at = g_stepCount.fetch_add(1);
    if (at < static_cast<int>(sizeof g_steps))
        g_steps[at] = step;
}

std::string steps()
{
    return std::string(g_steps, static_cast<std::size_t>(std::min<int>(g_stepCount.load(), sizeof g_steps)));
}

// Joined as this program loads, out of rank order: the logger's first, the
// engine's last.
const KivForkLocks::Member g_logger(
    KivForkLocks::kLoggerOutside, [] { note('L'); }, [] { note('l'); }, [] { note('l'); });
const KivForkLocks::Member g_bitmaps(
    KivForkLocks::kBitmapRegistry, [] { note('B'); }, [] { note('b'); }, [] { note('b'); });
const KivForkLocks::Member g_engine(
    KivForkLocks::kDeviceEngine, [] { note('E'); }, [] { note('e'); }, [] { note('e'); });

std::mutex g_plainLock;
const KivForkLocks::Member g_plain = holdAcrossFork<g_plainLock>(KivForkLocks::kJxrStandIn);

// The steps a fork runs, in the parent and in the child, which must agree.
std::string stepsOfFork()
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    g_stepCount = 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string inChild = steps();
        ::_exit(::write(pipeFds[1], inChild.data(), inChild.size()) == static_cast<ssize_t>(inChild.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    const std::string inParent = steps();
    char told[sizeof g_steps] = {};
    const ssize_t got = ::read(pipeFds[0], told, sizeof told);
    ::close(pipeFds[0]);
    int status = 0;
    const std::string inChild(told, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0
        || inChild != inParent)
        return "parent " + inParent + ", child " + inChild;
    return inParent;
}

} // namespace

TEST(KivForkLocks, TakesInRankOrderAndFreesInReverse)
{
    EXPECT_EQ(stepsOfFork(), "EBLlbe");
}

// A lock that leaves, as its library unloads, is not held across a later
// fork; one that joins again takes its place in rank order.
TEST(KivForkLocks, LockThatLeftIsNotHeld)
{
    const int before = KivForkLocks::size();
    {
        const KivForkLocks::Member settings(
            KivForkLocks::kDeviceSettings, [] { note('S'); }, [] { note('s'); }, [] { note('s'); });
        EXPECT_EQ(KivForkLocks::size(), before + 1);
        EXPECT_EQ(stepsOfFork(), "ESBLlbse");
    }
    EXPECT_EQ(KivForkLocks::size(), before);
    EXPECT_EQ(stepsOfFork(), "EBLlbe");
    const KivForkLocks::Member again(
        KivForkLocks::kDeviceSettings, [] { note('T'); }, [] { note('t'); }, [] { note('t'); });
    EXPECT_EQ(stepsOfFork(), "ETBLlbte");
}

TEST(KivForkLocks, PlainMutexIsFreeOnBothSides)
{
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ::_exit(g_plainLock.try_lock() ? 0 : 1);
    EXPECT_TRUE(g_plainLock.try_lock());
    g_plainLock.unlock();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// ---- the dynamic loader's lock

namespace {

std::atomic<int> g_libraryRank {KivForkLocks::kLoggerOutside};
// What the library told, in order.
std::atomic<int> g_told[16];
std::atomic<int> g_toldCount {0};

// A lock a caller holds while it calls into the dynamic loader; the fork
// says when it waits for it.
std::mutex g_callerLock;
std::atomic<bool> g_forkWaitsForCaller {false};
const KivForkLocks::Member g_caller(
    KivForkLocks::kBitmapRegistry,
    [] {
        g_forkWaitsForCaller = true;
        g_callerLock.lock();
    },
    [] { g_callerLock.unlock(); }, [] { g_callerLock.unlock(); });

// Where in the order the library told `event`, -1 if it has not.
int toldAt(int event)
{
    for (int i = 0; i < std::min<int>(g_toldCount, 16); ++i)
        if (g_told[i] == event)
            return i;
    return -1;
}

bool told(int event)
{
    return toldAt(event) >= 0;
}

void waitFor(const std::function<bool()>& done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Runs `scenario` in a child process, which a deadlock keeps from ending:
// the child is then ended after a time far beyond what the scenario needs.
// Returns what went wrong, empty if nothing.
std::string inChildProcess(const std::function<std::string()>& scenario)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        const std::string wrong = scenario();
        const ssize_t written = ::write(pipeFds[1], wrong.data(), wrong.size());
        ::_exit(written == static_cast<ssize_t>(wrong.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return "no fork";
    }
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ::close(pipeFds[0]);
        return "deadlock";
    }
    char text[256] = {};
    const ssize_t got = ::read(pipeFds[0], text, sizeof text - 1);
    ::close(pipeFds[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child ended with status " + std::to_string(status) + " " + std::string(text, got > 0 ? got : 0);
    return std::string(text, got > 0 ? got : 0);
}

// Forks on a thread of its own; the child tells whether it finds the
// caller's lock free.
class ForkThread {
public:
    ForkThread()
        : m_thread([this] {
            const pid_t pid = ::fork();
            if (pid == 0)
                ::_exit(g_callerLock.try_lock() ? 0 : 1);
            int status = 0;
            m_childFine = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        })
    {
    }
    // Empty if the child found the lock free.
    std::string join()
    {
        m_thread.join();
        return m_childFine ? "" : "the child found the caller's lock held";
    }

private:
    bool m_childFine = false;
    std::thread m_thread;
};

struct Destructed {
    ~Destructed() { }
};

enum class LoaderCall { kDlopen, kDladdr, kThreadLocal };

// What a thread holding a ranked lock may do that takes the loader's lock:
// load a library or ask which holds an address (as the logger does on its
// first record), or use a thread_local with a destructor for the first
// time on the thread (as the logger's first record on a thread does).
void callLoader(LoaderCall call)
{
    switch (call) {
    case LoaderCall::kDlopen:
        if (void* self = ::dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD))
            ::dlclose(self);
        break;
    case LoaderCall::kDladdr: {
        Dl_info info {};
        ::dladdr(reinterpret_cast<void*>(&callLoader), &info);
        break;
    }
    case LoaderCall::kThreadLocal: {
        thread_local Destructed destructed;
        (void)destructed;
        break;
    }
    }
}

struct LoaderCase {
    const char* name;
    LoaderCall call;
    bool unload;
    KivForkLocks::Rank rank;
};

// A thread holds a ranked lock and then needs the loader's lock; a fork
// waits for that ranked lock; meanwhile a library joins or leaves the table
// under the loader's lock.
std::string loaderCycle(const LoaderCase& c)
{
    g_libraryRank = c.rank;
    void* library = c.unload ? ::dlopen(KIV_FORK_LOCKS_LIBRARY, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (c.unload && !library)
        return ::dlerror();
    g_toldCount = 0;
    std::atomic<bool> holding {false};
    std::thread caller([&] {
        g_callerLock.lock();
        holding = true;
        // Once the library's load or unload, and so the loader's lock, is under way.
        waitFor([] { return told(kLibraryLoading) || told(kLibraryUnloading); });
        callLoader(c.call);
        g_callerLock.unlock();
    });
    waitFor([&] { return holding.load(); });
    g_forkWaitsForCaller = false;
    ForkThread fork;
    waitFor([] { return g_forkWaitsForCaller.load(); });
    if (c.unload)
        ::dlclose(library);
    else
        library = ::dlopen(KIV_FORK_LOCKS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    caller.join();
    std::string wrong = fork.join();
    if (!c.unload) {
        if (!library)
            return ::dlerror();
        ::dlclose(library);
    }
    return wrong;
}

void PrintTo(const LoaderCase& c, std::ostream* out)
{
    *out << c.name;
}

class LoaderLock : public ::testing::TestWithParam<LoaderCase> {};

} // namespace

TEST_P(LoaderLock, CallerOfTheLoaderUnderARankedLockAndAForkEnd)
{
    EXPECT_EQ(inChildProcess([] { return loaderCycle(GetParam()); }), "");
}

INSTANTIATE_TEST_SUITE_P(
    KivForkLocks, LoaderLock,
    ::testing::Values(LoaderCase {"LoadAheadDlopen", LoaderCall::kDlopen, false, KivForkLocks::kDeviceEngine},
                      LoaderCase {"LoadBehindDlopen", LoaderCall::kDlopen, false, KivForkLocks::kLoggerOutside},
                      LoaderCase {"UnloadAheadDlopen", LoaderCall::kDlopen, true, KivForkLocks::kDeviceEngine},
                      LoaderCase {"UnloadBehindDlopen", LoaderCall::kDlopen, true, KivForkLocks::kLoggerOutside},
                      LoaderCase {"LoadAheadDladdr", LoaderCall::kDladdr, false, KivForkLocks::kDeviceEngine},
                      LoaderCase {"UnloadBehindDladdr", LoaderCall::kDladdr, true, KivForkLocks::kLoggerOutside},
                      LoaderCase {"LoadBehindThreadLocal", LoaderCall::kThreadLocal, false, KivForkLocks::kLoggerOutside},
                      LoaderCase {"UnloadAheadThreadLocal", LoaderCall::kThreadLocal, true, KivForkLocks::kDeviceEngine}),
    [](const ::testing::TestParamInfo<LoaderCase>& info) { return std::string(info.param.name); });

// A library unloading while the fork runs its lock's take step, waiting for
// a call into the library to end, does not unload before the step has
// ended.
TEST(KivForkLocks, UnloadWaitsForTheForkToLeaveItsStep)
{
    EXPECT_EQ(inChildProcess([] {
                  g_libraryRank = KivForkLocks::kLoggerOutside;
                  void* library = ::dlopen(KIV_FORK_LOCKS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
                  if (!library)
                      return std::string(::dlerror());
                  auto hold = reinterpret_cast<void (*)(bool)>(::dlsym(library, "forkLocksLibraryHold"));
                  if (!hold)
                      return std::string("no forkLocksLibraryHold");
                  hold(true);
                  g_toldCount = 0;
                  ForkThread fork;
                  waitFor([] { return told(kLibraryTakeBegins); });
                  std::thread unloading([library] { ::dlclose(library); });
                  waitFor([] { return told(kLibraryUnloading); });
                  // Time for a wrong unload to end the lock's Member early.
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  const bool endedEarly = told(kLibraryMemberEnded);
                  hold(false);
                  unloading.join();
                  std::string wrong = fork.join();
                  if (endedEarly || toldAt(kLibraryMemberEnded) < toldAt(kLibraryTakeEnds))
                      wrong += "the lock left while the fork ran its step";
                  return wrong;
              }),
              "");
}

// A lock whose Member ends while a fork holds it, as at the process's exit
// (when its library's code stays), is free for the rest of the process at
// once, and the fork goes on.
std::mutex g_leavingLock;

TEST(KivForkLocks, LockLeavingWhileTheForkHoldsItIsFreed)
{
    EXPECT_EQ(inChildProcess([] {
                  std::atomic<bool> holding {false};
                  std::atomic<bool> release {false};
                  std::thread caller([&] {
                      g_callerLock.lock();
                      holding = true;
                      waitFor([&] { return release.load(); });
                      g_callerLock.unlock();
                  });
                  waitFor([&] { return holding.load(); });
                  g_forkWaitsForCaller = false;
                  std::unique_ptr<ForkThread> fork;
                  {
                      const KivForkLocks::Member leaving = holdAcrossFork<g_leavingLock>(KivForkLocks::kDeviceEngine);
                      fork = std::make_unique<ForkThread>();
                      waitFor([] { return g_forkWaitsForCaller.load(); });
                  }
                  const bool freed = g_leavingLock.try_lock();
                  if (freed)
                      g_leavingLock.unlock();
                  release = true;
                  caller.join();
                  return fork->join() + (freed ? "" : "the lock that left is held");
              }),
              "");
}

// ---- a lock leaving between the fork's choice of its step and the step

namespace {

struct LeavingCase {
    const char* name;
    // Where the library's lock comes: first taken, or last taken and so
    // first freed.
    int rank;
    // Whether it leaves before the fork's first step, or before the first
    // after its own take.
    bool afterItsTake;
};

void PrintTo(const LeavingCase& c, std::ostream* out)
{
    *out << c.name;
}

void* g_leavingLibrary = nullptr;
bool g_leavesAfterItsTake = false;
pid_t g_forkingProcess = 0;

// Unloads the library in the fork's window, in the parent only, once.
void unloadInTheWindow()
{
    if (g_leavingLibrary == nullptr || ::getpid() != g_forkingProcess
        || (g_leavesAfterItsTake && !told(kLibraryTakeEnds)))
        return;
    ::dlclose(g_leavingLibrary);
    g_leavingLibrary = nullptr;
}

class LeavingInTheWindow : public ::testing::TestWithParam<LeavingCase> {};

} // namespace

// The library is unmapped by the time the fork would run its step: running
// it crashes.
TEST_P(LeavingInTheWindow, StepOfALockThatLeftIsNotRun)
{
    EXPECT_EQ(inChildProcess([] {
                  const LeavingCase& c = GetParam();
                  g_libraryRank = c.rank;
                  g_toldCount = 0;
                  g_leavingLibrary = ::dlopen(KIV_FORK_LOCKS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
                  if (!g_leavingLibrary)
                      return std::string(::dlerror());
                  const int withIt = KivForkLocks::size();
                  g_leavesAfterItsTake = c.afterItsTake;
                  g_forkingProcess = ::getpid();
                  g_forkLocksBeforeStep = unloadInTheWindow;
                  const pid_t pid = ::fork();
                  if (pid == 0)
                      ::_exit(g_callerLock.try_lock() && g_plainLock.try_lock() ? 0 : 1);
                  g_forkLocksBeforeStep = nullptr;
                  int status = 0;
                  std::string wrong;
                  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                      wrong += "the child found a lock held; ";
                  if (g_leavingLibrary != nullptr)
                      wrong += "the library did not leave in the window; ";
                  if (!told(kLibraryMemberEnded) || KivForkLocks::size() != withIt - 1)
                      wrong += "the lock is still in the table; ";
                  if (told(kLibraryTakeBegins) != c.afterItsTake)
                      wrong += "the take step ran for a lock that had left; ";
                  return wrong;
              }),
              "");
}

INSTANTIATE_TEST_SUITE_P(KivForkLocks, LeavingInTheWindow,
                         ::testing::Values(LeavingCase {"BeforeItsTake", KivForkLocks::kDeviceEngine - 5, false},
                                           LeavingCase {"BeforeItsFree", KivForkLocks::kLoggerOutside + 5, true}),
                         [](const ::testing::TestParamInfo<LeavingCase>& info) { return std::string(info.param.name); });

int forkLocksLibraryRank()
{
    return g_libraryRank;
}

void forkLocksLibraryTell(int event)
{
    const int at = g_toldCount.fetch_add(1);
    if (at < 16)
        g_told[at] = event;
}
