// A host that replays the C library's walks over its fork handlers with the
// substitutions glibc 2.36 can make, and checks that the libraries' steps
// bear each:
//   fork_order_host <folder> <beneath>
// Run with the registration log preloaded (ForkRegistrationLog.cpp), whose
// copy of the registrations it replays. <beneath> is "stepping" to load a
// library with a fork handler of all three steps just before ours, or
// "none". It then loads a plugin calling every library of ours
// (ForkOrderCalls.cpp), which brings them.
//
// glibc lets go of its list's lock while a step runs and reads the step of
// the place it stands on after that: a handler dropped beneath in that
// instant moves the entry above into the place, whose step runs instead.
// Before the fork (from the last place to the first) the place's own step
// is then skipped and the one above runs twice; after it (from the first to
// the last) the same. Each case, in a process of its own forked from this
// one, is one such substitution at one place, from the one beneath ours to
// our last, in one of the three walks of a fork replayed by hand (_Fork
// between, so that the C library runs no handler itself), or two threads'
// forks under way at once; then forks from this thread and from another
// must return, their children and the parent calling every library. A case
// that hangs is ended after a minute. Prints each case; exits 0 when all
// pass.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Step = void (*)();

// As the preloaded log keeps them.
struct Registration {
    Step prepare;
    Step parent;
    Step child;
    void* library;
};

enum class Walk { kBefore, kParent, kChild };

const char* nameOf(Walk walk)
{
    return walk == Walk::kBefore ? "before" : walk == Walk::kParent ? "parent" : "child";
}

Step stepOf(const Registration& entry, Walk walk)
{
    return walk == Walk::kBefore ? entry.prepare : walk == Walk::kParent ? entry.parent : entry.child;
}

// One substitution: in `walk`, the step of the entry above `place` runs at
// that place. No substitution where `place` is -1.
struct Substitution {
    Walk walk;
    int place;
};

std::vector<Registration> g_list;
int (*g_calls)() = nullptr;

// glibc's walk over the list. Before the fork it calls a place only when
// the place's own step, read under its lock, is not null; the step it then
// calls is read after letting go. A null step moved in would be glibc's own
// call to address 0: said, and not made.
bool replay(Walk walk, Substitution at)
{
    const int count = static_cast<int>(g_list.size());
    bool calledNull = false;
    const auto run = [&](int place) {
        const Step own = stepOf(g_list[place], walk);
        if (walk == Walk::kBefore && own == nullptr)
            return;
        Step step = own;
        if (at.walk == walk && at.place == place && place + 1 < count)
            step = stepOf(g_list[place + 1], walk);
        if (step != nullptr)
            step();
        else if (own != nullptr)
            calledNull = true;
    };
    if (walk == Walk::kBefore)
        for (int place = count - 1; place >= 0; --place)
            run(place);
    else
        for (int place = 0; place < count; ++place)
            run(place);
    return !calledNull;
}

bool endedWell(pid_t pid)
{
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool forkAndCall()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(g_calls());
    return endedWell(pid);
}

// Forks from this thread and another return, and every library works in
// their children and here.
std::string forksWork()
{
    if (!forkAndCall())
        return "a fork from the main thread or its child failed";
    bool fromThread = false;
    std::thread other([&] { fromThread = forkAndCall(); });
    other.join();
    if (!fromThread)
        return "a fork from another thread or its child failed";
    return g_calls() == 0 ? "" : "a call of the libraries failed";
}

std::string substituted(Substitution at)
{
    if (!replay(Walk::kBefore, at))
        return "null";
    const pid_t pid = ::_Fork();
    if (pid == 0) {
        if (!replay(Walk::kChild, at))
            ::_exit(3);
        ::_exit(g_calls() == 0 ? 0 : 4);
    }
    if (!replay(Walk::kParent, at))
        return "null";
    if (!endedWell(pid))
        return "the replayed fork's child failed";
    return forksWork();
}

// Two threads' forks under way at once: the second's steps before the fork
// return while the first is under way, and either may end first.
std::string overlapping(bool firstEndsFirst)
{
    const Substitution none {Walk::kBefore, -1};
    replay(Walk::kBefore, none);
    std::atomic<bool> before {false};
    std::atomic<bool> end {false};
    std::thread second([&] {
        replay(Walk::kBefore, none);
        before = true;
        while (!end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        replay(Walk::kParent, none);
    });
    // The first is under way until the second's steps before the fork are
    // done: a wait for the first would never end (the case's alarm).
    while (!before)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (firstEndsFirst)
        replay(Walk::kParent, none);
    end = true;
    second.join();
    if (!firstEndsFirst)
        replay(Walk::kParent, none);
    return forksWork();
}

// Runs a case in a process of its own; "" when it passed.
template <typename Case>
std::string inProcess(Case run)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::alarm(60);
        const std::string wrong = run();
        if (!wrong.empty() && ::write(pipeFds[1], wrong.data(), wrong.size()) < 0)
            ::_exit(2);
        ::_exit(wrong.empty() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    char told[256] = {};
    const ssize_t got = pid > 0 ? ::read(pipeFds[0], told, sizeof told - 1) : 0;
    ::close(pipeFds[0]);
    if (endedWell(pid))
        return "";
    return got > 0 ? std::string(told, static_cast<std::size_t>(got)) : "the case's process hung or crashed";
}

bool inLibrary(const void* address, const char* name)
{
    Dl_info info {};
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return false;
    const char* slash = std::strrchr(info.dli_fname, '/');
    return std::strcmp(slash != nullptr ? slash + 1 : info.dli_fname, name) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fork_order_host <folder> stepping|none\n");
        return 2;
    }
    // A line a case, as it ends, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string folder = argv[1];
    const bool stepping = std::strcmp(argv[2], "stepping") == 0;
    const std::string steppingLibrary = "libkiv_test_stepping_fork_handler.so";
    if (stepping && ::dlopen((folder + "/" + steppingLibrary).c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 2;
    }
    void* plugin = ::dlopen((folder + "/libkiv_test_fork_order_calls.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto copy = reinterpret_cast<const void* (*)(int*)>(::dlsym(RTLD_DEFAULT, "kivForkRegistrations"));
    if (plugin == nullptr || copy == nullptr) {
        std::fprintf(stderr, "%s\n", plugin == nullptr ? ::dlerror() : "the registration log is not preloaded");
        return 2;
    }
    g_calls = reinterpret_cast<int (*)()>(::dlsym(plugin, "kivForkOrderCalls"));
    int count = 0;
    const auto* copied = static_cast<const Registration*>(copy(&count));
    g_list.assign(copied, copied + count);
    int first = -1;
    int last = -1;
    for (int place = 0; place < count; ++place)
        if (inLibrary(reinterpret_cast<const void*>(g_list[place].parent), "libKivOs.so")) {
            first = first < 0 ? place : first;
            last = place;
        }
    if (g_calls == nullptr || first < 0) {
        std::fprintf(stderr, "no calls or no fork handlers of ours among %d\n", count);
        return 2;
    }
    if (stepping != (first > 0 && inLibrary(reinterpret_cast<const void*>(g_list[first - 1].prepare), steppingLibrary.c_str()))) {
        std::fprintf(stderr, "the stepping handler is not just beneath ours (%d)\n", first);
        return 2;
    }
    std::printf("%d fork handlers, ours at places %d to %d\n", count, first, last);
    int failed = 0;
    const auto report = [&](const std::string& name, const std::string& wrong) {
        if (wrong == "null") {
            std::printf("%-12s the entry above has no such step: glibc itself would call address 0\n", name.c_str());
            return;
        }
        std::printf("%-12s %s\n", name.c_str(), wrong.empty() ? "passed" : wrong.c_str());
        failed += wrong.empty() ? 0 : 1;
    };
    for (const Walk walk : {Walk::kBefore, Walk::kParent, Walk::kChild})
        for (int place = first > 0 ? first - 1 : first; place <= last && place + 1 < count; ++place)
            report(std::string(nameOf(walk)) + "@" + std::to_string(place),
                   inProcess([walk, place] { return substituted({walk, place}); }));
    report("overlap", inProcess([] { return overlapping(true); }));
    report("overlap-rev", inProcess([] { return overlapping(false); }));
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}
