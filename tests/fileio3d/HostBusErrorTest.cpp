// A program that maps files of its own, which another program may shorten,
// and mends the bus errors that gives with a handler it set before loading
// anything: after a load through the library its handler still meets each
// of its faults, as the kernel would call it, on any kernel.
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace fiotest;

namespace {

constexpr size_t kHostBytes = size_t(64) << 10;
// A host that gets no further for this long was caught for ever. Set again
// at each step, so a loaded machine only slows the run down.
constexpr unsigned kStallSeconds = 60;

int g_hostFile = -1;
volatile sig_atomic_t g_faults = 0;
volatile sig_atomic_t g_mendsLeft = 0;
volatile sig_atomic_t g_callsPerMend = 1;
volatile sig_atomic_t g_callsBeforeGivingUp = 0;

// Exit codes of the host before it is done.
constexpr int kLoadFailed = 2;
constexpr int kNotInFront = 3;
constexpr int kFaultsMissed = 4;
constexpr int kErrnoLost = 5;
constexpr int kNoFilter = 6;
// The host's handler was still called after a run of returns far longer
// than anyone waits for a mend: a loop left to it.
constexpr int kLeftToLoop = 7;

// Grows the file back to its size while it has mends left, at every call
// or every second one, and lets the access run again.
void growBack(int, siginfo_t*, void*)
{
    const int interrupted = errno;
    g_faults = g_faults + 1;
    if (g_faults > g_callsBeforeGivingUp)
        ::_exit(kLeftToLoop);
    if (g_mendsLeft > 0 && g_faults % g_callsPerMend == 0) {
        g_mendsLeft = g_mendsLeft - 1;
        ::ftruncate(g_hostFile, static_cast<off_t>(kHostBytes));
    }
    errno = interrupted;
}

// What the kernel the host runs on refuses, as one that lacks the calls
// or a sandbox does.
struct Refusal {
    long call;
    // The argument by whose value the call is refused, and that value;
    // every call when negative.
    int argument;
    unsigned value;
    int error;
};

const Refusal kNoPopulateRead{__NR_madvise, 2, MADV_POPULATE_READ, EINVAL};
// Only the library's pipes: the sanitizers test memory through pipes of
// their own.
const Refusal kNoPipes{__NR_pipe2, 1, O_CLOEXEC, ENOSYS};
const Refusal kNoThreadUsage{__NR_getrusage, -1, 0, ENOSYS};

bool refuse(const std::vector<Refusal>& refusals)
{
    std::vector<sock_filter> filter;
    for (const Refusal& r : refusals) {
        const bool byArgument = r.argument >= 0;
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        const __u8 toNext = byArgument ? 3 : 1;
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(r.call), 0, toNext));
        if (byArgument) {
            // The low half, where a little-endian machine keeps it.
            filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                      static_cast<__u32>(offsetof(seccomp_data, args) + r.argument * sizeof(__u64))));
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, r.value, 0, 1));
        }
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<__u32>(r.error)));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
           && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Sets the host's handler, loads a cloud through the library, and then
// reads the last byte of its own map `cuts` times, each after another
// descriptor cut the file to nothing. 0 when every cut met the handler as
// often as it takes to mend, read as the grown-back zeros and left errno as
// it was.
int hostRun(const kivtest::TempDir& dir, int cuts, int mends, int callsPerMend)
{
    g_mendsLeft = mends;
    g_callsPerMend = callsPerMend;
    g_callsBeforeGivingUp = cuts * callsPerMend + 100000;
    ::alarm(kStallSeconds);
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
    constexpr int kMark = 12345;
    for (int i = 0; i < cuts; ++i) {
        ::alarm(kStallSeconds);
        if (::ftruncate(other, 0) != 0)
            return kFaultsMissed;
        errno = kMark;
        // The handler's work on errno is unseen by the compiler otherwise.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        const char last = map[kHostBytes - 1];
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (errno != kMark)
            return kErrnoLost;
        if (last != 0 || g_faults != (i + 1) * callsPerMend)
            return kFaultsMissed;
    }
    return 0;
}

// What a kernel refuses the library, and how a handler that stops mending
// ends there.
struct Kernel {
    const char* name;
    std::vector<Refusal> refusals;
    std::function<bool(int)> loopEnds;
};

void PrintTo(const Kernel& kernel, std::ostream* out)
{
    *out << kernel.name;
}

} // namespace

class HostBusErrorDeathTest : public testing::TestWithParam<Kernel> {};

// Cut again and again at the same place, each time mended: the host runs
// on however often that happens, whatever the kernel can tell of its page.
// A handler that stops mending is caught in a loop the kernel would never
// end: the default action ends it, where the library can tell, and a child
// that stalls was caught for ever. Where nothing can be told, the loop is
// the host's own, as it would be without the library.
TEST_P(HostBusErrorDeathTest, AHandlerThatMendsItsFaultsRunsOnAfterALoad)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kivtest::TempDir dir;
    const Kernel& kernel = GetParam();
    const struct {
        const char* what;
        int cuts;
        int mends;
        int callsPerMend;
        std::function<bool(int)> ends;
    } cases[] = {
        {"three cuts, each mended", 3, 3, 1, testing::ExitedWithCode(0)},
        {"many cuts, each mended", 5000, 5000, 1, testing::ExitedWithCode(0)},
        {"many cuts, each mended at the second call", 3000, 3000, 2, testing::ExitedWithCode(0)},
        {"two cuts mended, the third not", 3, 2, 1, kernel.loopEnds},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                if (!refuse(kernel.refusals))
                    ::_exit(kNoFilter);
                ::_exit(hostRun(dir, c.cuts, c.mends, c.callsPerMend));
            },
            c.ends, "")
            << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, HostBusErrorDeathTest,
    testing::Values(Kernel{"asItIs", {}, testing::KilledBySignal(SIGBUS)},
                    Kernel{"withoutPopulateRead", {kNoPopulateRead}, testing::KilledBySignal(SIGBUS)},
                    Kernel{"withoutPipesEither", {kNoPopulateRead, kNoPipes}, testing::KilledBySignal(SIGBUS)},
                    Kernel{"withoutPipesOrAThreadsUsage", {kNoPopulateRead, kNoPipes, kNoThreadUsage},
                           testing::ExitedWithCode(kLeftToLoop)}),
    [](const testing::TestParamInfo<Kernel>& info) { return std::string(info.param.name); });
