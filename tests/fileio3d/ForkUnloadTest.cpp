// Hosts that load the libraries as plugins, unload them and fork after
// (ForkUnloadHostProgram.cpp): one row a host program run. Every library
// that holds locks across a fork (or pulls one in) is unloaded beside
// every one kept, and the host's later forks, its children's exits and its
// own must go through. And loading any of the libraries leaves the host as
// it was: no thread started, no signal caught, no OpenCL loaded (the
// tests' setup installs an OpenCL driver), no more memory than the
// libraries and OpenCV take as mapped.
#include "FileIoTestUtil.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct UnloadRow {
    std::string name;
    std::vector<std::string> steps;
};

std::ostream& operator<<(std::ostream& out, const UnloadRow& row)
{
    return out << row.name;
}

// The libraries a host may keep: none, each that holds locks across a
// fork, and OpenCV on its own.
const char* const kKept[] = {"",
                             "libKivOs.so",
                             "libKivFastLoggerPrivate.so",
                             "libKivData.so",
                             "libKiv3DFileOperation.so",
                             "libDeviceLogic.so",
                             "libopencv_core.so.406"};
// The libraries it unloads: those that hold locks across a fork, and those
// that load them.
const char* const kUnloaded[] = {"libKivOs.so",          "libKivFastLoggerPrivate.so", "libKivData.so",
                                 "libKiv3DFileOperation.so", "libDeviceLogic.so",      "libKivImageOperation.so",
                                 "libKivResample.so",    "libPictureCanvas.so"};

std::string shortName(const std::string& library)
{
    if (library.rfind("libopencv_core", 0) == 0)
        return "OpenCvCore";
    return library.substr(3, library.find('.') - 3);
}

std::vector<UnloadRow> rows()
{
    std::vector<UnloadRow> all;
    for (const char* kept : kKept) {
        for (const char* unloaded : kUnloaded) {
            UnloadRow row;
            row.name = std::string(*kept ? shortName(kept) : "Nothing") + "Kept" + shortName(unloaded) + "Unloaded";
            if (*kept)
                row.steps.push_back(std::string("global:") + kept);
            row.steps.push_back(std::string("local:") + unloaded);
            row.steps.push_back(std::string("close:") + unloaded);
            row.steps.push_back("fork");
            if (std::string(kept).rfind("libopencv", 0) == 0)
                row.steps.push_back("opencv");
            all.push_back(row);
        }
    }
    // Two plugins unloaded in turn, forks between, the first loaded again.
    all.push_back({"TwoPluginsUnloadedInTurn",
                   {"local:libKivImageOperation.so", "local:libDeviceLogic.so", "close:libKivImageOperation.so", "fork",
                    "close:libDeviceLogic.so", "fork", "local:libKivImageOperation.so", "fork",
                    "close:libKivImageOperation.so", "fork"}});
    // A logger that has written stays loaded: its writer runs on.
    all.push_back({"LoggerUnloadedAfterALine",
                   {"local:libKivFastLoggerPrivate.so", "log", "close:libKivFastLoggerPrivate.so", "fork"}});
    return all;
}

const char* const kLibraries[] = {"libKivOs.so",          "libKivFastLoggerPrivate.so", "libKivData.so",
                                  "libKiv3DData.so",      "libKiv3DFileOperation.so",   "libDeviceLogic.so",
                                  "libKivImageOperation.so", "libKivResample.so",       "libPictureCanvas.so"};

// The memory a load may add: the libraries and OpenCV as mapped, about
// 60 MB, twice that with the sanitizer's shadow of their data.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kMostMb = "300";
#else
constexpr const char* kMostMb = "100";
#endif

std::vector<UnloadRow> loadRows()
{
    std::vector<UnloadRow> all;
    for (const char* library : kLibraries)
        all.push_back({shortName(library), {"mark", std::string("local:") + library, std::string("same:") + kMostMb}});
    return all;
}

// Runs the host with the row's steps; its exit code, its output with it.
// Without LeakSanitizer's check at exit in a sanitised build: it stops the
// threads it knows of, and a forked child has not got its parent's.
void expectHostGoesThrough(const UnloadRow& row)
{
    static const bool noLeakCheck = fiotest::runToolsWithoutLeakCheck();
    ASSERT_TRUE(noLeakCheck);
    kivtest::TempDir work;
    std::vector<std::string> args {fiotest::testProgramFolder()};
    args.insert(args.end(), row.steps.begin(), row.steps.end());
    const std::string output = work.file("output");
    const int code = fiotest::runTool(fiotest::testProgramFolder() + "/fork_unload_host", args, output);
    EXPECT_EQ(code, 0) << kivtest::readFileBytes(output);
}

class ForkUnload : public ::testing::TestWithParam<UnloadRow> {};
class QuietLoad : public ::testing::TestWithParam<UnloadRow> {};

std::string rowName(const ::testing::TestParamInfo<UnloadRow>& info)
{
    return info.param.name;
}

} // namespace

TEST_P(ForkUnload, LaterForksAndExitsGoThrough)
{
    expectHostGoesThrough(GetParam());
}

TEST_P(QuietLoad, NoThreadNoSignalNoOpenClAtLoad)
{
    expectHostGoesThrough(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Hosts, ForkUnload, ::testing::ValuesIn(rows()), rowName);
INSTANTIATE_TEST_SUITE_P(Libraries, QuietLoad, ::testing::ValuesIn(loadRows()), rowName);
