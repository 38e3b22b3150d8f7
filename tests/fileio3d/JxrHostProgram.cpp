// A host program of the 3D file library, as a developer might write one,
// built without an rpath. It runs the JPEG XR checks (JxrHostChecks.cpp)
// in the set-up its arguments name:
//   jxr_host_linked <work folder> <chdir> <sigchld> <kernel>
//   jxr_host_dlopen <work folder> <chdir> <sigchld> <kernel> <library> <checks>
// The linked program finds the library through LD_LIBRARY_PATH; the other
// loads <library> (a path like "./libKiv3DFileOperation.so") with dlopen,
// then the checks from <checks>. <chdir> is a folder to move to after the
// library is loaded and before the first load ("-": stay); <sigchld> is
// "default", "ignore" (SIG_IGN), "nowait" (SA_NOCLDWAIT) or "reap" (a
// handler that reaps every child). <kernel> names the seccomp filter the
// host installs first (KernelFilter.h): "full" installs none. Exits 0 when
// every check holds, and the host's SIGCHLD set-up is as it set it.
#include "KernelFilter.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#ifndef KIV_HOST_DLOPEN
extern "C" int kivJxrHostChecks(const char* workDir, const char* kernelLacks);
#endif

namespace {

// Children the handler reaped: their numbers and exit codes.
constexpr int kMostReaped = 4096;
pid_t g_reapedPid[kMostReaped];
int g_reapedCode[kMostReaped];
std::atomic<int> g_reaped {0};

void reapEveryChild(int)
{
    const int saved = errno;
    int status = 0;
    pid_t pid = 0;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        const int i = g_reaped.fetch_add(1);
        if (i < kMostReaped) {
            g_reapedPid[i] = pid;
            g_reapedCode[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    errno = saved;
}

bool setSigchld(const std::string& how, struct sigaction& set)
{
    std::memset(&set, 0, sizeof set);
    sigemptyset(&set.sa_mask);
    if (how == "ignore")
        set.sa_handler = SIG_IGN;
    else if (how == "nowait")
        set.sa_flags = SA_NOCLDWAIT;
    else if (how == "reap") {
        set.sa_handler = reapEveryChild;
        set.sa_flags = SA_RESTART;
    } else if (how != "default")
        return false;
    return how == "default" || ::sigaction(SIGCHLD, &set, nullptr) == 0;
}

// Whether SIGCHLD is still handled as this program set it.
bool sigchldAsSet(const std::string& how, const struct sigaction& set)
{
    struct sigaction now;
    if (::sigaction(SIGCHLD, nullptr, &now) != 0)
        return false;
    if (how == "default")
        return now.sa_handler == SIG_DFL && (now.sa_flags & SA_NOCLDWAIT) == 0;
    return now.sa_handler == set.sa_handler && (now.sa_flags & SA_NOCLDWAIT) == (set.sa_flags & SA_NOCLDWAIT);
}

// A child of the host's own, reaped by the host's handler with its code.
bool handlerReapsItsOwnChild()
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        ::_exit(7);
    for (;;) {
        const int n = std::min(g_reaped.load(), kMostReaped);
        for (int i = 0; i < n; ++i) {
            if (g_reapedPid[i] == pid)
                return g_reapedCode[i] == 7;
        }
        std::this_thread::yield();
    }
}

} // namespace

int main(int argc, char** argv)
{
#ifdef KIV_HOST_DLOPEN
    constexpr int kArguments = 7;
#else
    constexpr int kArguments = 5;
#endif
    if (argc != kArguments) {
        std::fprintf(stderr, "usage: %s <work folder> <chdir> <sigchld> <kernel>%s\n", argv[0],
                     kArguments == 7 ? " <library> <checks>" : "");
        return 2;
    }
    const kivtest::KernelFilter filter(argv[4]);
    if (!filter.install()) {
        std::printf("FAILED: kernel set-up %s: %s\n", argv[4], std::strerror(errno));
        return 1;
    }
    const std::string how = argv[3];
    struct sigaction set;
    if (!setSigchld(how, set)) {
        std::printf("FAILED: SIGCHLD set-up %s\n", how.c_str());
        return 1;
    }
#ifdef KIV_HOST_DLOPEN
    if (::dlopen(argv[5], RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        std::printf("FAILED: dlopen %s: %s\n", argv[5], ::dlerror());
        return 1;
    }
    void* checks = ::dlopen(argv[6], RTLD_NOW);
    auto* kivJxrHostChecks = checks != nullptr
        ? reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(checks, "kivJxrHostChecks"))
        : nullptr;
    if (kivJxrHostChecks == nullptr) {
        std::printf("FAILED: the checks in %s: %s\n", argv[6], ::dlerror());
        return 1;
    }
#endif
    if (std::strcmp(argv[2], "-") != 0 && ::chdir(argv[2]) != 0) {
        std::printf("FAILED: chdir %s\n", argv[2]);
        return 1;
    }
    int failures = kivJxrHostChecks(argv[1], filter.lacks().c_str());
    if (!sigchldAsSet(how, set)) {
        std::printf("FAILED: the SIGCHLD set-up changed\n");
        ++failures;
    }
    if (how == "reap" && !handlerReapsItsOwnChild()) {
        std::printf("FAILED: the handler did not reap the host's own child\n");
        ++failures;
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
