// JPEG XR range images in host programs set up as developers set up their
// own: the library reached by a relative path, the host moving to another
// folder before its first load, hosts that ignore SIGCHLD or reap every
// child, and hosts whose seccomp filter makes the kernel lack what starts
// the decoder with a process descriptor. Each set-up runs a host program (JxrHostProgram.cpp) in a
// process of its own; the programs lie in a folder of their own, apart
// from the library and the decoder.
#include "FileIoTestUtil.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The folder the host starts in.
enum class StartIn { WorkFolder, BuildFolder, BinFolder };

struct HostSetUp {
    const char* name;
    bool dlopened;           // dlopen("./libKiv3DFileOperation.so"), else linked
    const char* libraryPath; // LD_LIBRARY_PATH ("": the binaries' folder, absolute; nullptr: unset)
    StartIn startIn;
    bool toRootFirst;        // chdir("/") once loaded, before the first load
    const char* sigchld;
    const char* kernel;      // "full", or what the host's filter refuses (JxrHostProgram.cpp)
};

std::ostream& operator<<(std::ostream& out, const HostSetUp& s)
{
    return out << s.name;
}

const HostSetUp kHostSetUps[] = {
    {"LinkedByAbsolutePath", false, "", StartIn::WorkFolder, false, "default", "full"},
    {"LibraryPathBin", false, "bin", StartIn::BuildFolder, false, "default", "full"},
    {"LibraryPathDot", false, ".", StartIn::BinFolder, false, "default", "full"},
    {"LibraryPathBinThenRoot", false, "bin", StartIn::BuildFolder, true, "default", "full"},
    {"DlopenDot", true, nullptr, StartIn::BinFolder, false, "default", "full"},
    {"DlopenDotThenRoot", true, nullptr, StartIn::BinFolder, true, "default", "full"},
    {"SigchldIgnored", false, "", StartIn::WorkFolder, false, "ignore", "full"},
    {"SigchldNoWait", false, "", StartIn::WorkFolder, false, "nowait", "full"},
    {"SigchldReapedByHost", false, "", StartIn::WorkFolder, false, "reap", "full"},
    {"PidfdCloneRefusedEperm", false, "", StartIn::WorkFolder, false, "default", "clone-eperm"},
    {"PidfdCloneRefusedEnosysSigchldReapedByHost", false, "", StartIn::WorkFolder, false, "reap", "clone-enosys"},
    {"PidfdWaitRefusedSigchldIgnored", false, "", StartIn::WorkFolder, false, "ignore", "waitid-einval"},
    {"PidfdCloneRefusedDlopenSigchldNoWait", true, nullptr, StartIn::BinFolder, false, "nowait", "clone-eperm"},
    {"CloseRangeRefused", false, "", StartIn::WorkFolder, false, "default", "close_range-enosys"},
};

struct HostRun {
    int exitCode = -1;
    std::string output;
};

// Runs the program with the environment's LD_LIBRARY_PATH replaced (or
// removed for nullptr) in `folder`, its output and errors collected.
HostRun runHost(const std::vector<std::string>& args, const char* libraryPath, const std::string& folder)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0)
            env.emplace_back(*e);
    }
    if (libraryPath != nullptr)
        env.push_back(std::string("LD_LIBRARY_PATH=") + libraryPath);
    std::vector<char*> envp, argv;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    HostRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(out[0], buffer, sizeof buffer)) != 0) {
        if (got > 0)
            run.output.append(buffer, static_cast<size_t>(got));
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    if (spawned != 0) {
        run.output = "could not start " + args[0] + ": " + std::strerror(spawned);
        return run;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

class JxrHost : public ::testing::TestWithParam<HostSetUp> {};

} // namespace

// Saves and loads give 0, a damaged file is refused, 200 loads leave no
// zombie and no descriptor, a decoder killed mid-load costs that load
// 30603240 without a hang, and the decoder holds none of the host's
// descriptors; the host's SIGCHLD set-up stays as it was. Where the kernel
// lacks the start with a process descriptor, all the same holds, and a
// warning says what it lacks.
TEST_P(JxrHost, LoadsAndSavesAsWithAnAbsolutePath)
{
    const HostSetUp& s = GetParam();
    kivtest::TempDir work;
    const std::string bin = fiotest::testProgramFolder();
    const std::string build = bin.substr(0, bin.rfind('/'));
    const std::string folder = s.startIn == StartIn::BuildFolder ? build
        : s.startIn == StartIn::BinFolder                       ? bin
                                                                 : work.path();
    const std::string program = build + (s.dlopened ? "/hosts/jxr_host_dlopen" : "/hosts/jxr_host_linked");
    std::vector<std::string> args {program, work.path(), s.toRootFirst ? "/" : "-", s.sigchld, s.kernel};
    if (s.dlopened) {
        args.push_back("./libKiv3DFileOperation.so");
        args.push_back(bin + "/libjxr_host_checks.so");
    }
    const char* libraryPath = s.libraryPath != nullptr && *s.libraryPath == '\0' ? bin.c_str() : s.libraryPath;
    const HostRun run = runHost(args, libraryPath, folder);
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

INSTANTIATE_TEST_SUITE_P(HostSetUps, JxrHost, ::testing::ValuesIn(kHostSetUps),
                         [](const ::testing::TestParamInfo<HostSetUp>& info) { return std::string(info.param.name); });
