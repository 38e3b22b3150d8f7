// The locks held across a fork are taken in rank order, whatever the order
// in which they joined, and freed in the reverse order in parent and child.
#include "KivForkLocks.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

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
