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
#include "KivForkHandlers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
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
    // The host: fork_exit_host, which loads every library as a plugin, or
    // fork_exit_linked_host, which links ours.
    std::string host;
    // The host's options (ForkExitHostProgram.cpp), the rest its defaults.
    std::vector<std::string> options;
    std::vector<std::string> libraries;
    const char* trials = kTrials;
};

const std::string kLoads = "fork_exit_host";
const std::string kLinks = "fork_exit_linked_host";

std::ostream& operator<<(std::ostream& out, const ExitRow& row)
{
    return out << row.name;
}

const std::vector<std::string> kLibraries = {"libKivOs.so",          "libKivFastLoggerPrivate.so", "libKivData.so",
                                             "libKiv3DData.so",      "libKiv3DFileOperation.so",   "libKivImageOperation.so",
                                             "libKivResample.so",    "libPictureCanvas.so",        "libDeviceLogic.so"};


// Libraries of one trivial fork handler each: the first `count`.
std::vector<std::string> handlerLibraries(int count)
{
    std::vector<std::string> names;
    for (int n = 1; n <= count; ++n)
        names.push_back("libkiv_test_fork_handlers_" + std::to_string(n) + ".so");
    return names;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Whether the row's host has more than one thread forking.
bool severalForkingThreads(const std::vector<std::string>& options)
{
    for (const std::string& option : options)
        if (option.rfind("threads=", 0) == 0 && std::atoi(option.c_str() + 8) > 1)
            return true;
    return false;
}

std::string shortName(const std::string& library)
{
    return library.substr(3, library.find('.') - 3);
}

// A row's count of forking threads, as its name spells it.
std::string spelled(const std::string& threads)
{
    return threads == "2" ? "Two" : threads == "4" ? "Four" : "Eight";
}

std::vector<ExitRow> rows()
{
    std::vector<ExitRow> all;
    for (const std::string& library : kLibraries)
        for (const char* end : {"exit", "return"})
            all.push_back({shortName(library) + (end[0] == 'e' ? "Exits" : "Returns"), kLoads, {std::string("end=") + end},
                           {library}});
    all.push_back({"AllExit", kLoads, {"end=exit"}, kLibraries});
    all.push_back({"AllReturn", kLoads, {"end=return"}, kLibraries});
    all.push_back({"AllUsedExit", kLoads, {"before=used"}, kLibraries});
    all.push_back({"AllAfterOpenCvExit", kLoads, {"before=opencv"}, kLibraries});
    all.push_back({"AllAfterOpenCvReturn", kLoads, {"before=opencv", "end=return"}, kLibraries});
    all.push_back({"AllSpawnExit", kLoads, {"starts=spawn"}, kLibraries});
    all.push_back({"AllSpawnReturn", kLoads, {"starts=spawn", "end=return"}, kLibraries});
    // Children forked as the host ends fork again. A slow fork handler of
    // the host's own keeps forks under way as the loader finalises the
    // libraries. With four threads, several forks walk the fork handlers as
    // the loader drops them: each library alone, and all together below.
    all.push_back({"KivDataChildForksSlowPrepare", kLoads, {"child=fork", "prepare=slow"}, {"libKivData.so"}});
    for (const std::string& library : kLibraries)
        all.push_back({shortName(library) + "FourThreadsChildForks", kLoads, {"threads=4", "child=fork", "prepare=slow"},
                       {library}});
    for (const char* threads : {"2", "4"})
        for (const char* end : {"exit", "return", "thread"})
            all.push_back({std::string("All") + (threads[0] == '2' ? "Two" : "Four") + "Threads"
                               + (end[0] == 'e' ? "Exit" : end[0] == 'r' ? "Return" : "ExitFromThread"),
                           kLoads,
                           {std::string("threads=") + threads, std::string("end=") + end},
                           kLibraries});
    all.push_back({"AllFourThreadsUsedChildForks", kLoads, {"threads=4", "before=used", "child=fork", "prepare=slow"},
                   kLibraries});
    // Children forked before the host began to end call the libraries.
    all.push_back({"AllChildCalls", kLoads, {"threads=2", "before=used", "child=call"}, kLibraries});
    all.push_back({"AllFourThreadsChildCalls", kLoads, {"threads=4", "child=call", "end=thread"}, kLibraries});
    // The ending thread starts programs from an exit handler while other
    // threads fork.
    for (const char* how : {"fork", "spawn", "vfork", "system"})
        all.push_back({std::string("AllAtExit") + static_cast<char>(how[0] - 'a' + 'A') + (how + 1), kLoads,
                       {"threads=2", std::string("atexit=") + how}, kLibraries});
    // Libraries the host loaded before ours, of a fork handler each, whose
    // handlers the loader drops while the threads fork: glibc itself may
    // end a trial then (allowed, as it does without ours), and may skip or
    // repeat a handler of ours meanwhile, which may hold no fork and no
    // exit for good. Such an end is rare: many trials.
    all.push_back({"HostHandlersFirstFourThreads", kLoads, {"threads=4", "aborts=glibc"},
                   joined(handlerLibraries(6), kLibraries), "300"});
    // The same with thirty-two such libraries, and forks kept inside our
    // steps while the loader drops their handlers beneath: a fork there
    // that sees more drops than handlers stand at or above its place is
    // ended by glibc, as in any host; none may wait for good.
    all.push_back({"ThirtyTwoHandlersFirstOursSlow", kLoads, {"ours=slow", "aborts=glibc"},
                   joined(handlerLibraries(32), kLibraries)});
    all.push_back({"ThirtyTwoHandlersFirstOursSlowFourThreads", kLoads, {"threads=4", "ours=slow", "aborts=glibc"},
                   joined(handlerLibraries(32), kLibraries)});
    // A host that links the libraries, as Morvane does.
    all.push_back({"LinkedExit", kLinks, {}, {}});
    all.push_back({"LinkedReturn", kLinks, {"end=return"}, {}});
    all.push_back({"LinkedExitFromThread", kLinks, {"end=thread"}, {}});
    for (const char* threads : {"2", "4", "8"})
        all.push_back({"Linked" + spelled(threads) + "ThreadsChildForks", kLinks,
                       {std::string("threads=") + threads, "child=fork", "prepare=slow"}, {}});
    all.push_back({"AllEightThreadsExit", kLoads, {"threads=8"}, kLibraries});
    // Code finalised after ours that waits for a thread forking meanwhile:
    // a plugin loaded after ours that joins its forking worker as it is
    // finalised; one whose worker forks holding the lock it then takes; a
    // library whose fork handlers keep a lock, which it then takes; the
    // host's exit handler joining its forking threads. No fork waits.
    for (const char* name : {"libKivData.so", "libKiv3DFileOperation.so", "libKivImageOperation.so"}) {
        const std::string library = name;
        all.push_back({shortName(library) + "ThenJoinedWorker", kLoads, {"threads=0"},
                       {library, "libkiv_test_joined_worker.so"}});
        all.push_back({shortName(library) + "ThenLockedFork", kLoads, {"threads=0"},
                       {library, "libkiv_test_locked_fork.so"}});
        all.push_back({shortName(library) + "ThenForkLockHandlersTwoThreads", kLoads, {"threads=2"},
                       {library, "libkiv_test_fork_lock_handlers.so"}});
    }
    const auto allThen = [](const std::string& plugin) {
        std::vector<std::string> libraries = kLibraries;
        libraries.push_back(plugin);
        return libraries;
    };
    all.push_back({"AllThenJoinedWorker", kLoads, {"threads=0"}, allThen("libkiv_test_joined_worker.so")});
    all.push_back({"AllThenForkLockHandlers", kLoads, {}, allThen("libkiv_test_fork_lock_handlers.so")});
    all.push_back({"AllAtExitJoinFourThreads", kLoads, {"threads=4", "atexit=join"}, kLibraries});
    all.push_back({"LinkedThenJoinedWorker", kLinks, {"threads=0"}, {"libkiv_test_joined_worker.so"}});
    all.push_back({"LinkedThenLockedFork", kLinks, {"threads=0"}, {"libkiv_test_locked_fork.so"}});
    all.push_back({"LinkedThenForkLockHandlers", kLinks, {}, {"libkiv_test_fork_lock_handlers.so"}});
    for (const char* threads : {"2", "4", "8"})
        all.push_back({"LinkedThenForkLockHandlers" + spelled(threads) + "Threads", kLinks,
                       {std::string("threads=") + threads}, {"libkiv_test_fork_lock_handlers.so"}});
    all.push_back({"LinkedAtExitJoinFourThreads", kLinks, {"threads=4", "atexit=join"}, {}});
    // Libraries of a fork handler each loaded after ours, whose handlers the
    // loader drops while forks walk them: glibc may end a trial then, as it
    // does without ours (the same hosts side by side:
    // bench/platform/fork_exit_aborts.sh); none may wait for good or end
    // otherwise. Then a plugin joining its forking worker, one whose
    // finalisation takes 3 s, a library keeping its fork-handler lock, or a
    // plugin waiting for its worker to start 20 programs.
    struct Later {
        const char* name;
        std::vector<std::string> libraries;
    };
    const std::vector<Later> ours = {{"KivData", {"libKivData.so"}},
                                     {"Kiv3DFileOperation", {"libKiv3DFileOperation.so"}},
                                     {"All", kLibraries}};
    for (const Later& first : ours)
        for (const int count : {2, 20, 40})
            all.push_back({first.name + std::string("Then") + std::to_string(count) + "HandlersThenJoinedWorker", kLoads,
                           {"threads=0", "aborts=glibc"},
                           joined(joined(first.libraries, handlerLibraries(count)), {"libkiv_test_joined_worker.so"})});
    all.push_back({"KivDataThen17HandlersThenSlowEnd", kLoads, {"aborts=glibc"},
                   joined(joined({"libKivData.so"}, handlerLibraries(17)), {"libkiv_test_slow_end.so"})});
    all.push_back({"AllThen20HandlersThenSlowEndTwoThreads", kLoads, {"threads=2", "aborts=glibc"},
                   joined(joined(kLibraries, handlerLibraries(20)), {"libkiv_test_slow_end.so"})});
    all.push_back({"KivDataThen14HandlersThenForkLockHandlersTwoThreads", kLoads, {"threads=2", "aborts=glibc"},
                   joined(joined({"libKivData.so"}, handlerLibraries(14)), {"libkiv_test_fork_lock_handlers.so"})});
    all.push_back({"AllThen40HandlersThenForkLockHandlers", kLoads, {"aborts=glibc"},
                   joined(joined(kLibraries, handlerLibraries(40)), {"libkiv_test_fork_lock_handlers.so"})});
    all.push_back({"KivDataThenQueuedJobs", kLoads, {"threads=0"}, {"libKivData.so", "libkiv_test_queued_jobs.so"}});
    all.push_back({"AllThen20HandlersThenQueuedJobs", kLoads, {"threads=0", "aborts=glibc"},
                   joined(joined(kLibraries, handlerLibraries(20)), {"libkiv_test_queued_jobs.so"})});
    all.push_back({"LinkedThen20HandlersThenJoinedWorker", kLinks, {"threads=0", "aborts=glibc"},
                   joined(handlerLibraries(20), {"libkiv_test_joined_worker.so"})});
    all.push_back({"LinkedThen20HandlersThenSlowEndFourThreads", kLinks, {"threads=4", "aborts=glibc"},
                   joined(handlerLibraries(20), {"libkiv_test_slow_end.so"})});
    all.push_back({"LinkedThenQueuedJobs", kLinks, {"threads=0"}, {"libkiv_test_queued_jobs.so"}});
    // With several threads forking, or a library whose prepare step waits
    // for its lock, a fork may be inside the list's topmost handler with a
    // stepping prepare (one of ours that do nothing, or that library's)
    // while the loader drops GnuTLS's and p11-kit's beneath it, which
    // OpenCV's image codecs bring: glibc ends such a trial on a busy
    // machine, that library's hosts as often without ours; the rates side
    // by side are fork_exit_later.sh's. Any other end still fails.
    for (ExitRow& row : all) {
        const bool aborts = std::any_of(row.options.begin(), row.options.end(),
                                        [](const std::string& option) { return option.rfind("aborts=", 0) == 0; });
        const bool lockingLibrary = std::find(row.libraries.begin(), row.libraries.end(),
                                              "libkiv_test_fork_lock_handlers.so") != row.libraries.end();
        if ((severalForkingThreads(row.options) || lockingLibrary) && !aborts)
            row.options.push_back("aborts=glibc");
    }
    return all;
}

class ForkExit : public ::testing::TestWithParam<ExitRow> {};

std::string rowName(const ::testing::TestParamInfo<ExitRow>& info)
{
    return info.param.name;
}

} // namespace

// Without LeakSanitizer's check at exit in a sanitised build: the forking
// threads run on in the last moments of the process.
TEST_P(ForkExit, EndsWithTheHostsStatus)
{
    const ExitRow& row = GetParam();
#ifdef __SANITIZE_ADDRESS__
    // There a child of one of several forking threads may wait for ever on
    // the sanitizer's allocator, which a fork leaves locked, and a trial
    // over the libraries takes minutes: such rows run in the release build.
    if (severalForkingThreads(row.options))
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
    const int code = fiotest::runTool(fiotest::testProgramFolder() + "/" + row.host, args, output);
    EXPECT_EQ(code, 0) << kivtest::readFileBytes(output);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ForkExit, ::testing::ValuesIn(rows()), rowName);

namespace {

struct Registration {
    std::string when;
    std::string library;
    std::string prepare;
};

// The registrations of fork handlers that the preloaded log wrote, by
// process, each process's in its order.
std::map<std::string, std::vector<Registration>> registrations(const std::string& log)
{
    std::map<std::string, std::vector<Registration>> byProcess;
    std::istringstream lines(kivtest::readFileBytes(log));
    std::string process;
    Registration one;
    while (lines >> process >> one.when >> one.library >> one.prepare)
        byProcess[process].push_back(one);
    return byProcess;
}

std::string listed(const std::vector<Registration>& made)
{
    std::string text;
    for (const Registration& one : made)
        text += one.when + " " + one.library + " " + one.prepare + "\n";
    return text;
}

bool ours(const std::string& library)
{
    return library == "libKivOs.so" || library == "libKivData.so";
}

// Runs a host of this folder with the registration log preloaded, writing
// to `log`; its exit code.
int runLogged(const std::string& host, const std::vector<std::string>& args, const std::string& log,
              const std::string& output)
{
    static const bool noLeakCheck = fiotest::runToolsWithoutLeakCheck();
    if (!noLeakCheck)
        return -1;
    const std::string folder = fiotest::testProgramFolder();
    const std::string preload = folder + "/libkiv_test_fork_registration_log.so";
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string kept = asan != nullptr ? asan : "";
    // A sanitised host has the sanitizer's runtime first on its own.
    const std::string asanOptions = kept + ":verify_asan_link_order=0";
    ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
    ::setenv("KIV_FORK_REGISTRATION_LOG", log.c_str(), 1);
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    const int code = fiotest::runTool(folder + "/" + host, args, output);
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("KIV_FORK_REGISTRATION_LOG");
    if (asan != nullptr)
        ::setenv("ASAN_OPTIONS", kept.c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
    return code;
}

} // namespace

// Every registration of fork handlers is made as a library loads, none
// once the host has begun to end, with threads forking and libraries of
// fork handlers of their own loaded after ours; the libraries make one,
// of a few places in a row, all for no library.
TEST(ForkRegistrations, MadeAsTheLibrariesLoadAndNoneAtExit)
{
    kivtest::TempDir work;
    ASSERT_EQ(::setenv("XDG_CACHE_HOME", work.path().c_str(), 1), 0);
    const std::string log = work.file("registrations");
    const std::string folder = fiotest::testProgramFolder();
    const std::vector<std::string> later = joined(handlerLibraries(20), {"libkiv_test_joined_worker.so"});
#ifdef __SANITIZE_ADDRESS__
    // There the plugin's worker alone forks: a sanitised fork is slow, and
    // with threads forking in turn one of them nearly always holds glibc's
    // fork-handler lock, which each library's finalisation takes in turn
    // (minutes on a busy machine, with ours or without).
    const std::string threads = "threads=0";
#else
    const std::string threads = "threads=2";
#endif
    std::vector<std::string> loads {folder, "4", threads, "aborts=glibc"};
    loads = joined(joined(loads, kLibraries), later);
    std::vector<std::string> links {folder, "4", threads, "aborts=glibc"};
    links = joined(links, later);
    const std::string output = work.file("output");
    const int loaded = runLogged(kLoads, loads, log, output);
    const std::string loadedOutput = kivtest::readFileBytes(output);
    const int linked = runLogged(kLinks, links, log, output);
    EXPECT_EQ(loaded, 0) << loadedOutput;
    EXPECT_EQ(linked, 0) << kivtest::readFileBytes(output);

    int processesWithOurs = 0;
    for (const auto& [process, made] : registrations(log)) {
        int blocks = 0;
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i].when, "load") << "process " << process << ", registration " << i << " by "
                                            << made[i].library;
            if (!ours(made[i].prepare))
                continue;
            ++blocks;
            ASSERT_GE(made.size(), i + KIVNS::KivForkHandlers::kPlaces) << listed(made);
            for (int place = 0; place < KIVNS::KivForkHandlers::kPlaces; ++place) {
                EXPECT_EQ(made[i + place].library, "none") << listed(made);
                EXPECT_EQ(made[i + place].prepare, "libKivOs.so") << listed(made);
            }
            i += KIVNS::KivForkHandlers::kPlaces - 1;
        }
        if (blocks > 0) {
            EXPECT_EQ(blocks, 1) << "process " << process << ":\n" << listed(made);
            ++processesWithOurs;
        }
    }
    // Four trials of each host, and the linking host's own process.
    EXPECT_EQ(processesWithOurs, 9) << kivtest::readFileBytes(log);
}

// glibc may run the step of the entry above a place instead of the place's
// own (a handler dropped beneath as it lets go of its lock): at each place
// from the one beneath ours to our last, in each walk of a fork, replayed
// over the registrations the host made, then forks from any thread return
// and every library works; and two threads' forks under way at once. With
// a library of a stepping handler loaded just before ours, and without.
class ForkOrder : public ::testing::TestWithParam<const char*> {};

TEST_P(ForkOrder, EverySubstitutionNextToOursLeavesForksWorking)
{
    kivtest::TempDir work;
    ASSERT_EQ(::setenv("XDG_CACHE_HOME", work.path().c_str(), 1), 0);
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", work.path().c_str(), 1), 0);
    const std::string output = work.file("output");
    const int code = runLogged("fork_order_host", {fiotest::testProgramFolder(), GetParam()}, work.file("log"), output);
    const std::string told = kivtest::readFileBytes(output);
    EXPECT_EQ(code, 0) << told;
    // Every place of ours was replayed, in each walk.
    for (const char* walk : {"before@", "parent@", "child@"})
        EXPECT_NE(told.find(walk), std::string::npos) << told;
    EXPECT_NE(told.find("overlap-rev  passed"), std::string::npos) << told;
}

INSTANTIATE_TEST_SUITE_P(Hosts, ForkOrder, ::testing::Values("stepping", "none"));
