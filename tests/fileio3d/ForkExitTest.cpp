// Hosts whose thread starts children over and over while the main thread
// calls exit or returns from main (ForkExitHostProgram.cpp): one row a run
// of the host, many trials a row, each a process of its own ending 0 to 20
// ms after the children began. Every trial must end with the host's own
// status, whichever libraries are loaded, whether they were used, and
// whether the host used OpenCV before them; nothing the libraries leave
// behind (fork handlers, exit handlers, OpenCV's per-thread data and loops)
// may touch what exit has destroyed.
#include "FileIoTestUtil.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct ExitRow {
    std::string name;
    std::string forks;  // "fork" or "spawn"
    std::string end;    // "exit" or "return"
    std::string before; // "none", "used" or "opencv"
    std::vector<std::string> libraries;
};

std::ostream& operator<<(std::ostream& out, const ExitRow& row)
{
    return out << row.name;
}

const std::vector<std::string> kLibraries = {"libKivOs.so",          "libKivFastLoggerPrivate.so", "libKivData.so",
                                             "libKiv3DData.so",      "libKiv3DFileOperation.so",   "libKivImageOperation.so",
                                             "libKivResample.so",    "libPictureCanvas.so",        "libDeviceLogic.so"};

// A sanitised trial loads OpenCV and the libraries some ten times slower:
// fewer of them a row there, the delays still spread over the same span.
#ifdef __SANITIZE_ADDRESS__
constexpr const char* kTrials = "8";
#else
constexpr const char* kTrials = "24";
#endif

std::string shortName(const std::string& library)
{
    return library.substr(3, library.find('.') - 3);
}

std::vector<ExitRow> rows()
{
    std::vector<ExitRow> all;
    for (const std::string& library : kLibraries)
        for (const char* end : {"exit", "return"})
            all.push_back({shortName(library) + (end[0] == 'e' ? "Exits" : "Returns"), "fork", end, "none", {library}});
    all.push_back({"AllExit", "fork", "exit", "none", kLibraries});
    all.push_back({"AllReturn", "fork", "return", "none", kLibraries});
    all.push_back({"AllUsedExit", "fork", "exit", "used", kLibraries});
    all.push_back({"AllAfterOpenCvExit", "fork", "exit", "opencv", kLibraries});
    all.push_back({"AllAfterOpenCvReturn", "fork", "return", "opencv", kLibraries});
    all.push_back({"AllSpawnExit", "spawn", "exit", "none", kLibraries});
    all.push_back({"AllSpawnReturn", "spawn", "return", "none", kLibraries});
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
    static const bool noLeakCheck = fiotest::runToolsWithoutLeakCheck();
    ASSERT_TRUE(noLeakCheck);
    kivtest::TempDir work;
    // The logger's file goes where nothing else is.
    ASSERT_EQ(::setenv("XDG_CACHE_HOME", work.path().c_str(), 1), 0);
    std::vector<std::string> args {fiotest::testProgramFolder(), kTrials, row.forks, row.end, row.before};
    args.insert(args.end(), row.libraries.begin(), row.libraries.end());
    const std::string output = work.file("output");
    const int code = fiotest::runTool(fiotest::testProgramFolder() + "/fork_exit_host", args, output);
    EXPECT_EQ(code, 0) << kivtest::readFileBytes(output);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ForkExit, ::testing::ValuesIn(rows()), rowName);
