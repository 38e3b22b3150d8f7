// A host whose threads fork over and over while its main thread ends:
//   fork_exit_host <folder> <trials> [<option>=<value>...] <library>...
// Each trial is a process of its own, forked from this one before it has
// loaded anything: it loads the libraries as plugins (a name without a
// folder taken from <folder> when there); then threads of it start
// children over and over while the trial ends, 0 to 20 ms later by the
// trial's number. Built as fork_exit_linked_host, the program links every
// library of ours, and each trial runs it afresh (exec) so that they load
// as the program starts; the named libraries are loaded as plugins still.
// The options, first value the default:
//   starts=fork|spawn   children by fork or by posix_spawn;
//   threads=1|0|2|4...  how many threads start them;
//   end=exit|return|thread  exit(7) from main, 7 returned from main, or
//                       exit(7) from a thread of its own;
//   before=none|used|opencv  nothing before the children, one call of
//                       each library, or OpenCV loaded and used before
//                       the libraries, as a host linking it would;
//   child=exit|fork|call  a forked child calls _exit(0), or forks a
//                       grandchild that calls _exit, waits for it and
//                       calls _exit, or calls each library (unless its
//                       parent was ending as it forked) and calls _exit;
//   prepare=none|slow   a fork handler of the host's own, registered
//                       before the libraries load, whose prepare step
//                       takes 3 ms, as one waiting for a lock would;
//   ours=plain|slow     whether each step of the libraries' fork handler
//                       for their locks takes 3 ms, as when a fork waits
//                       for another thread's call to let go of a lock, so
//                       that most forks are inside a handler of ours
//                       while the loader drops those of libraries loaded
//                       before ours;
//   atexit=none|fork|spawn|vfork|system|join  what an exit handler of the
//                       host, registered before the libraries load, does on
//                       the ending thread: starts /bin/true by fork and
//                       exec, posix_spawn, vfork and exec, or system(), and
//                       waits for it; or stops the forking threads and
//                       joins them;
//   aborts=none|glibc|nullcall  whether a trial that glibc itself ends
//                       as its list of fork handlers shrinks under a fork
//                       passes: it does so with no code of ours. It reports
//                       "Fatal glibc error" and aborts (its walk went past
//                       the list's end), or calls the null handler of an
//                       entry that moved in the moment between letting go
//                       of its lock and the call: a call to address 0 from
//                       glibc's own code, in a fork of one of the host's
//                       forking threads. nullcall passes the second only;
//   load=after|during   whether the threads start forking once the
//                       libraries have loaded, or before they load (in the
//                       linking host, once ours have);
//   unload=0|<n>        how many of the libraries, the first named, the
//                       host closes (dlclose, in the order they loaded) once
//                       its threads fork; each must leave the process;
//   after=0|<ms>        how long the threads go on forking after that
//                       before the trial's 0 to 20 ms and its end;
//   watch=0|<s>         whether a thread forking no more for that long
//                       before the trial ends ends it (0: never), as one
//                       whose fork waits for good;
//   limit=300|<s>       how long a trial may run before it hangs.
// A trial passes when it ends with 7 and, once it has ended, every process
// it started ends too (each trial's processes form a group of their own,
// and this host takes in those left without a parent). Four trials run at
// a time. Prints the trials that did not pass, and how many glibc ended,
// and exits 0 when every one passed.
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/ucontext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

constexpr int kStatus = 7;
constexpr int kAtOnce = 4;
// How a trial whose forking thread forks no more ends.
constexpr int kStopped = 8;
constexpr char kStoppedText[] = "a forking thread forks no more\n";

struct Options {
    std::string folder;
    std::string starts = "fork";
    int threads = 1;
    std::string end = "exit";
    std::string before = "none";
    std::string child = "exit";
    std::string prepare = "none";
    std::string ours = "plain";
    std::string atExit = "none";
    std::string aborts = "none";
    std::string load = "after";
    int unload = 0;
    int afterMs = 0;
    int watchS = 0;
    // Far past a trial's own time on a machine loaded many times over, in a
    // sanitised build too (where one takes over a minute at a load of 60 on 8
    // processors): one still running then hangs.
    int limitS = 300;
    std::vector<std::string> libraries;
};

#ifdef KIV_FORK_EXIT_LINKED
constexpr bool kLinked = true;
#else
constexpr bool kLinked = false;
#endif

// Set by the trial's ending thread as it begins to end.
std::atomic<bool> g_ending {false};
// Set by the exit handler that joins the forking threads.
std::atomic<bool> g_stop {false};
// Whether this thread is inside a fork of the host's forking threads.
thread_local volatile bool t_inFork = false;
// The forks each forking thread has made.
std::atomic<unsigned long>* g_forks = nullptr;
// Where the C library's code lies, found before any thread forks.
std::uintptr_t g_libcBegin = 0;
std::uintptr_t g_libcEnd = 0;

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

char g_truth[] = "/bin/true";

void waitFor(pid_t pid)
{
    if (pid > 0)
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
}

pid_t spawnTruth()
{
    char* const args[] = {g_truth, nullptr};
    pid_t pid = -1;
    return ::posix_spawn(&pid, g_truth, nullptr, nullptr, args, environ) == 0 ? pid : -1;
}

// The libraries loaded and not closed, [first, end) of handles: the
// forking threads read them as the main thread loads and closes them.
struct Loaded {
    explicit Loaded(std::size_t libraries) : handles(libraries) {}

    std::vector<std::pair<void*, std::string>> handles;
    std::atomic<std::size_t> first {0};
    std::atomic<std::size_t> end {0};
};

// What a forked child does: it ends with _exit whatever it did before.
[[noreturn]] void inChild(const Options& options, const Loaded& loaded, bool parentEnding)
{
    if (options.child == "fork") {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(0);
        waitFor(pid);
    } else if (options.child == "call" && !parentEnding) {
        for (std::size_t i = loaded.first.load(); i < loaded.end.load(); ++i)
            if (!useLibrary(loaded.handles[i].first, loaded.handles[i].second))
                ::_exit(1);
    }
    ::_exit(0);
}

void forkOverAndOver(const Options& options, const Loaded& loaded, std::atomic<unsigned long>& forks)
{
    while (!g_stop.load()) {
        if (options.starts == "spawn") {
            waitFor(spawnTruth());
            ++forks;
            continue;
        }
        t_inFork = true;
        const pid_t pid = ::fork();
        if (pid == 0)
            inChild(options, loaded, g_ending.load());
        t_inFork = false;
        waitFor(pid);
        ++forks;
    }
}

// Ends the trial once a forking thread has made no fork for the time given
// while the trial was not ending.
void watch(int threads, int seconds)
{
    const auto step = std::chrono::milliseconds(100);
    const int steps = seconds * 1000 / static_cast<int>(step.count());
    std::vector<unsigned long> seen(threads);
    std::vector<int> still(threads, 0);
    for (;;) {
        std::this_thread::sleep_for(step);
        for (int i = 0; i < threads; ++i) {
            const unsigned long now = g_forks[i].load();
            still[i] = now == seen[i] ? still[i] + 1 : 0;
            seen[i] = now;
            if (still[i] >= steps && !g_ending.load() && !g_stop.load()) {
                (void)!::write(STDERR_FILENO, kStoppedText, sizeof kStoppedText - 1);
                ::_exit(kStopped);
            }
        }
    }
}

// Finds the C library's code.
int findLibc(dl_phdr_info* info, std::size_t, void*)
{
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "/libc.so.6") == nullptr)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
            g_libcBegin = info->dlpi_addr + segment.p_vaddr;
            g_libcEnd = g_libcBegin + segment.p_memsz;
        }
    }
    return 1;
}

constexpr char kNullCall[] = "a call to address 0 from glibc's fork\n";

// Marks a call to address 0 that the C library's own code made (the return
// address the call left on the stack lies in it) in a fork of the host's
// forking threads, as glibc's walk of its fork handlers makes; then lets
// the fault end the process. A null call of any other code is not marked.
void onFault(int, siginfo_t*, void* context)
{
#if defined(__x86_64__)
    const greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    if (registers[REG_RIP] != 0 || !t_inFork)
        return;
    const auto returnAddress = *reinterpret_cast<const std::uintptr_t*>(registers[REG_RSP]);
    if (returnAddress >= g_libcBegin && returnAddress < g_libcEnd)
        (void)!::write(STDERR_FILENO, kNullCall, sizeof kNullCall - 1);
#else
    (void)context;
#endif
}

void slowPrepare()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

// Makes the steps of the libraries' fork handler slow, through the hook
// their tests have (libKivOs, loaded with the first library of ours).
bool slowOurs()
{
    void* os = kLinked ? RTLD_DEFAULT : ::dlopen("libKivOs.so", RTLD_NOW | RTLD_NOLOAD);
    if (os == nullptr)
        return false;
    const auto hook = symbol<void (**)()>(os, "_ZN5KIVNS21g_forkLocksBeforeStepE");
    if (hook == nullptr)
        return false;
    *hook = slowPrepare;
    return true;
}

const Options* g_options = nullptr;
// The forking threads an exit handler joins.
std::vector<std::thread>* g_threads = nullptr;

void startForking(const Options& options, const Loaded& loaded)
{
    g_forks = new std::atomic<unsigned long>[options.threads] {};
    g_threads = new std::vector<std::thread>;
    for (int i = 0; i < options.threads; ++i) {
        std::thread thread(forkOverAndOver, std::cref(options), std::cref(loaded), std::ref(g_forks[i]));
        if (options.atExit == "join")
            g_threads->push_back(std::move(thread));
        else
            thread.detach();
    }
    if (options.watchS > 0)
        std::thread(watch, options.threads, options.watchS).detach();
}

void exitHandler()
{
    char* const args[] = {g_truth, nullptr};
    const std::string& what = g_options->atExit;
    if (what == "fork") {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execv(g_truth, args);
            ::_exit(127);
        }
        waitFor(pid);
    } else if (what == "spawn") {
        waitFor(spawnTruth());
    } else if (what == "vfork") {
        const pid_t pid = ::vfork();
        if (pid == 0) {
            ::execv(g_truth, args);
            ::_exit(127);
        }
        waitFor(pid);
    } else if (what == "system") {
        if (std::system(g_truth) != 0)
            ::_exit(3);
    } else if (what == "join") {
        g_stop = true;
        for (std::thread& thread : *g_threads)
            thread.join();
    }
}

[[noreturn]] void endNow()
{
    g_ending = true;
    std::fflush(stdout);
    std::exit(kStatus);
}

// The trial's process: the status it ends with, unless it exits itself.
int trial(const Options& given, int delayUs)
{
    // Kept to the end of the process, which its threads and children use
    // while exit destroys statics: never freed.
    const Options& options = *new Options(given);
    g_options = &options;
    if (options.prepare == "slow")
        ::pthread_atfork(slowPrepare, nullptr, nullptr);
    if (options.aborts != "none") {
        ::dl_iterate_phdr(findLibc, nullptr);
        struct sigaction fault {};
        fault.sa_sigaction = onFault;
        fault.sa_flags = SA_SIGINFO | SA_RESETHAND;
        ::sigaction(SIGSEGV, &fault, nullptr);
    }
    if (options.atExit != "none")
        std::atexit(exitHandler);
    if (options.before == "opencv" && !useOpenCv()) {
        std::printf("OpenCV could not be used\n");
        return 1;
    }
    auto& loaded = *new Loaded(options.libraries.size());
    if (options.load == "during")
        startForking(options, loaded);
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
        loaded.handles[loaded.end.load()] = {handle, name};
        ++loaded.end;
    }
    if (options.ours == "slow" && !slowOurs()) {
        std::printf("the libraries' fork handler could not be slowed\n");
        return 1;
    }
    if (options.load == "after")
        startForking(options, loaded);
    for (int i = 0; i < options.unload; ++i) {
        const std::string& name = loaded.handles[i].second;
        ++loaded.first;
        ::dlclose(loaded.handles[i].first);
        if (::dlopen(pathOf(options.folder, name).c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr) {
            std::printf("%s stayed loaded\n", name.c_str());
            return 1;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(options.afterMs));
    if (options.end == "thread") {
        std::thread([delayUs] {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            endNow();
        }).detach();
        for (;;)
            ::pause();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    if (options.end == "exit")
        endNow();
    g_ending = true;
    std::fflush(stdout);
    return kStatus;
}

enum class GlibcFault { None, Fatal, NullCall };

// What the trial wrote to its standard error (`errors`), passed on.
std::string errorText(std::FILE* errors)
{
    std::string text;
    std::rewind(errors);
    char chunk[4096];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, errors)) > 0;)
        text.append(chunk, got);
    if (!text.empty())
        std::printf("%s", text.c_str());
    return text;
}

// Whether the trial's errors hold glibc's own report of a fault, or the
// mark of a call to address 0.
GlibcFault glibcFault(const std::string& text)
{
    if (text.find("Fatal glibc error") != std::string::npos)
        return GlibcFault::Fatal;
    return text.find(kNullCall) != std::string::npos ? GlibcFault::NullCall : GlibcFault::None;
}

// Waits for the trial `pid` until the limit, then for the rest of its
// group, whose processes this host takes in as their parents end.
bool passed(pid_t pid, int number, const Options& options, std::FILE* errors, int& glibcFaults)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(options.limitS);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    bool fine = true;
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    const std::string text = errorText(errors);
    const GlibcFault byGlibc = glibcFault(text);
    const bool allowed = (options.aborts == "glibc" && byGlibc != GlibcFault::None)
                         || (options.aborts == "nullcall" && byGlibc == GlibcFault::NullCall);
    if (ended == 0) {
        std::printf("trial %d: still running after %d s\n", number, options.limitS);
        fine = false;
    } else if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        std::printf("trial %d: ended by signal %d%s\n", number, signal,
                    byGlibc == GlibcFault::Fatal      ? ", glibc's fatal error"
                    : byGlibc == GlibcFault::NullCall ? ", glibc's call to address 0"
                                                      : "");
        if ((signal == SIGABRT || signal == SIGSEGV) && allowed)
            ++glibcFaults;
        else
            fine = false;
    } else if (WEXITSTATUS(status) == kStopped && text.find(kStoppedText) != std::string::npos) {
        std::printf("trial %d: a forking thread stopped forking\n", number);
        fine = false;
    } else if (WEXITSTATUS(status) != kStatus) {
        std::printf("trial %d: ended with %d\n", number, WEXITSTATUS(status));
        fine = false;
    }
    int left = 0;
    for (;;) {
        const pid_t other = ::waitpid(-pid, nullptr, WNOHANG);
        if (other < 0)
            break;
        if (other == 0) {
            if (std::chrono::steady_clock::now() >= limit) {
                ::kill(-pid, SIGKILL);
                while (::waitpid(-pid, nullptr, 0) > 0)
                    ++left;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (left > 0) {
        std::printf("trial %d: %d of its processes still running after it ended\n", number, left);
        fine = false;
    }
    return fine;
}

bool parse(int argc, char** argv, Options& options, int& trials)
{
    if (argc < 3)
        return false;
    options.folder = argv[1];
    trials = std::atoi(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t is = arg.find('=');
        if (is == std::string::npos) {
            options.libraries.push_back(arg);
            continue;
        }
        const std::string key = arg.substr(0, is), value = arg.substr(is + 1);
        if (key == "starts")
            options.starts = value;
        else if (key == "threads")
            options.threads = std::atoi(value.c_str());
        else if (key == "end")
            options.end = value;
        else if (key == "before")
            options.before = value;
        else if (key == "child")
            options.child = value;
        else if (key == "prepare")
            options.prepare = value;
        else if (key == "ours")
            options.ours = value;
        else if (key == "atexit")
            options.atExit = value;
        else if (key == "aborts")
            options.aborts = value;
        else if (key == "load")
            options.load = value;
        else if (key == "unload")
            options.unload = std::atoi(value.c_str());
        else if (key == "after")
            options.afterMs = std::atoi(value.c_str());
        else if (key == "watch")
            options.watchS = std::atoi(value.c_str());
        else if (key == "limit")
            options.limitS = std::atoi(value.c_str());
        else
            return false;
    }
    return trials > 0 && options.threads >= 0 && (options.load == "after" || options.load == "during")
           && options.unload >= 0 && options.unload <= static_cast<int>(options.libraries.size()) && options.afterMs >= 0
           && options.watchS >= 0 && options.limitS > 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    int trials = 0;
    // A linked host's trial runs afresh as `--trial=<delay> <the host's
    // arguments>`.
    const std::string trialFlag = "--trial=";
    if (kLinked && argc > 1 && std::string(argv[1]).rfind(trialFlag, 0) == 0)
        return parse(argc - 1, argv + 1, options, trials) ? trial(options, std::atoi(argv[1] + trialFlag.size())) : 64;
    if (!parse(argc, argv, options, trials))
        return 64;
    // The processes a trial leaves behind come to this one.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return 65;
    int failed = 0;
    int glibcFaults = 0;
    for (int first = 0; first < trials; first += kAtOnce) {
        struct Running {
            pid_t pid;
            int number;
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> errors;
        };
        std::vector<Running> running;
        for (int number = first; number < trials && number < first + kAtOnce; ++number) {
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> errors(std::tmpfile(), std::fclose);
            if (errors == nullptr) {
                std::printf("trial %d: no file for its errors\n", number);
                ++failed;
                continue;
            }
            std::fflush(stdout);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::setpgid(0, 0);
                ::dup2(::fileno(errors.get()), STDERR_FILENO);
                const int delayUs = number * 20000 / trials;
                if (!kLinked)
                    return trial(options, delayUs);
                std::string flag = trialFlag + std::to_string(delayUs);
                std::vector<char*> args {argv[0], flag.data()};
                args.insert(args.end(), argv + 1, argv + argc);
                args.push_back(nullptr);
                ::execv("/proc/self/exe", args.data());
                ::_exit(66);
            }
            if (pid < 0) {
                std::printf("trial %d: no process\n", number);
                ++failed;
                continue;
            }
            // Also here, so that the group is there before this waits for it.
            ::setpgid(pid, pid);
            running.push_back({pid, number, std::move(errors)});
        }
        for (const Running& one : running)
            failed += passed(one.pid, one.number, options, one.errors.get(), glibcFaults) ? 0 : 1;
    }
    if (glibcFaults > 0)
        std::printf("%d of %d trials ended by glibc's own fault\n", glibcFaults, trials);
    std::printf("%d of %d trials did not pass\n", failed, trials);
    return failed == 0 ? 0 : 1;
}
