// A program that maps files of its own, which another program may shorten,
// and mends the bus errors that gives with a handler it set before loading
// anything: after a load through the library its handler still meets each
// of its faults, as the kernel would call it.
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <string>

using namespace fiotest;

namespace {

constexpr size_t kHostBytes = size_t(64) << 10;

int g_hostFile = -1;
volatile sig_atomic_t g_faults = 0;
volatile sig_atomic_t g_mendsLeft = 0;

// Grows the file back to its size while it has mends left, and lets the
// access run again.
void growBack(int, siginfo_t*, void*)
{
    g_faults = g_faults + 1;
    if (g_mendsLeft > 0) {
        g_mendsLeft = g_mendsLeft - 1;
        ::ftruncate(g_hostFile, static_cast<off_t>(kHostBytes));
    }
}

// Exit codes of the host before it is done.
constexpr int kLoadFailed = 2;
constexpr int kNotInFront = 3;
constexpr int kFaultsMissed = 4;

// Sets the host's handler, loads a cloud through the library, and then
// reads the last byte of its own map `cuts` times, each after another
// descriptor cut the file to nothing. 0 when every cut met the handler and
// read as the grown-back zeros.
int hostRun(const kivtest::TempDir& dir, int cuts, int mends)
{
    g_mendsLeft = mends;
    struct sigaction action {};
    action.sa_sigaction = growBack;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);

    const std::string cloudPath = dir.file("cloud.xyz");
    kivtest::writeFileBytes(cloudPath, "1 2 3\n4 5 6\n7 8 9\n");
    KivVar path(cloudPath.c_str());
    KivPointCloud cloud;
    if (Kiv3DFileOperation().Load(&cloud, path, false, false) != 0 || cloud.Length() != 3)
        return kLoadFailed;
    struct sigaction now {};
    ::sigaction(SIGBUS, nullptr, &now);
    if (now.sa_sigaction == growBack)
        return kNotInFront;

    const std::string own = dir.file("own.bin");
    kivtest::writeFileBytes(own, std::string(kHostBytes, 'h'));
    g_hostFile = ::open(own.c_str(), O_RDWR | O_CLOEXEC);
    const auto* map =
        static_cast<const volatile char*>(::mmap(nullptr, kHostBytes, PROT_READ, MAP_SHARED, g_hostFile, 0));
    const int other = ::open(own.c_str(), O_WRONLY | O_CLOEXEC);
    for (int i = 0; i < cuts; ++i) {
        if (::ftruncate(other, 0) != 0 || map[kHostBytes - 1] != 0 || g_faults != i + 1)
            return kFaultsMissed;
    }
    return 0;
}

} // namespace

// Cut again and again at the same place, each time mended: the host runs
// on however often that happens. A handler that stops mending is caught in
// a loop the kernel would never end: the default action ends it, and a
// child still running at the alarm was caught for ever.
TEST(HostBusErrorDeathTest, AHandlerThatMendsItsFaultsRunsOnAfterALoad)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kivtest::TempDir dir;
    constexpr unsigned kAlarmSeconds = 60;
    const struct {
        const char* what;
        int cuts;
        int mends;
        std::function<bool(int)> ends;
    } cases[] = {
        {"three cuts, each mended", 3, 3, testing::ExitedWithCode(0)},
        {"many cuts, each mended", 5000, 5000, testing::ExitedWithCode(0)},
        {"two cuts mended, the third not", 3, 2, testing::KilledBySignal(SIGBUS)},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                ::alarm(kAlarmSeconds);
                ::_exit(hostRun(dir, c.cuts, c.mends));
            },
            c.ends, "")
            << c.what;
    }
}
