// Preloaded into a host (LD_PRELOAD) to log every registration of fork
// handlers with the C library: one line each to the file that
// KIV_FORK_REGISTRATION_LOG names,
//   <process> <when> <library registering> <library of the prepare step>
// where <process> is the pid and a number drawn once in that process (the
// hosts fork by the thousand, so a pid comes round again within a run),
// <when> is "load" before the host began to end and "exit" after
// (exit called, or main returned), and a library is "none" for a null
// handle or step. Registrations made as libraries load, and none after
// the exit began, is what the fork-exit table checks with it. It keeps a
// copy of the registrations as well, in their order, for a host to replay
// the C library's walks over (kivForkRegistrations).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> g_exiting {false};

using Register = int (*)(void (*)(), void (*)(), void (*)(), void*);
using Exit = void (*)(int);
using Main = int (*)(int, char**, char**);
using StartMain = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);

Main g_main = nullptr;

struct Copied {
    void (*prepare)();
    void (*parent)();
    void (*child)();
    void* library;
};

constexpr int kCopies = 256;
Copied g_copies[kCopies];
std::atomic<int> g_copied {0};

const char* libraryOf(const void* address)
{
    Dl_info info {};
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return "none";
    const char* slash = std::strrchr(info.dli_fname, '/');
    return slash != nullptr ? slash + 1 : info.dli_fname;
}

// Opened on the first registration, which may come before this library's
// own constructors have run.
int logFile()
{
    static const int log = [] {
        const char* path = std::getenv("KIV_FORK_REGISTRATION_LOG");
        return path != nullptr ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }();
    return log;
}

// The process's pid in the high half and its drawn number in the low one,
// drawn again when the pid is not this process's (a fork's child).
std::atomic<unsigned long long> g_process {0};

unsigned long long processName()
{
    const auto pid = static_cast<unsigned long long>(::getpid());
    unsigned long long seen = g_process.load();
    while ((seen >> 32) != pid) {
        unsigned int drawn = 0;
        if (::getrandom(&drawn, sizeof drawn, 0) != sizeof drawn)
            drawn = 0;
        if (g_process.compare_exchange_weak(seen, pid << 32 | drawn))
            return pid << 32 | drawn;
    }
    return seen;
}

int wrappedMain(int argc, char** argv, char** env)
{
    const int status = g_main(argc, argv, env);
    g_exiting = true;
    return status;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int __register_atfork(void (*prepare)(), void (*parent)(), void (*child)(), void* library)
{
    static const auto next = reinterpret_cast<Register>(::dlsym(RTLD_NEXT, "__register_atfork"));
    if (const int at = g_copied.fetch_add(1); at < kCopies)
        g_copies[at] = Copied {prepare, parent, child, library};
    if (logFile() >= 0) {
        char line[512];
        const unsigned long long process = processName();
        const int length = std::snprintf(line, sizeof line, "%llu.%llu %s %s %s\n", process >> 32, process & 0xffffffffULL,
                                         g_exiting ? "exit" : "load",
                                         library != nullptr ? libraryOf(library) : "none",
                                         libraryOf(reinterpret_cast<const void*>(prepare)));
        if (length > 0)
            (void)!::write(logFile(), line, std::strlen(line));
    }
    return next(prepare, parent, child, library);
}

// The registrations so far, in their order: `count` of them, each the
// prepare, parent and child steps and the library registering.
extern "C" __attribute__((visibility("default"))) const void* kivForkRegistrations(int* count)
{
    *count = std::min(g_copied.load(), kCopies);
    return g_copies;
}

extern "C" __attribute__((visibility("default"))) void exit(int status) noexcept
{
    static const auto next = reinterpret_cast<Exit>(::dlsym(RTLD_NEXT, "exit"));
    g_exiting = true;
    next(status);
    std::abort();
}

extern "C" __attribute__((visibility("default"))) int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtldFini)(),
                                 void* stackEnd)
{
    const auto next = reinterpret_cast<StartMain>(::dlsym(RTLD_NEXT, "__libc_start_main"));
    g_main = main;
    return next(wrappedMain, argc, argv, init, fini, rtldFini, stackEnd);
}
