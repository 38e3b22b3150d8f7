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
const bool g_joined = KivForkLocks::join(
                          KivForkLocks::kLoggerOutside, [] { note('L'); }, [] { note('l'); }, [] { note('l'); })
                      && KivForkLocks::join(
                          KivForkLocks::kBitmapRegistry, [] { note('B'); }, [] { note('b'); }, [] { note('b'); })
                      && KivForkLocks::join(
                          KivForkLocks::kDeviceEngine, [] { note('E'); }, [] { note('e'); }, [] { note('e'); });

std::mutex g_plainLock;
const bool g_plainJoined = holdAcrossFork<g_plainLock>(KivForkLocks::kJxrStandIn);

} // namespace

TEST(KivForkLocks, TakesInRankOrderAndFreesInReverse)
{
    ASSERT_TRUE(g_joined);
    g_stepCount = 0;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ::_exit(steps() == "EBLlbe" ? 0 : 1);
    EXPECT_EQ(steps(), "EBLlbe");
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's steps differed, wait status " << status;
}

TEST(KivForkLocks, PlainMutexIsFreeOnBothSides)
{
    ASSERT_TRUE(g_plainJoined);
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
