// A host program that forks while one of its threads is inside a call of
// the libraries, as a server that starts helpers with fork might:
//   fork_host <call> <when> <folder> <trials>
// <call>: "png" (a range PNG load), "pcd" (a range PCD load), "jxr" (a
// JPEG XR point file load), "tiff" (a point TIFF load), "save" (a range
// image saved as TIFF), "log" (a log line alone), "image" (a KivImage
// made), "add" (two images added at an angle), "resample" (an image
// resampled by every method), "device" (DeviceLogic started and ended over
// and over). <when>: "first" (the process's first library call, the fork 0
// to 400 us into it, up to 3 ms into a PCD load or an image call), "later"
// (the same into the second call of its kind), "decoder" (a JPEG XR load,
// the fork while its decoder runs), "loopfree" (the parent's thread writes
// a log line alone, the child makes the call), "loop" (the parent forks
// over and over while its thread makes the call over and over; every fork
// must return), "threads" (a thread of the parent starts short threads over
// and over, each making the call on small images, while this one forks a
// few times; the child makes the call on its own thread). The files to
// load lie in <folder>. A first call must build none of OpenCV's lazily
// made statics (see __cxa_guard_acquire below) and register no exit
// handler (__cxa_atexit): a child forked meanwhile would wait for that
// for ever, in its call or in its exit. A child's call must take no lock
// of OpenCV's (pthread_mutex_lock below), which a thread of the parent may
// have held at the fork.
// Each trial runs in a process of its own, forked from this one before it
// has made any library call, so that it starts as a fresh host does
// without loading the libraries again; its number picks the moment of its
// fork. Its child makes the same call. A trial prints both statuses and
// fails when they differ or are not 0, or when the child still runs 10 s
// after the fork (30 s in a sanitised build; it is then killed). Every
// child must run its loops on its own thread. A child stuck in
// AddressSanitizer's runtime (see sanitizerLock) says nothing of the
// libraries: in a trial of many forks another fork takes its place, and a
// trial left without its forks whole gives way to another trial, up to
// three times as many in all. Exits 0 when every trial passed and at least
// half of the trials asked for ran whole.
#include "DeviceLogic.h"
#include "Kiv3DFileOperation.h"
#include "KivFastLoggerPrivate.h"
#include "KivImageOperation.h"
#include "KivParallelState.h"
#include "KivResample.h"

#include <opencv2/core.hpp>

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace KIVNS;

namespace {

// How many statics of OpenCV were built while counting, and the function
// of the first.
std::atomic<bool> g_countGuards {false};
std::atomic<int> g_openCvGuards {0};
std::atomic<const char*> g_openCvGuardIn {nullptr};

} // namespace

// Every static local made on first use passes here (the libraries reach it
// through this program's own definition); one made by OpenCV while
// counting is noted.
extern "C" __attribute__((visibility("default"))) int __cxa_guard_acquire(std::int64_t* guard)
{
    using Acquire = int (*)(std::int64_t*);
    // Not a static local: making it would come here again.
    static std::atomic<Acquire> real {nullptr};
    if (real.load() == nullptr)
        real.store(reinterpret_cast<Acquire>(::dlsym(RTLD_NEXT, "__cxa_guard_acquire")));
    if (g_countGuards.load()) {
        Dl_info info {};
        if (::dladdr(__builtin_return_address(0), &info) != 0 && info.dli_fname != nullptr
            && std::strstr(info.dli_fname, "libopencv_") != nullptr) {
            ++g_openCvGuards;
            const char* none = nullptr;
            g_openCvGuardIn.compare_exchange_strong(none, info.dli_sname != nullptr ? info.dli_sname : info.dli_fname);
        }
    }
    return real.load()(guard);
}

namespace {

// Exit handlers registered by the libraries while counting, and the
// function of the first.
std::atomic<int> g_exitHandlers {0};
std::atomic<const char*> g_exitHandlerIn {nullptr};

// Whether an address lies in one of the project's libraries.
bool inLibraries(void* address, const char** function)
{
    Dl_info info {};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return false;
    const char* name = std::strrchr(info.dli_fname, '/');
    name = name != nullptr ? name + 1 : info.dli_fname;
    *function = info.dli_sname != nullptr ? info.dli_sname : name;
    return std::strncmp(name, "libKiv", 6) == 0 || std::strncmp(name, "libDeviceLogic", 14) == 0;
}

// OpenCV's code in this process, as mapped when the trial starts.
struct Span {
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
};
Span g_openCv[16];
int g_openCvSpans = 0;

void findOpenCv()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line) && g_openCvSpans < 16) {
        unsigned long long from = 0, to = 0;
        char perms[8] = {};
        if (line.find("/libopencv_") != std::string::npos
            && std::sscanf(line.c_str(), "%llx-%llx %7s", &from, &to, perms) == 3 && perms[2] == 'x')
            g_openCv[g_openCvSpans++] = Span {from, to};
    }
}

// Locks OpenCV took in a child while counting, and where the first was
// taken.
std::atomic<bool> g_countOpenCvLocks {false};
std::atomic<int> g_openCvLocks {0};
std::atomic<std::uintptr_t> g_openCvLockAt {0};

} // namespace

extern "C" __attribute__((visibility("default"))) int __cxa_atexit(void (*function)(void*), void* argument, void* dso)
{
    using Register = int (*)(void (*)(void*), void*, void*);
    static std::atomic<Register> real {nullptr};
    if (real.load() == nullptr)
        real.store(reinterpret_cast<Register>(::dlsym(RTLD_NEXT, "__cxa_atexit")));
    const char* in = nullptr;
    if (g_countGuards.load() && inLibraries(__builtin_return_address(0), &in)) {
        ++g_exitHandlers;
        const char* none = nullptr;
        g_exitHandlerIn.compare_exchange_strong(none, in);
    }
    return real.load()(function, argument, dso);
}

// OpenCV reaches the C library's locks through here; in a child, while
// counting, one taken from OpenCV's code is noted.
extern "C" __attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static std::atomic<Lock> real {nullptr};
    if (real.load() == nullptr)
        real.store(reinterpret_cast<Lock>(::dlsym(RTLD_NEXT, "pthread_mutex_lock")));
    if (g_countOpenCvLocks.load(std::memory_order_relaxed)) {
        const auto from = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
        for (int i = 0; i < g_openCvSpans; ++i) {
            if (from >= g_openCv[i].from && from < g_openCv[i].to) {
                ++g_openCvLocks;
                std::uintptr_t none = 0;
                g_openCvLockAt.compare_exchange_strong(none, from);
            }
        }
    }
    return real.load()(mutex);
}

namespace {

using Clock = std::chrono::steady_clock;

// A child still running this long after the fork is hung; a sanitised
// build, several times slower, on a loaded machine may take longer.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kChildAllowed = std::chrono::seconds(30);
#else
constexpr auto kChildAllowed = std::chrono::seconds(10);
#endif
// A trial's exit code when its child waited in the sanitizer's runtime.
constexpr int kSanitizerStuck = 3;
constexpr auto kLineAllowed = std::chrono::seconds(5);

std::string g_folder;
// The trial's number, in the names of its files and lines.
int g_trial = 0;

// The log file as the logger names it from the environment; read without
// asking the logger, whose first call may be the one under test.
std::string logFile()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache != '\0')
        return std::string(cache) + "/kiv/kiv.log";
    return std::string(std::getenv("HOME")) + "/.cache/kiv/kiv.log";
}

int timesLogged(const std::string& text)
{
    std::ifstream in(logFile());
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        n += line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
    return n;
}

// A log line of this process, 0 once its writer has put it in the file
// (no Flush: the writer of the process writes it), 1 when it has not
// within kLineAllowed.
long logLine(const std::string& text)
{
    KivFastLoggerPrivate::LogText(KivFastLoggerPrivate::TextInfo, "ForkHost", text);
    const Clock::time_point until = Clock::now() + kLineAllowed;
    while (Clock::now() < until) {
        if (timesLogged(text) > 0)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 1;
}

// 200 x 100 range image on a grid, as the range files hold it.
KivRangeImage rangeImage()
{
    KivRangeImage img;
    img.Mat() = cv::Mat(100, 200, CV_16U);
    for (int r = 0; r < img.Mat().rows; ++r)
        for (int c = 0; c < img.Mat().cols; ++c)
            img.Mat().at<unsigned short>(r, c) = static_cast<unsigned short>(100 + r + 2 * c);
    img.SetInfo(0.5, 0.0, 0.5, 0.0, 0.25, 0.0);
    return img;
}

long load(const char* name)
{
    KivRangeImage image;
    KivVar path((g_folder + "/" + name).c_str());
    return Kiv3DFileOperation().Load(&image, path, false);
}

// 640 x 480 pixels (or as given) of the given depth with a gradient.
KivImage gradient(int depth, int rows = 480, int cols = 640)
{
    KivImage img;
    cv::Mat mat(rows, cols, depth);
    for (int r = 0; r < mat.rows; ++r)
        mat.row(r).setTo(cv::Scalar(r % 200));
    img.SetMat(mat);
    return img;
}

long addAtAnAngle()
{
    KivImage a = gradient(CV_8U), b = gradient(CV_8U), out;
    KivPoint at(12.0, 7.0);
    return KivImageOperation().Add(a, b, &out, at, 30.0, 1.0f, 0.0f);
}

// The call of the given kind on small images, as a short thread makes it.
long smallCall(const std::string& kind)
{
    KivImage a = gradient(CV_8U, 48, 64), b = gradient(CV_8U, 48, 64), out;
    KivPoint at(3.0, 2.0);
    if (kind == "add")
        return KivImageOperation().Add(a, b, &out, at, 30.0, 1.0f, 0.0f);
    return KivResample().Resample(a, &out, 40, 30, 1);
}

long resampleEveryWay()
{
    long status = 0;
    for (int method = 0; method <= 5 && status == 0; ++method) {
        KivImage src = gradient(method % 2 ? CV_8U : CV_16U), dst;
        status = KivResample().Resample(src, &dst, method < 3 ? 320 : 900, method < 3 ? 200 : 700, method);
    }
    return status;
}

// The call of the given kind; `who` tells the parent's files and lines
// from the child's.
long call(const std::string& kind, const std::string& who, KivRangeImage& image)
{
    if (kind == "png")
        return load("range.png");
    if (kind == "pcd")
        return load("range.pcd");
    if (kind == "image")
        return KivImage(640, 480, KIV_IMAGE_16U, 1).Mat().empty() ? 1 : 0;
    if (kind == "add")
        return addAtAnAngle();
    if (kind == "resample")
        return resampleEveryWay();
    if (kind == "jxr")
        return load("points.jxr");
    if (kind == "tiff")
        return load("points.tif");
    if (kind == "save") {
        KivVar path((g_folder + "/saved-" + who + "-" + std::to_string(::getpid()) + ".tif").c_str());
        return Kiv3DFileOperation().Save(image, path, false, 0);
    }
    return logLine("line " + std::to_string(g_trial) + " of the " + who);
}

// Whether a child of this process runs, as /proc lists processes.
bool hasChild()
{
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr)
        return false;
    const std::string parent = std::to_string(::getpid());
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        if (found || e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(in, line) || line.rfind(')') == std::string::npos)
            continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        std::string ppid;
        rest >> state >> ppid;
        found = ppid == parent;
    }
    ::closedir(dir);
    return found;
}

// What sanitizerLock says of a process running outside any call of the
// kernel.
constexpr unsigned long long kRunning = ~0ull;
// A spin lock of the runtime, whose address the kernel does not see.
constexpr unsigned long long kSpinLock = 1;

// The futex a process waits on inside AddressSanitizer's runtime,
// kSpinLock when it spins or yields there, kRunning when it runs outside
// any call of the kernel, or 0. GCC 12's runtime does not hold its
// allocator's locks across a fork (later ones do), so a child forked while
// another thread allocated may wait for ever in the runtime itself: the
// kernel names the call the process is in, or for a stopped process the
// instruction it stopped at, and the address it was made from, and the
// runtime's file holds that address.
unsigned long long sanitizerLock(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream call(proc + "/syscall");
    std::string number, word;
    unsigned long long futex = kSpinLock, pc = 0;
    if (!(call >> number))
        return 0;
    if (number == "running")
        return kRunning;
    if (number == "-1") {
        // Stopped outside a call: the last word is where.
    } else if (number == std::to_string(SYS_futex)) {
        if (!(call >> std::hex >> futex))
            return 0;
    } else if (number != std::to_string(SYS_sched_yield)) {
        return 0;
    }
    while (call >> word)
        pc = std::stoull(word, nullptr, 16);
    std::ifstream maps(proc + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &from, &to) == 2 && pc >= from && pc < to)
            return line.find("/libasan.so") != std::string::npos ? futex : 0;
    }
    return 0;
}

// The child's wait status, or -1 when it did not end within its time (it
// is then killed), -3 when it waited on the sanitizer's runtime (seen on
// the same lock for two seconds).
int waitForChild(pid_t pid, Clock::time_point forkedAt)
{
    int status = 0;
    pid_t ended = 0;
    unsigned long long stuckOn = 0;
    Clock::time_point stuckSince, lastLook = forkedAt;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < forkedAt + kChildAllowed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        unsigned long long lock = sanitizerLock(pid);
        if (lock == kRunning) {
            // Spinning shows no call: stopped for a moment, now and then,
            // the process tells where it runs.
            if (Clock::now() - lastLook < std::chrono::milliseconds(100))
                continue;
            lastLook = Clock::now();
            if (::kill(pid, SIGSTOP) != 0 || ::waitpid(pid, &status, WUNTRACED) != pid)
                continue;
            if (!WIFSTOPPED(status))
                return status;
            lock = sanitizerLock(pid);
            ::kill(pid, SIGCONT);
            if (lock == kRunning)
                continue;
        }
        if (lock == 0 || lock != stuckOn) {
            stuckOn = lock;
            stuckSince = Clock::now();
        } else if (Clock::now() - stuckSince > std::chrono::seconds(2)) {
            break;
        }
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return stuckOn != 0 ? -3 : -1;
    }
    return status;
}

// The child's status, or -1 when it did not end within its time (then it
// is killed), -2 when it ended without giving one, -3 when it waited on
// the sanitizer's runtime (seen on the same lock for two seconds). Also
// whether the child's loops ran on its own thread only, and whether they
// used oneTBB.
struct ChildSaid {
    long status = 0;
    long serialOnly = 0;
    long openCvLocks = 0;
    long openCvLockAt = 0;
};

long childStatus(pid_t pid, int statusIn, Clock::time_point forkedAt, ChildSaid& said)
{
    const int status = waitForChild(pid, forkedAt);
    if (status == -1 || status == -3)
        return status;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || ::read(statusIn, &said, sizeof said) != sizeof said)
        return -2;
    return said.status;
}

// In a forked child: makes the call, counting the locks OpenCV takes, and
// tells the parent what came of it; then ends. The logger's exit handler
// runs in a child too; the other calls leave out the exit handlers of
// everything this program links, which take long in a sanitised build.
[[noreturn]] void callInChild(const std::string& kind, KivRangeImage& image, int statusOut)
{
    g_countOpenCvLocks = true;
    ChildSaid said;
    said.status = call(kind, "child", image);
    g_countOpenCvLocks = false;
    said.serialOnly = KivParallelState::serialOnly();
    said.openCvLocks = g_openCvLocks.load();
    said.openCvLockAt = static_cast<long>(g_openCvLockAt.load());
    const bool told = ::write(statusOut, &said, sizeof said) == sizeof said;
    if (kind == "log")
        std::exit(told ? 0 : 1);
    ::_exit(told ? 0 : 1);
}

// What a child's call must have been: run on its own thread, without a
// lock of OpenCV's. Prints why not and returns false.
bool childCalledAlone(int seed, const ChildSaid& said)
{
    if (said.serialOnly == 0) {
        std::printf("trial %d: the child's loops could use oneTBB\n", seed);
        return false;
    }
    if (said.openCvLocks != 0) {
        Dl_info info {};
        const bool named = ::dladdr(reinterpret_cast<void*>(said.openCvLockAt), &info) != 0 && info.dli_fname;
        std::printf("trial %d: the child's call took %ld locks of OpenCV, the first from %s+%#lx\n", seed,
                    said.openCvLocks, named ? info.dli_fname : "?",
                    named ? said.openCvLockAt - reinterpret_cast<long>(info.dli_fbase) : said.openCvLockAt);
        return false;
    }
    return true;
}

// The child of a parent that starts and ends DeviceLogic over and over:
// it starts a library of its own.
int deviceChild()
{
    if (DeviceLogic::Init() != DeviceLogic::DL_OK)
        return 1;
    if (DeviceLogic::RefreshCameraList(7) != DeviceLogic::DL_OK)
        return 2;
    return DeviceLogic::UnInit() == DeviceLogic::DL_OK ? 0 : 3;
}

// A fork whose child waited on the sanitizer's runtime tells nothing of
// the libraries: another fork takes its place, up to this many forks for
// each one a trial needs whole.
constexpr int kForksPerWhole = 3;

// A trial's failure for the child of its fork `fork` that still ran after
// its time (-1); 0 otherwise.
int lateChild(int seed, int fork, long status)
{
    if (status != -1)
        return 0;
    std::printf("trial %d: the child of fork %d still ran %lld s after it\n", seed, fork,
                static_cast<long long>(kChildAllowed.count()));
    return 2;
}

// A thread starts and ends DeviceLogic over and over while this one forks:
// each fork must return (a trial whose fork does not is killed for its
// time). Of the twelve children that must run whole, every fourth starts
// a library of its own within its time, the others end at once.
int deviceLoopTrial(int seed)
{
    constexpr int kForks = 12;
    std::atomic<bool> stop {false};
    std::thread cycling([&] {
        while (!stop) {
            DeviceLogic::Init();
            DeviceLogic::UnInit();
            // Room for the fork between a start and the next one.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::mt19937 random(static_cast<unsigned>(seed));
    int failed = 0, whole = 0;
    for (int i = 0; whole < kForks && i < kForksPerWhole * kForks && failed == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
        const Clock::time_point forkedAt = Clock::now();
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(whole % 4 == 3 ? deviceChild() : 0);
        if (pid < 0) {
            failed = 1;
            break;
        }
        const int status = waitForChild(pid, forkedAt);
        if (status == -3)
            continue;
        ++whole;
        failed = lateChild(seed, i, status);
        if (failed == 0 && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
            std::printf("trial %d: the child of fork %d ended with wait status %d\n", seed, i, status);
            failed = 1;
        }
    }
    stop = true;
    cycling.join();
    return failed == 0 && whole < kForks ? kSanitizerStuck : failed;
}

int forkBesideThreads(const std::string& kind, int seed);

// A thread starts short threads over and over, each making one call on
// small images (so that OpenCV makes and frees its data for each), while
// another, new and without data of OpenCV's, forks now and then; each
// child makes the call on that thread, its own.
int threadsTrial(const std::string& kind, int seed)
{
    std::atomic<bool> stop {false};
    std::thread starting([&] {
        while (!stop)
            std::thread([&] { smallCall(kind); }).join();
    });
    int failed = 0;
    std::thread([&] { failed = forkBesideThreads(kind, seed); }).join();
    stop = true;
    starting.join();
    return failed;
}

// Forks now and then while the short threads come and go, until six
// children ran whole; 0 when every one called alone and gave 0.
int forkBesideThreads(const std::string& kind, int seed)
{
    constexpr int kForks = 6;
    std::mt19937 random(static_cast<unsigned>(seed));
    KivRangeImage image = rangeImage();
    int failed = 0, whole = 0;
    for (int i = 0; whole < kForks && i < kForksPerWhole * kForks && failed == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        int statusPipe[2];
        if (::pipe(statusPipe) != 0) {
            failed = 1;
            break;
        }
        const Clock::time_point forkedAt = Clock::now();
        const pid_t pid = ::fork();
        if (pid == 0)
            callInChild(kind, image, statusPipe[1]);
        ::close(statusPipe[1]);
        ChildSaid said;
        const long childGave = pid < 0 ? -2 : childStatus(pid, statusPipe[0], forkedAt, said);
        ::close(statusPipe[0]);
        if (childGave == -3)
            continue;
        ++whole;
        failed = lateChild(seed, i, childGave);
        if (failed == 0 && childGave != 0) {
            std::printf("trial %d: the child of fork %d gave %ld\n", seed, i, childGave);
            failed = 1;
        } else if (failed == 0 && !childCalledAlone(seed, said)) {
            failed = 1;
        }
    }
    return failed == 0 && whole < kForks ? kSanitizerStuck : failed;
}

// One trial: exit code 0 when the child called as the parent did, 1 when
// not, 2 when the child still ran after its time.
int trial(const std::string& kind, const std::string& when, int seed)
{
    if (when == "loop")
        return deviceLoopTrial(seed);
    if (when == "threads")
        return threadsTrial(kind, seed);
    g_trial = seed;
    std::mt19937 random(static_cast<unsigned>(seed));
    // The calls that only OpenCV's first use made slow get the fork later too.
    const bool longCall = kind == "image" || kind == "add" || kind == "resample" || kind == "pcd";
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, longCall ? 3000 : 400)(random));
    KivRangeImage image = rangeImage();
    if (when == "later")
        call(kind, "warm-up", image);
    int statusPipe[2];
    if (::pipe(statusPipe) != 0)
        return 1;

    const std::string parentKind = when == "loopfree" ? "log" : kind;
    std::atomic<bool> started {false};
    std::atomic<bool> forked {false};
    long parentStatus = 0;
    g_countGuards = when == "first";
    std::thread caller([&] {
        do {
            started = true;
            parentStatus = call(parentKind, "parent", image);
        } while (when == "decoder" && !forked);
    });
    while (!started) {
    }
    if (when == "decoder") {
        while (!hasChild()) {
        }
    } else {
        const Clock::time_point at = Clock::now() + delay;
        while (Clock::now() < at) {
        }
    }
    const Clock::time_point forkedAt = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
        callInChild(kind, image, statusPipe[1]);
    forked = true;
    caller.join();
    g_countGuards = false;
    if (pid < 0) {
        std::printf("trial %d: fork failed\n", seed);
        return 1;
    }
    ChildSaid said;
    const long childGave = childStatus(pid, statusPipe[0], forkedAt, said);
    if (childGave == -1) {
        std::printf("trial %d: the child still ran %lld s after the fork (parent %ld)\n", seed,
                    static_cast<long long>(kChildAllowed.count()), parentStatus);
        return 2;
    }
    if (childGave == -3) {
        std::printf("trial %d: the child waited on the sanitizer's allocator, which a fork leaves locked\n", seed);
        return kSanitizerStuck;
    }
    if (g_openCvGuards.load() != 0) {
        std::printf("trial %d: the call built %d statics of OpenCV, the first in %s\n", seed, g_openCvGuards.load(),
                    g_openCvGuardIn.load());
        return 1;
    }
    if (g_exitHandlers.load() != 0) {
        std::printf("trial %d: the call registered %d exit handlers, the first in %s\n", seed, g_exitHandlers.load(),
                    g_exitHandlerIn.load());
        return 1;
    }
    if (!childCalledAlone(seed, said))
        return 1;
    // The parent's line goes out once, by the parent: the child does not
    // write its parent's lines again.
    const int parentLines = parentKind == "log" ? timesLogged("line " + std::to_string(seed) + " of the parent") : 1;
    if (parentStatus != 0 || childGave != parentStatus || parentLines != 1) {
        std::printf("trial %d: parent %ld, child %ld, the parent's line logged %d times\n", seed, parentStatus,
                    childGave, parentLines);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return 64;
    const std::string kind = argv[1];
    const std::string when = argv[2];
    g_folder = argv[3];
    const int trials = std::atoi(argv[4]);
    if (kind == "device")
        ::setenv("KIV_DEVICELOGIC_SETTINGS", (g_folder + "/DeviceLogic.ini").c_str(), 1);
    findOpenCv();
    // A few trials at a time, each given far more than a trial takes: a
    // sanitised trial of many forks took 45 s at a load of 36 on 8
    // processors.
    constexpr int kAtOnce = 4;
    constexpr auto kTrialAllowed = std::chrono::seconds(240);
    int next = 0, failed = 0, sanitizerStuck = 0;
    std::vector<std::pair<pid_t, Clock::time_point>> running;
    // A busy machine leaves more children stuck in the sanitizer's runtime.
    const int mostTrials = 3 * trials;
    const auto wanted = [&] { return next - sanitizerStuck < trials && next < mostTrials; };
    while (wanted() || !running.empty()) {
        if (wanted() && static_cast<int>(running.size()) < kAtOnce) {
            const int seed = ++next;
            std::fflush(stdout);
            const pid_t pid = ::fork();
            if (pid == 0) {
                // A group of its own, so that a trial killed for its time
                // takes its child with it.
                ::setpgid(0, 0);
                const int code = trial(kind, when, seed);
                // Without the exit handlers of the libraries this program
                // links, which take long; a child runs them.
                std::fflush(stdout);
                ::_exit(code);
            }
            if (pid < 0)
                return 1;
            running.emplace_back(pid, Clock::now());
            continue;
        }
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            pid_t ended = ::waitpid(it->first, &status, WNOHANG);
            if (ended == 0 && Clock::now() - it->second > kTrialAllowed) {
                std::printf("a trial still ran after %lld s\n", static_cast<long long>(kTrialAllowed.count()));
                ::kill(-it->first, SIGKILL);
                ::kill(it->first, SIGKILL);
                ended = ::waitpid(it->first, &status, 0);
            }
            if (ended == it->first) {
                const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                sanitizerStuck += code == kSanitizerStuck;
                failed += code != 0 && code != kSanitizerStuck;
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("%d of %d trials failed; in %d the child waited on the sanitizer's allocator\n", failed, next,
                sanitizerStuck);
    // Enough trials must have run whole for the row to say anything.
    return failed == 0 && next - sanitizerStuck >= (trials + 1) / 2 ? 0 : 1;
}
