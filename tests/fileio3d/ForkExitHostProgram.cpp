// A host whose thread forks over and over while its main thread ends:
//   fork_exit_host <folder> <trials> <fork|spawn> <exit|return> <none|used|opencv> <library>...
// Each trial is a process of its own, forked from this one before it has
// loaded anything: it loads the libraries as plugins (a name without a
// folder taken from <folder> when there), with "used" makes one call of
// each first, with "opencv" loads OpenCV and uses it before them, as a
// host linking it would; then a thread of it starts children over and over
// (by fork, each child calling _exit(0), or by posix_spawn) while its main
// thread, 0 to 20 ms later by the trial's number, calls exit(7) or returns
// 7 from main. A trial passes when it ends with 7. Four run at a time.
// Prints the trials that did not and exits 0 when every trial passed.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kStatus = 7;
constexpr int kAtOnce = 4;
// Far past a trial's own time on a machine loaded many times over, in a
// sanitised build too (where one takes over a minute at a load of 60 on 8
// processors): one still running then hangs.
constexpr auto kTrialLimit = std::chrono::seconds(300);

struct Options {
    std::string folder;
    bool spawn = false;
    bool returns = false;
    std::string before;
    std::vector<std::string> libraries;
};

template <typename Function>
Function symbol(void* handle, const char* name)
{
    return reinterpret_cast<Function>(::dlsym(handle, name));
}

// What a host linking OpenCV does before it loads the libraries: its
// per-thread data, its loops and their backend in use.
bool useOpenCv()
{
    void* core = ::dlopen("libopencv_core.so.406", RTLD_NOW | RTLD_GLOBAL);
    if (core == nullptr)
        return false;
    const auto rng = symbol<void* (*)()>(core, "_ZN2cv6theRNGEv");
    const auto thread = symbol<int (*)()>(core, "_ZN2cv5utils11getThreadIDEv");
    const auto threads = symbol<int (*)()>(core, "_ZN2cv13getNumThreadsEv");
    const auto framework = symbol<const char* (*)()>(core, "_ZN2cv24currentParallelFrameworkEv");
    if (rng == nullptr || thread == nullptr || threads == nullptr || framework == nullptr)
        return false;
    rng();
    thread();
    threads();
    framework();
    return true;
}

// One call of the library, where it has one a plugin host can make.
bool useLibrary(void* handle, const std::string& name)
{
    if (name == "libKivOs.so")
        return symbol<int (*)()>(handle, "_ZN5KIVNS12KivForkLocks4sizeEv")() >= 0;
    if (name == "libKivFastLoggerPrivate.so") {
        using LogText = void (*)(int, const char*, const std::string&);
        symbol<LogText>(handle, "_ZN5KIVNS20KivFastLoggerPrivate7LogTextENS0_9TextLevelEPKcRKNSt7__cxx1112basic_"
                                "stringIcSt11char_traitsIcESaIcEEE")(2, "ExitHost", "a line before the end");
        return true;
    }
    if (name == "libDeviceLogic.so")
        return symbol<int (*)()>(handle, "_ZN11DeviceLogic6UnInitEv")() != 0;
    // Every other library loads KivData (found through the library's own
    // handle): an image made and let go of, and OpenCV's loops asked through
    // the libraries' backend.
    using Make = void (*)(void*, int, int, int, int);
    using Free = void (*)(void*);
    const auto make = symbol<Make>(handle, "_ZN5KIVNS8KivImageC1Eii12KivImageTypei");
    const auto release = symbol<Free>(handle, "_ZN5KIVNS8KivImageD1Ev");
    const auto threads = symbol<int (*)()>(handle, "_ZN2cv13getNumThreadsEv");
    if (make == nullptr || release == nullptr || threads == nullptr)
        return false;
    // Room enough for the image object; 0 is KIV_IMAGE_8U.
    alignas(64) unsigned char image[4096];
    make(image, 64, 48, 0, 1);
    release(image);
    return threads() > 0;
}

std::string pathOf(const std::string& folder, const std::string& name)
{
    const std::string inFolder = folder + "/" + name;
    return ::access(inFolder.c_str(), F_OK) == 0 ? inFolder : name;
}

void forkOverAndOver(bool spawn)
{
    char truth[] = "/bin/true";
    char* const args[] = {truth, nullptr};
    for (;;) {
        pid_t pid = -1;
        if (spawn) {
            if (::posix_spawn(&pid, truth, nullptr, nullptr, args, environ) != 0)
                pid = -1;
        } else {
            pid = ::fork();
            if (pid == 0)
                ::_exit(0);
        }
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
}

// The trial's process: the status it ends with, unless it exits itself.
int trial(const Options& options, int delayUs)
{
    if (options.before == "opencv" && !useOpenCv()) {
        std::printf("OpenCV could not be used\n");
        return 1;
    }
    for (const std::string& name : options.libraries) {
        void* handle = ::dlopen(pathOf(options.folder, name).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::printf("%s: %s\n", name.c_str(), ::dlerror());
            return 1;
        }
        if (options.before == "used" && !useLibrary(handle, name)) {
            std::printf("%s could not be used\n", name.c_str());
            return 1;
        }
    }
    std::thread(forkOverAndOver, options.spawn).detach();
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    std::fflush(stdout);
    if (!options.returns)
        std::exit(kStatus);
    return kStatus;
}

bool passed(pid_t pid, int number)
{
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + kTrialLimit;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        std::printf("trial %d: still running after %lld s\n", number,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kTrialLimit).count()));
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kStatus)
        return true;
    if (WIFSIGNALED(status))
        std::printf("trial %d: ended by signal %d\n", number, WTERMSIG(status));
    else
        std::printf("trial %d: ended with %d\n", number, WEXITSTATUS(status));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7)
        return 64;
    Options options;
    options.folder = argv[1];
    const int trials = std::atoi(argv[2]);
    options.spawn = std::strcmp(argv[3], "spawn") == 0;
    options.returns = std::strcmp(argv[4], "return") == 0;
    options.before = argv[5];
    options.libraries.assign(argv + 6, argv + argc);
    int failed = 0;
    for (int first = 0; first < trials; first += kAtOnce) {
        std::vector<std::pair<pid_t, int>> running;
        for (int number = first; number < trials && number < first + kAtOnce; ++number) {
            std::fflush(stdout);
            const pid_t pid = ::fork();
            if (pid == 0)
                return trial(options, number * 20000 / trials);
            if (pid < 0) {
                std::printf("trial %d: no process\n", number);
                ++failed;
                continue;
            }
            running.emplace_back(pid, number);
        }
        for (const auto& [pid, number] : running)
            failed += passed(pid, number) ? 0 : 1;
    }
    std::printf("%d of %d trials did not end with %d\n", failed, trials, kStatus);
    return failed == 0 ? 0 : 1;
}
