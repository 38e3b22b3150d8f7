// What a host program that links or loads the 3D file library checks of
// its JPEG XR range images, whatever its set-up (see JxrHostProgram.cpp):
// saves and loads give 0, a damaged file is refused, a run of loads leaves
// no zombie and no descriptor behind, a decoder killed mid-load costs that
// load alone, the decoder holds none of the descriptors the host opened
// without O_CLOEXEC, and what the kernel lacks is logged once.
#include "Kiv3DFileOperation.h"
#include "KivFastLoggerPrivate.h"

#include <opencv2/core.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace KIVNS;

namespace {

constexpr long kJxrReadFailed = 30603240;
constexpr int kLoadsInARow = 200;

int g_failures = 0;

void expect(bool good, const std::string& what)
{
    if (!good) {
        ++g_failures;
        std::printf("FAILED: %s\n", what.c_str());
        std::fflush(stdout);
    }
}

// A 5 x 7 image on a grid, heights with few significant bits so the codec
// keeps them exactly.
KivRangeImage gridImage()
{
    KivRangeImage img;
    img.Mat() = cv::Mat(5, 7, CV_32F);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c)
            img.Mat().at<float>(r, c) = static_cast<float>(10 + r * 7 + c);
    // Z resolution, Z offset, X resolution, X offset, Y resolution, Y offset.
    img.SetInfo(1.0, 0.0, 0.5, 0.0, 0.25, 0.0);
    return img;
}

long load(const std::string& file, KivRangeImage& into)
{
    Kiv3DFileOperation op;
    KivVar path(file.c_str());
    return op.Load(&into, path, false);
}

// Open descriptors, once the logger has written what it holds: it opens
// its file on its first write and keeps it.
int openDescriptors()
{
    KivFastLoggerPrivate::Flush();
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int n = 0;
    while (::readdir(dir) != nullptr)
        ++n;
    ::closedir(dir);
    return n;
}

// State and parent of a process, from /proc/<pid>/stat ('\0' when gone).
struct ProcessState {
    char state = '\0';
    pid_t parent = 0;
    std::string name;
};

ProcessState stateOf(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    ProcessState s;
    if (!std::getline(in, line))
        return s;
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size())
        return s;
    s.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    rest >> s.state >> s.parent;
    return s;
}

// Numbers of this process's children, as the kernel lists processes.
template <typename Each>
void forEachChild(Each each)
{
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr)
        return;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        const ProcessState s = stateOf(e->d_name);
        if (s.parent == ::getpid())
            each(std::string(e->d_name), s);
    }
    ::closedir(dir);
}

int zombieChildren()
{
    int n = 0;
    forEachChild([&](const std::string&, const ProcessState& s) { n += s.state == 'Z' ? 1 : 0; });
    return n;
}

// A descriptor as the kernel names it, and the file it leads to.
struct Held {
    int fd = -1;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
};

Held heldAt(const std::string& folder, int fd)
{
    Held h;
    h.fd = fd;
    const std::string link = folder + "/" + std::to_string(fd);
    char name[4096];
    const ssize_t n = ::readlink(link.c_str(), name, sizeof name);
    if (n > 0)
        h.name.assign(name, static_cast<size_t>(n));
    struct stat st {};
    if (::stat(link.c_str(), &st) == 0) {
        h.device = st.st_dev;
        h.inode = st.st_ino;
    }
    return h;
}

// The descriptors a process holds, from /proc/<pid>/fd.
std::vector<Held> descriptorsOf(const std::string& pid)
{
    const std::string folder = "/proc/" + pid + "/fd";
    std::vector<Held> held;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return held;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9')
            held.push_back(heldAt(folder, std::atoi(e->d_name)));
    }
    ::closedir(dir);
    return held;
}

// Opens what many older libraries and programs open without O_CLOEXEC: a
// file at descriptor 20 and a pipe at 30 and 31. Their files, and the
// host's standard output, are returned.
std::vector<Held> holdWithoutCloseOnExec(const std::string& dir)
{
    const int file = ::open((dir + "/held").c_str(), O_RDWR | O_CREAT, 0600);
    int ends[2] = {-1, -1};
    const bool opened = file >= 0 && ::pipe(ends) == 0 && ::dup2(file, 20) == 20 && ::dup2(ends[0], 30) == 30 &&
                        ::dup2(ends[1], 31) == 31;
    expect(opened, "descriptors 20, 30 and 31 are opened");
    for (const int fd : {file, ends[0], ends[1]}) {
        if (fd >= 0 && fd != 20 && fd != 30 && fd != 31)
            ::close(fd);
    }
    std::vector<Held> held;
    for (const int fd : {STDOUT_FILENO, 20, 30, 31})
        held.push_back(heldAt("/proc/self/fd", fd));
    return held;
}

// The decoder holds its own descriptors: /dev/null as its standard
// streams, its input, its report and its size channel; none of the host's.
void expectOnlyItsOwnDescriptors(const std::vector<Held>& decoder, const std::vector<Held>& host)
{
    expect(!decoder.empty(), "the decoder's descriptors are listed");
    const char* const own[] = {"/dev/null", "/dev/null", "/dev/null", "/memfd:kiv-jxr-bytes (deleted)",
                               "/memfd:kiv-jxr-decode (deleted)", "pipe:["};
    for (int fd = 0; fd < 6; ++fd) {
        bool found = false;
        for (const Held& d : decoder)
            found = found || (d.fd == fd && d.name.rfind(own[fd], 0) == 0);
        expect(found, "the decoder holds " + std::string(own[fd]) + " at " + std::to_string(fd));
    }
    for (const Held& d : decoder) {
        for (const Held& h : host) {
            expect(d.device != h.device || d.inode != h.inode,
                   "the decoder holds the host's descriptor " + std::to_string(h.fd) + " (" + h.name + ") at " +
                       std::to_string(d.fd));
        }
    }
}

// Stops a decoder of this process's as soon as one runs and, once it is
// seen stopped (so it cannot have finished its file), kills it; the first
// one's descriptors go to `descriptors`. True once it has killed one;
// false when the decoder it found had already ended.
bool killOneDecoderMidLoad(const std::atomic<bool>& loading, std::vector<Held>& descriptors)
{
    while (loading) {
        std::string found;
        forEachChild([&](const std::string& pid, const ProcessState& s) {
            if (found.empty() && s.name == "kiv-jxr-decode" && s.state != 'Z')
                found = pid;
        });
        if (found.empty())
            continue;
        const pid_t pid = std::atoi(found.c_str());
        ::kill(pid, SIGSTOP);
        for (;;) {
            const char state = stateOf(found).state;
            if (state == 'T' || state == 't') {
                if (descriptors.empty())
                    descriptors = descriptorsOf(found);
                ::kill(pid, SIGKILL);
                return true;
            }
            if (state == '\0' || state == 'Z' || state == 'X')
                return false;
            std::this_thread::yield();
        }
    }
    return false;
}

} // namespace

// kernelLacks: the start of the one warning the library logs ("": none).
extern "C" __attribute__((visibility("default"))) int kivJxrHostChecks(const char* workDir, const char* kernelLacks)
{
    const std::string dir = workDir;
    const std::string file = dir + "/host.jxr";
    std::mutex logged;
    std::vector<std::string> warnings;
    KivFastLoggerPrivate::SetCaptureHook([&](const KivLogRecord& r) {
        std::lock_guard<std::mutex> hold(logged);
        if (r.tag == "WARN" && r.module == "Kiv3DFileOperation")
            warnings.push_back(r.function);
    });
    const std::vector<Held> host = holdWithoutCloseOnExec(dir);
    {
        KivRangeImage img = gridImage();
        Kiv3DFileOperation op;
        KivVar path(file.c_str());
        expect(op.Save(img, path, false, 0) == 0, "a range image saves");
    }
    {
        KivRangeImage back;
        expect(load(file, back) == 0, "the saved file loads");
        expect(back.Width() == 7 && back.Height() == 5 && back.Mat().type() == CV_32F &&
                   back.Mat().at<float>(4, 6) == 44.0f && back.ResolutionX() == 0.5,
               "the loaded image is the saved one");
    }
    {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(dir + "/damaged.jxr", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        KivRangeImage img;
        expect(load(dir + "/damaged.jxr", img) == kJxrReadFailed, "a damaged file is refused");
    }

    const int descriptors = openDescriptors();
    int good = 0;
    for (int i = 0; i < kLoadsInARow; ++i) {
        KivRangeImage img;
        good += load(file, img) == 0 ? 1 : 0;
    }
    expect(good == kLoadsInARow, std::to_string(good) + " of " + std::to_string(kLoadsInARow) + " loads give 0");
    expect(openDescriptors() == descriptors, "the loads leave no descriptor open");
    expect(zombieChildren() == 0, "the loads leave no zombie");

    // Loads until one of them has its decoder killed under it.
    bool killedOne = false;
    std::vector<Held> decoder;
    for (int attempt = 0; attempt < 100 && !killedOne; ++attempt) {
        std::atomic<bool> loading {true};
        std::thread killer([&] { killedOne = killOneDecoderMidLoad(loading, decoder); });
        KivRangeImage img;
        const long status = load(file, img);
        loading = false;
        killer.join();
        if (status != (killedOne ? kJxrReadFailed : 0)) {
            expect(false, "a load whose decoder was " + std::string(killedOne ? "" : "not ") + "killed gives " +
                              std::to_string(status));
            break;
        }
    }
    expect(killedOne, "a decoder was killed mid-load");
    expect(zombieChildren() == 0, "the killed decoder leaves no zombie");
    {
        KivRangeImage img;
        expect(load(file, img) == 0, "the file loads after a killed decoder");
    }
    expectOnlyItsOwnDescriptors(decoder, host);
    KivFastLoggerPrivate::Flush();
    KivFastLoggerPrivate::SetCaptureHook({});
    const std::string lacks = kernelLacks;
    std::string all;
    for (const std::string& w : warnings)
        all += "\n  " + w;
    expect(lacks.empty() ? warnings.empty() : warnings.size() == 1 && warnings[0].rfind(lacks, 0) == 0,
           "warnings: one starting \"" + lacks + "\" expected, logged:" + all);
    return g_failures;
}
