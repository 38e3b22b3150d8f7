// Hosts that fork while a thread is inside a library call, one row a host
// program run (ForkHostProgram.cpp): in each trial, a fresh host process,
// the child makes the same call as the parent and must give the same
// status; a child still running 10 s after the fork fails its row.
#include "FileIoTestUtil.h"
#include "Kiv3DFileOperation.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace KIVNS;

namespace {

struct ForkRow {
    const char* name;
    const char* call;
    const char* when;
    // Trials of the row; the host runs a few at a time.
    int trials = 12;
};

std::ostream& operator<<(std::ostream& out, const ForkRow& row)
{
    return out << row.name;
}

const ForkRow kRows[] = {
    {"FirstRangePngLoad", "png", "first"},
    {"FirstJxrLoad", "jxr", "first"},
    {"FirstPointTiffLoad", "tiff", "first"},
    {"FirstRangeSave", "save", "first"},
    {"FirstLogLine", "log", "first"},
    {"LaterRangePngLoad", "png", "later"},
    {"LaterRangeSave", "save", "later"},
    {"LaterPointTiffLoad", "tiff", "later"},
    {"BesideRunningJxrDecoder", "jxr", "decoder"},
    {"PointTiffLoadAfterLoopFreeParent", "tiff", "loopfree"},
    {"FirstRangePcdLoad", "pcd", "first"},
    {"FirstKivImage", "image", "first"},
    {"FirstAddAtAnAngle", "add", "first"},
    {"FirstResample", "resample", "first"},
    // Twelve whole forks a trial.
    {"DeviceLogicStartedWhileForking", "device", "loop", 4},
    // Six whole forks a trial.
    {"AddWhileThreadsComeAndGo", "add", "threads"},
    {"ResampleWhileThreadsComeAndGo", "resample", "threads"},
};

// A hung trial is killed after four minutes; a host that runs far longer
// than all its trials could is hung itself.
constexpr auto kHostAllowed = std::chrono::seconds(900);

// Heights on a grid, as the host saves them.
KivRangeImage rangeImage(int rows, int cols)
{
    KivRangeImage img;
    img.Mat() = cv::Mat(rows, cols, CV_16U);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            img.Mat().at<unsigned short>(r, c) = static_cast<unsigned short>(100 + r + 2 * c);
    img.SetInfo(0.5, 0.0, 0.5, 0.0, 0.25, 0.0);
    return img;
}

long save(KivRangeImage& image, const std::string& path)
{
    KivVar name(path.c_str());
    return Kiv3DFileOperation().Save(image, name, false, 0);
}

struct HostRun {
    int exitCode = -1;
    std::string output;
};

// Runs the host for the row on the files in `work`, with a cache folder of
// its own there, so that its log is its own; its output goes to a file.
HostRun runHost(const ForkRow& row, const std::string& work)
{
    const std::string output = work + "/output";
    // Without LeakSanitizer's check at exit in a sanitised build: it stops
    // the threads it knows of, and a forked child has not got its parent's.
    std::string sanitizer = "ASAN_OPTIONS=detect_leaks=0";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
            sanitizer = entry + ":detect_leaks=0";
        else if (entry.rfind("XDG_CACHE_HOME=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back(sanitizer);
    env.push_back("XDG_CACHE_HOME=" + work + "/cache");
    std::vector<std::string> args {fiotest::testProgramFolder() + "/fork_host", row.call, row.when, work, std::to_string(row.trials)};
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    HostRun run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.output = "fork_host did not start";
        return run;
    }
    const auto until = std::chrono::steady_clock::now() + kHostAllowed;
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = kivtest::readFileBytes(output);
    return run;
}

class ForkHost : public ::testing::TestWithParam<ForkRow> {};

} // namespace

// Every child makes the call as its parent did, none hangs, and a child's
// log line is written by the child itself.
TEST_P(ForkHost, ChildCallsAsItsParent)
{
    const std::string call = GetParam().call;
    kivtest::TempDir work;
    // The file the row's call loads: a 200 x 100 16-bit range PNG or PCD,
    // or 640 x 480 points in JPEG XR or TIFF.
    KivRangeImage points = rangeImage(480, 640);
    if (call == "png") {
        ASSERT_TRUE(cv::imwrite(work.file("range.png"), rangeImage(100, 200).Mat()));
    }
    if (call == "pcd") {
        KivRangeImage range = rangeImage(100, 200);
        ASSERT_EQ(save(range, work.file("range.pcd")), 0);
    }
    if (call == "jxr") {
        ASSERT_EQ(save(points, work.file("points.jxr")), 0);
    }
    if (call == "tiff") {
        ASSERT_EQ(save(points, work.file("points.tif")), 0);
    }
    const HostRun run = runHost(GetParam(), work.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Calls, ForkHost, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<ForkRow>& info) { return std::string(info.param.name); });
