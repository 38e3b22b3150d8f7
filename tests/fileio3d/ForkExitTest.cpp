// Hosts whose threads start children over and over while the host ends
// (ForkExitHostProgram.cpp): one row a run of the host, many trials a row,
// each a process of its own ending 0 to 20 ms after the children began.
// Every trial must end with the host's own status and leave no process
// running, whichever libraries are loaded, whether they were used, whether
// the host used OpenCV before them, how many threads fork, how the host
// ends and what its children and exit handlers do; nothing the libraries
// leave behind (fork handlers, exit handlers, OpenCV's per-thread data and
// loops) may touch what exit has destroyed, nor hold a child.
#include "FileIoTestUtil.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A sanitised trial loads OpenCV and the libraries some ten times slower:
// fewer of them a row there, the delays still spread over the same span.
#ifdef __SANITIZE_ADDRESS__
constexpr const char* kTrials = "8";
#else
constexpr const char* kTrials = "24";
#endif

struct ExitRow {
    std::string name;
    // The host's options (ForkExitHostProgram.cpp), the rest its defaults.
    std::vector<std::string> options;
    std::vector<std::string> libraries;
    const char* trials = kTrials;
};

std::ostream& operator<<(std::ostream& out, const ExitRow& row)
{
    return out << row.name;
}

const std::vector<std::string> kLibraries = {"libKivOs.so",          "libKivFastLoggerPrivate.so", "libKivData.so",
                                             "libKiv3DData.so",      "libKiv3DFileOperation.so",   "libKivImageOperation.so",
                                             "libKivResample.so",    "libPictureCanvas.so",        "libDeviceLogic.so"};


std::string shortName(const std::string& library)
{
    return library.substr(3, library.find('.') - 3);
}

std::vector<ExitRow> rows()
{
    std::vector<ExitRow> all;
    for (const std::string& library : kLibraries)
        for (const char* end : {"exit", "return"})
            all.push_back({shortName(library) + (end[0] == 'e' ? "Exits" : "Returns"), {std::string("end=") + end},
                           {library}});
    all.push_back({"AllExit", {"end=exit"}, kLibraries});
    all.push_back({"AllReturn", {"end=return"}, kLibraries});
    all.push_back({"AllUsedExit", {"before=used"}, kLibraries});
    all.push_back({"AllAfterOpenCvExit", {"before=opencv"}, kLibraries});
    all.push_back({"AllAfterOpenCvReturn", {"before=opencv", "end=return"}, kLibraries});
    all.push_back({"AllSpawnExit", {"starts=spawn"}, kLibraries});
    all.push_back({"AllSpawnReturn", {"starts=spawn", "end=return"}, kLibraries});
    // Children forked as the host ends fork again: none may inherit its
    // hold on forks. A slow fork handler of the host's own keeps forks
    // under way as the hold begins. With four threads, several forks walk
    // the fork handlers as the loader drops them: each library alone, and
    // all together below.
    all.push_back({"KivDataChildForksSlowPrepare", {"child=fork", "prepare=slow"}, {"libKivData.so"}});
    for (const std::string& library : kLibraries)
        all.push_back({shortName(library) + "FourThreadsChildForks", {"threads=4", "child=fork", "prepare=slow"},
                       {library}});
    for (const char* threads : {"2", "4"})
        for (const char* end : {"exit", "return", "thread"})
            all.push_back({std::string("All") + (threads[0] == '2' ? "Two" : "Four") + "Threads"
                               + (end[0] == 'e' ? "Exit" : end[0] == 'r' ? "Return" : "ExitFromThread"),
                           {std::string("threads=") + threads, std::string("end=") + end},
                           kLibraries});
    all.push_back({"AllFourThreadsUsedChildForks", {"threads=4", "before=used", "child=fork", "prepare=slow"},
                   kLibraries});
    // Children forked before the host began to end call the libraries.
    all.push_back({"AllChildCalls", {"threads=2", "before=used", "child=call"}, kLibraries});
    all.push_back({"AllFourThreadsChildCalls", {"threads=4", "child=call", "end=thread"}, kLibraries});
    // The ending thread starts programs from an exit handler while other
    // threads fork.
    for (const char* how : {"fork", "spawn", "vfork", "system"})
        all.push_back({std::string("AllAtExit") + static_cast<char>(how[0] - 'a' + 'A') + (how + 1),
                       {"threads=2", std::string("atexit=") + how}, kLibraries});
    // Libraries the host loaded before ours, of a fork handler each, whose
    // handlers the loader drops while the threads fork: glibc itself may
    // end a trial then (allowed, as it does without ours), and may skip or
    // repeat a handler of ours meanwhile, which must hold no fork and no
    // exit for good. Such an end is rare: many trials.
    std::vector<std::string> handlersFirst;
    for (int n = 1; n <= 6; ++n)
        handlersFirst.push_back("libkiv_test_fork_handlers_" + std::to_string(n) + ".so");
    handlersFirst.insert(handlersFirst.end(), kLibraries.begin(), kLibraries.end());
    all.push_back({"HostHandlersFirstFourThreads", {"threads=4", "aborts=glibc"}, handlersFirst, "300"});
    return all;
}

class ForkExit : public ::testing::TestWithParam<ExitRow> {};

std::string rowName(const ::testing::TestParamInfo<ExitRow>& info)
{
    return info.param.name;
}

} // namespace

// Without LeakSanitizer's check at exit in a sanitised build: the forking
// thread may be held for good in the last moments of the process.
TEST_P(ForkExit, EndsWithTheHostsStatus)
{
    const ExitRow& row = GetParam();
#ifdef __SANITIZE_ADDRESS__
    // There a child of one of several forking threads may wait for ever on
    // the sanitizer's allocator, which a fork leaves locked, and a trial
    // over the libraries takes minutes: such rows run in the release build.
    for (const std::string& option : row.options)
        if (option.rfind("threads=", 0) == 0 && option != "threads=1")
            GTEST_SKIP() << "several forking threads in a sanitised build";
#endif
    static const bool noLeakCheck = fiotest::runToolsWithoutLeakCheck();
    ASSERT_TRUE(noLeakCheck);
    kivtest::TempDir work;
    // The logger's file goes where nothing else is.
    ASSERT_EQ(::setenv("XDG_CACHE_HOME", work.path().c_str(), 1), 0);
    std::vector<std::string> args {fiotest::testProgramFolder(), row.trials};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.insert(args.end(), row.libraries.begin(), row.libraries.end());
    const std::string output = work.file("output");
    const int code = fiotest::runTool(fiotest::testProgramFolder() + "/fork_exit_host", args, output);
    EXPECT_EQ(code, 0) << kivtest::readFileBytes(output);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ForkExit, ::testing::ValuesIn(rows()), rowName);
