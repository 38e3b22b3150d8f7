// A host that loads and unloads the libraries as plugins and forks between:
//   fork_unload_host <folder> <step>...
// Each step: "global:<library>" (dlopen RTLD_NOW | RTLD_GLOBAL, kept),
// "local:<library>" (dlopen RTLD_NOW | RTLD_LOCAL), "close:<library>"
// (dlclose of the last open), "fork" (the child exits through its exit
// handlers; the parent waits for it), "log" (a log line through the
// loaded logger), "opencv" (asks OpenCV, loaded on its own, which loops it
// runs on), "mark" (notes the process's threads, caught signals and
// memory), "same:<MB>" (fails unless the threads and caught signals are
// as marked, no OpenCL library is loaded, and memory grew by at most <MB>
// MB), "call:<entry>:<work folder>" (calls a test plugin's entry, which
// must return 0; UnloadPlugin.h), "pause:<ms>" (goes on that long),
// "bushandler" (sets a bus error handler of the host's own, which ends the
// host with 0), "buserror:<work folder>" (reads a mapped page its file no
// longer holds: the host's handler must meet it). A
// library named without a folder is taken from <folder> when there, else
// found as the dynamic loader finds it. Prints whether each library closed
// left the process; exits 0 when every step went through and every child
// ended with 0, after its own exit handlers. Built a second time linking
// OpenCV, as hosts that use it themselves do (KIV_HOST_LINKS_OPENCV).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(KIV_HOST_LINKS_OPENCV)
#include <opencv2/core/utility.hpp>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

bool mapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    return false;
}

std::string pathOf(const std::string& folder, const std::string& name)
{
    const std::string inFolder = folder + "/" + name;
    return ::access(inFolder.c_str(), F_OK) == 0 ? inFolder : name;
}

int forkAndWait()
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0)
        std::exit(0);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return 1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

// A function by its name in the libraries open, plugins included.
void* find(const std::map<std::string, std::vector<void*>>& open, const char* name)
{
    for (const auto& library : open)
        for (void* handle : library.second)
            if (void* found = ::dlsym(handle, name))
                return found;
    return ::dlsym(RTLD_DEFAULT, name);
}

// The logger's text call.
bool logLine(const std::map<std::string, std::vector<void*>>& open)
{
    using LogText = void (*)(int, const char*, const std::string&);
    const auto log = reinterpret_cast<LogText>(find(
        open,
        "_ZN5KIVNS20KivFastLoggerPrivate7LogTextENS0_9TextLevelEPKcRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"));
    if (log == nullptr)
        return false;
    log(2, "UnloadHost", std::string("a line before the logger is unloaded"));
    return true;
}

// OpenCV's loops' backend by name, as a host calling OpenCV would meet it.
bool askOpenCv(const std::map<std::string, std::vector<void*>>& open)
{
    using Name = const char* (*)();
    const auto name = reinterpret_cast<Name>(find(open, "_ZN2cv24currentParallelFrameworkEv"));
    if (name == nullptr)
        return false;
    const char* backend = name();
    std::printf("OpenCV's loops run on %s\n", backend != nullptr ? backend : "(none)");
    return true;
}

// A test plugin's entry, with the folder it may write in.
bool callPlugin(const std::map<std::string, std::vector<void*>>& open, const std::string& what)
{
    const std::size_t colon = what.find(':');
    using Entry = int (*)(const char*);
    const auto entry = reinterpret_cast<Entry>(find(open, what.substr(0, colon).c_str()));
    if (entry == nullptr) {
        std::printf("call:%s: no such entry\n", what.c_str());
        return false;
    }
    const int result = entry(colon == std::string::npos ? "." : what.c_str() + colon + 1);
    if (result != 0)
        std::printf("call:%s: %d\n", what.c_str(), result);
    return result == 0;
}

void hostBusHandler(int, siginfo_t*, void*)
{
    static const char said[] = "the host's bus error handler met the fault\n";
    if (::write(1, said, sizeof said - 1) < 0) {
        // Ends with 0 whatever the output took.
    }
    ::_exit(0);
}

bool setBusHandler()
{
    struct sigaction action {};
    action.sa_sigaction = hostBusHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, nullptr) == 0;
}

// A page of a file cut to nothing, read: the handler ends the host.
bool readCutPage(const std::string& folder)
{
    const std::string path = folder + "/cut";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, 4096) != 0)
        return false;
    void* map = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED || ::ftruncate(fd, 0) != 0)
        return false;
    std::fflush(stdout);
    std::printf("read a cut page: %d\n", *static_cast<volatile const char*>(map));
    return false;
}

// What a host sees of itself in /proc/self/status.
struct Status {
    long threads = -1;
    std::string caught;
    long residentKb = -1;
};

Status status()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    Status now;
    while (std::getline(in, line)) {
        if (line.rfind("Threads:", 0) == 0)
            now.threads = std::atol(line.c_str() + 8);
        else if (line.rfind("SigCgt:", 0) == 0)
            now.caught = line.substr(line.find_first_not_of(" \t", 7));
        else if (line.rfind("VmRSS:", 0) == 0)
            now.residentKb = std::atol(line.c_str() + 6);
    }
    return now;
}

bool openClLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libOpenCL") != std::string::npos || line.find("libpocl") != std::string::npos)
            return true;
    return false;
}

bool same(const Status& marked, long mostMb)
{
    const Status now = status();
    std::printf("threads %ld -> %ld, caught signals %s -> %s, memory +%ld kB, OpenCL %s\n", marked.threads,
                now.threads, marked.caught.c_str(), now.caught.c_str(), now.residentKb - marked.residentKb,
                openClLoaded() ? "loaded" : "not loaded");
    return now.threads == marked.threads && now.caught == marked.caught && !openClLoaded()
        && now.residentKb - marked.residentKb <= mostMb * 1024;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 64;
    const std::string folder = argv[1];
#if defined(KIV_HOST_LINKS_OPENCV)
    std::printf("host on OpenCV %s\n", CV_VERSION);
    (void)cv::getTickCount();
#endif
    std::map<std::string, std::vector<void*>> open;
    Status marked = status();
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        const std::size_t colon = step.find(':');
        const std::string what = step.substr(0, colon);
        const std::string name = colon == std::string::npos ? "" : step.substr(colon + 1);
        const std::string path = pathOf(folder, name);
        if (what == "global" || what == "local") {
            void* handle = ::dlopen(path.c_str(), RTLD_NOW | (what == "global" ? RTLD_GLOBAL : RTLD_LOCAL));
            if (handle == nullptr) {
                std::printf("%s: %s\n", step.c_str(), ::dlerror());
                return 1;
            }
            open[name].push_back(handle);
        } else if (what == "close") {
            if (open[name].empty() || ::dlclose(open[name].back()) != 0) {
                std::printf("%s: not open\n", step.c_str());
                return 1;
            }
            open[name].pop_back();
            std::printf("%s %s\n", name.c_str(), mapped(path) ? "stays" : "left");
        } else if (what == "fork") {
            if (forkAndWait() != 0) {
                std::printf("step %d: the child did not end with 0\n", i - 1);
                return 1;
            }
        } else if (what == "log") {
            if (!logLine(open))
                return 1;
        } else if (what == "mark") {
            marked = status();
        } else if (what == "same") {
            if (!same(marked, std::atol(name.c_str())))
                return 1;
        } else if (what == "call") {
            if (!callPlugin(open, name))
                return 1;
        } else if (what == "pause") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(name.c_str())));
        } else if (what == "bushandler") {
            if (!setBusHandler())
                return 1;
        } else if (what == "buserror") {
            if (!readCutPage(name))
                return 1;
        } else if (what == "opencv") {
            if (!askOpenCv(open))
                return 1;
        } else {
            return 64;
        }
    }
    std::fflush(stdout);
    return 0;
}
