#include "JxrCodec.h"

#include "JxrDecodeReport.h"
#include "KivFastLoggerPrivate.h"
#include "KivForkLocks.h"
#include "MappedFile.h"
#include "PathText.h"
#include "KivSafeFileWriter.h"
#include "KivWriteAll.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <climits>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: the codec's headers define many short macros.
#include "JxrCodecObjects.h"

extern char** environ;

namespace kiv3dio {

namespace {

uint32_t readU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t readU16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The container's directory as the codec's parser would walk it. The
// parser asserts, and so ends the process, on some values a file can hold;
// such files are refused here first. True when every entry lies inside the
// file and holds a value the parser takes.
bool plausibleContainer(const unsigned char* bytes, size_t size)
{
    constexpr uint16_t kOrientationTag = 0xBC02;
    constexpr uint32_t kOrientations = 8;
    // Bytes of one value of each entry type (1 to 12).
    static const uint32_t typeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    if (size < 8 || bytes[0] != 'I' || bytes[1] != 'I' || bytes[2] != 0xBC)
        return false;
    const uint32_t directory = readU32(bytes + 4);
    if (directory > size || size - directory < 2)
        return false;
    const uint32_t entries = readU16(bytes + directory);
    if (entries == 0 || (size - directory - 2) / 12 < entries)
        return false;
    for (uint32_t i = 0; i < entries; ++i) {
        const unsigned char* e = bytes + directory + 2 + 12 * i;
        const uint16_t tag = readU16(e);
        const uint16_t type = readU16(e + 2);
        const uint32_t count = readU32(e + 4);
        const uint32_t value = readU32(e + 8);
        if (type == 0 || type > 12)
            return false;
        const uint64_t length = static_cast<uint64_t>(count) * typeBytes[type];
        if (length > 4 && (value > size || length > size - value))
            return false;
        // Whole value field: a short value is padded with zeros.
        if (tag == kOrientationTag && value >= kOrientations)
            return false;
    }
    return true;
}

} // namespace

JxrFloatCoding jxrFloatCoding(const float* values, size_t pixels, int channels, int coded)
{
    // The codec maps a float of exponent e and a mantissa of m bits to an
    // integer of about (e + 5) x 2^m and asserts, ending the process, once
    // its transforms carry such integers past 30 bits. Measured on blocks
    // and stripes of opposite signs, the worst inputs found, that happens
    // from about 2^24.5 on; 2^24 keeps clear of it.
    constexpr long long kLargestInteger = 1LL << 24;
    // The largest magnitude has the largest exponent; one that is not
    // finite counts as past every finite one.
    float biggest = 0.0f;
    bool allFinite = true;
    for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < coded; ++c) {
            const float v = values[i * channels + c];
            allFinite = allFinite && std::isfinite(v);
            biggest = (std::max)(biggest, std::fabs(v));
        }
    }
    // Below the smallest exponent of a float when all values are zero.
    int largest = std::numeric_limits<float>::min_exponent - 24;
    if (!allFinite)
        largest = 128;
    else if (biggest != 0.0f)
        largest = std::ilogb(biggest);
    JxrFloatCoding coding;
    while ((static_cast<long long>(largest) + 5) * (1LL << coding.mantissaBits) > kLargestInteger)
        --coding.mantissaBits;
    // Below this the codec keeps nothing, and far below it reads its own
    // shifts wrongly and returns made-up values: such values go as zero.
    coding.smallest = std::ldexp(1.0f, -(coding.mantissaBits + 4));
    for (size_t i = 0; i < pixels && !coding.tinyValues; ++i) {
        for (int c = 0; c < coded; ++c) {
            const float v = values[i * channels + c];
            if (v != 0.0f && std::fabs(v) < coding.smallest)
                coding.tinyValues = true;
        }
    }
    return coding;
}

float jxrCodedFloat(float v, const JxrFloatCoding& coding)
{
    if (!std::isfinite(v))
        return v;
    if (std::fabs(v) < coding.smallest)
        return 0.0f;
    const int exponent = std::ilogb(v);
    const double units = std::round(std::ldexp(static_cast<double>(v), coding.mantissaBits - exponent));
    return static_cast<float>(std::ldexp(units, exponent - coding.mantissaBits));
}

namespace {

// The program started in place of the decoder, and the time it gets, for
// tests (see setJxrDecodeTestSeam).
struct DecoderStandIn {
    std::string program;
    std::string argument;
    long long fixedMs = 0;
};

// Made when the library loads: a static local's guard, held by another
// thread when a host forks, would stop the child for ever. Its lock is held
// across a fork, so that a child finds the seam neither locked by a thread
// it does not have nor half written.
DecoderStandIn g_standIn;
std::mutex g_standInLock;

const KIVNS::KivForkLocks::Member g_standInHeldAcrossFork = KIVNS::holdAcrossFork<g_standInLock>(KIVNS::KivForkLocks::kJxrStandIn);

// What one decode runs and how long it may take, fixed when it starts.
struct DecodeLimits {
    std::string program;
    std::string argument;
    long long fixedMs = 0;

    DecodeLimits()
    {
        std::lock_guard<std::mutex> hold(g_standInLock);
        program = g_standIn.program;
        argument = g_standIn.argument;
        fixedMs = g_standIn.fixedMs;
    }

    std::chrono::milliseconds allowedFor(long long pixels) const
    {
        return fixedMs > 0 ? std::chrono::milliseconds(fixedMs) : jxrTimeAllowed(pixels);
    }
};

// The decoding program lies beside the file this code was loaded from, as
// the kernel's list of this process's mappings names it: an absolute path
// with links followed, however the library was reached (a relative library
// path, a relative dlopen) and wherever the host has moved since. Empty
// when that list cannot be read.
std::string findDecoderProgram()
{
    const auto here = reinterpret_cast<uintptr_t>(&findDecoderProgram);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long from = 0, to = 0;
        int pathAt = 0;
        // start-end perms offset device inode path
        if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &from, &to, &pathAt) != 2 || here < from ||
            here >= to)
            continue;
        const std::string self = line.substr(static_cast<size_t>(pathAt));
        if (self.empty() || self[0] != '/')
            return std::string();
        return self.substr(0, self.rfind('/') + 1) + "kiv-jxr-decode";
    }
    return std::string();
}

// The program's path, kept by the first caller to find it. Nobody waits
// for another to find it (a thread that looks meanwhile finds it too), so a
// child forked while a thread of its parent looked never waits either.
enum ProgramKept : int { kNotKept, kKeeping, kKept };
std::atomic<int> g_programKept {kNotKept};
std::string g_program;

std::string decoderProgram()
{
    if (g_programKept.load(std::memory_order_acquire) == kKept)
        return g_program;
    std::string program = findDecoderProgram();
    int notKept = kNotKept;
    if (g_programKept.compare_exchange_strong(notKept, kKeeping, std::memory_order_acquire)) {
        g_program = program;
        g_programKept.store(kKept, std::memory_order_release);
    }
    return program;
}

// A line for the log naming the program that could not be started, so a
// broken installation is told from a damaged file.
void logNotStarted(const std::string& program, int error)
{
    const std::string text = program.empty()
        ? "The JPEG XR decoder kiv-jxr-decode could not be started: the library's own file is not found in "
          "/proc/self/maps"
        : "The JPEG XR decoder could not be started: " + program + ": " +
              std::error_code(error, std::generic_category()).message();
    KIVNS::KivFastLoggerPrivate::LogText(KIVNS::KivFastLoggerPrivate::TextError, "Kiv3DFileOperation", text);
}

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct Mapping {
    void* at = MAP_FAILED;
    size_t size = 0;
    ~Mapping()
    {
        if (at != MAP_FAILED)
            ::munmap(at, size);
    }
};

// A descriptor moved above those the decoder finds open (the original
// closed), or -1.
int aboveGivenDescriptors(int fd)
{
    if (fd < 0 || fd > kJxrDeclaredFd)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kJxrDeclaredFd + 1);
    ::close(fd);
    return moved;
}

// What the starting child needs, prepared before it exists: it shares this
// process's memory and may only make system calls. `error` is the reason
// the program did not run, set before the child ends.
struct StartRequest {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int moves[3][2] {}; // descriptor, number it takes in the decoder
    // Above every descriptor this process holds; closed one by one up to
    // here where the kernel lacks close_range (before Linux 5.9).
    long descriptorLimit = 0;
    rlimit processorLimit {};
    sigset_t mask {};
    int error = 0;
};

// Kernel-sized: the kernel's signal set is 64 bits, its sigaction at most
// four words (handler first; all zero is the default action).
constexpr size_t kKernelSigsetBytes = 8;
using KernelSigaction = unsigned long[4];

// The child between clone and exec. It runs on a stack of its own in this
// process's memory while the parent waits, so it is not instrumented and
// calls no library code beyond system calls.
__attribute__((no_sanitize("address", "thread", "undefined"))) int startDecoder(void* arg)
{
    StartRequest& r = *static_cast<StartRequest*>(arg);
    // A handler of the host's would run on the host's memory: every caught
    // signal goes back to its default action before the mask is lifted.
    for (long sig = 1; sig <= 64; ++sig) {
        KernelSigaction old {};
        if (::syscall(SYS_rt_sigaction, sig, nullptr, &old, kKernelSigsetBytes) == 0 && old[0] > 1) {
            KernelSigaction byDefault {};
            ::syscall(SYS_rt_sigaction, sig, &byDefault, nullptr, kKernelSigsetBytes);
        }
    }
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &r.mask, nullptr, kKernelSigsetBytes);
    for (const auto& move : r.moves) {
        if (::syscall(SYS_dup3, move[0], move[1], 0) < 0) {
            r.error = errno;
            ::syscall(SYS_exit, 127);
        }
    }
    // The standard streams go to /dev/null: the codec's complaints about
    // damaged files are no one's business, and a host reading its own
    // output to its end must not wait for the decoder. Closed should
    // /dev/null be missing.
    const long null = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR);
    for (long fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (null < 0)
            ::syscall(SYS_close, fd);
        else if (null != fd)
            ::syscall(SYS_dup3, null, fd, 0);
    }
    if (null > STDERR_FILENO)
        ::syscall(SYS_close, null);
    // Nothing else of the host's goes with it, those it opened without
    // O_CLOEXEC included.
    if (::syscall(SYS_close_range, kJxrDeclaredFd + 1, ~0U, 0) != 0) {
        for (long fd = kJxrDeclaredFd + 1; fd < r.descriptorLimit; ++fd)
            ::syscall(SYS_close, fd);
    }
    // Set here rather than by the parent, which could find the number
    // passed on to another process once the host has reaped this one.
    ::syscall(SYS_prlimit64, 0, RLIMIT_CPU, &r.processorLimit, nullptr);
    ::syscall(SYS_execve, r.program, r.argv, r.envp);
    r.error = errno;
    ::syscall(SYS_exit, 127);
    return 127;
}

using Clock = std::chrono::steady_clock;

// The processor time a child has used, or `elapsed` where its clock
// cannot be read.
Clock::duration processorTime(clockid_t clock, Clock::duration elapsed)
{
    timespec t {};
    if (::clock_gettime(clock, &t) != 0)
        return elapsed;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(t.tv_sec) +
                                                       std::chrono::nanoseconds(t.tv_nsec));
}

// Whether decoders start with a descriptor of their own (clone with
// CLONE_PIDFD, Linux 5.2) that waitid waits on (P_PIDFD, Linux 5.4), as the
// first start finds; a seccomp filter may refuse either on a newer kernel.
enum class PidfdStart { Untried, Works, Lacking };

std::atomic<PidfdStart>& pidfdStart()
{
    static std::atomic<PidfdStart> state {PidfdStart::Untried};
    return state;
}

// Decoders start without a descriptor from now on; the first time, a
// warning names what the kernel lacks.
void startWithoutPidfds(const std::string& lacking, int error)
{
    if (pidfdStart().exchange(PidfdStart::Lacking) == PidfdStart::Lacking)
        return;
    std::string text = "The kernel lacks " + lacking;
    if (error != 0)
        text += " (" + std::error_code(error, std::generic_category()).message() + ")";
    KIVNS::KivFastLoggerPrivate::LogText(KIVNS::KivFastLoggerPrivate::TextWarning, "Kiv3DFileOperation",
                                         text + ": JPEG XR decoders are waited for by their process numbers");
}

// One past the highest descriptor the decoder could find open: this
// process's limit on open files, or past its highest open descriptor
// should the limit have been lowered since that one was opened.
long openDescriptorLimit()
{
    rlimit files {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    long limit = static_cast<long>((std::min)(files.rlim_cur, rlim_t {INT_MAX}));
    if (DIR* open = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(open))
            limit = (std::max)(limit, std::atol(e->d_name) + 1);
        ::closedir(open);
    }
    return limit;
}

// Known by its number, the decoding child is looked for this often
// (milliseconds) while it holds its end of the size pipe, and more often
// once it has let go of it, as it does when it ends.
constexpr long long kLookForChildMs = 10;
constexpr long long kLookForEndingChildMs = 1;

// The decoding child, killed and reaped on every path. Where the kernel
// allows, it is known by a descriptor of its own from its start, so no call
// here can reach another process that took its number once the host reaped
// it, and its end is seen through that descriptor whatever the host does
// with SIGCHLD: when the host ignores SIGCHLD the kernel reaps it, and a
// host's handler may reap it with every other child; then its status is
// lost, not the decode. Elsewhere it is known by its number, as a spawned
// process is, and looked for every few milliseconds: the kernel gives a
// number the host has reaped to another process only once it has handed
// out all the others, and the child is killed only while it is seen
// running, so unreaped.
class DecodingChild {
public:
    DecodingChild() = default;
    DecodingChild(const DecodingChild&) = delete;
    DecodingChild& operator=(const DecodingChild&) = delete;
    ~DecodingChild()
    {
        if (m_pid > 0 && !m_gone) {
            if (m_pidfd >= 0)
                ::syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0);
            else if (!reap(WNOHANG))
                ::kill(m_pid, SIGKILL);
            if (!m_gone)
                reap(0);
        }
        if (m_pidfd >= 0)
            ::close(m_pidfd);
    }

    // Starts the program; false with the reason in `error` when it could
    // not be run.
    bool start(StartRequest& request, int& error)
    {
        constexpr size_t kStackBytes = 64 * 1024;
        Mapping stack;
        stack.size = kStackBytes;
        stack.at = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (stack.at == MAP_FAILED) {
            error = errno;
            return false;
        }
        char* const stackTop = static_cast<char*>(stack.at) + kStackBytes;
        // Every signal blocked, those the C library keeps for itself too,
        // until the child has put its handlers back to default.
        sigset_t all;
        ::sigfillset(&all);
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &request.mask, kKernelSigsetBytes);
        const bool withPidfd = pidfdStart() != PidfdStart::Lacking;
        m_pid = launch(stackTop, request, withPidfd);
        error = errno;
        // A seccomp filter may refuse the flag alone: the start is tried
        // again without it (a filter that refuses that too refuses more).
        int refused = 0;
        if (m_pid < 0 && withPidfd && (error == EPERM || error == ENOSYS || error == EINVAL)) {
            refused = error;
            m_pid = launch(stackTop, request, false);
            error = errno;
        }
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &request.mask, nullptr, kKernelSigsetBytes);
        if (m_pid < 0) {
            m_pidfd = -1;
            return false;
        }
        if (refused != 0)
            startWithoutPidfds("clone with CLONE_PIDFD (Linux 5.2)", refused);
        else if (withPidfd && pidfdStart() != PidfdStart::Works)
            checkPidfd();
        if (request.error != 0) {
            error = request.error;
            reap(0);
            return false;
        }
        return true;
    }

    // Waits until the child ends or its time is up, without spinning; true
    // once it has ended within its time. The time is the processor time the
    // child uses, so a busy machine, which gives it less of the processor,
    // does not cost the file; it starts with the floor and grows once the
    // child reports the pixel count its header declares on sizeFd. A child
    // that does not use its time (it waits on something, or never gets to
    // run) is killed once kJxrIdleFactor times its time has passed on the
    // clock since `start`.
    bool await(int sizeFd, const DecodeLimits& limits, Clock::time_point start)
    {
        clockid_t used {};
        const bool timed = ::clock_getcpuclockid(m_pid, &used) == 0;
        std::chrono::milliseconds allowed = limits.allowedFor(0);
        const bool byNumber = m_pidfd < 0;
        // Known by number, the child's end of the size pipe is watched to
        // its close; a negative descriptor is left out.
        pollfd fds[2] = {{sizeFd, POLLIN, 0}, {m_pidfd, POLLIN, 0}};
        for (;;) {
            const Clock::time_point now = Clock::now();
            const auto processorLeft = allowed - (timed ? processorTime(used, now - start) : now - start);
            const auto clockLeft = start + allowed * kJxrIdleFactor - now;
            // One process uses its processor time no faster than the clock
            // runs, so it is looked at again when it could have used it up.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>((std::min)(processorLeft, clockLeft));
            // Once the time is up, only a child that has ended counts.
            long long wait = std::clamp(static_cast<long long>(left.count()), 0LL, static_cast<long long>(INT_MAX));
            if (byNumber)
                wait = (std::min)(wait, fds[0].fd >= 0 ? kLookForChildMs : kLookForEndingChildMs);
            fds[0].revents = fds[1].revents = 0;
            if (::poll(fds, 2, static_cast<int>(wait)) < 0 && errno != EINTR)
                return false;
            if (!byNumber && fds[1].revents != 0)
                return reap(0);
            if (byNumber && reap(WNOHANG))
                return true;
            if (left.count() <= 0)
                return false;
            if (fds[0].revents != 0) {
                long long declared = 0;
                const ssize_t got = ::read(sizeFd, &declared, sizeof declared);
                if (got == static_cast<ssize_t>(sizeof declared))
                    allowed = limits.allowedFor(declared);
                if (got == 0 || (got > 0 && !byNumber) || (got < 0 && errno != EINTR))
                    fds[0].fd = -1;
            }
        }
    }

    // Whether the child was seen to exit with status 0, and whether its end
    // was seen at all (not when the host reaped it first).
    bool exited() const { return m_exited; }
    bool seen() const { return m_seen; }

private:
    // As posix_spawn starts a program, with the child's descriptor besides
    // when `withPidfd`: the child shares this memory and holds the parent
    // until it runs the program or ends.
    pid_t launch(char* stackTop, StartRequest& request, bool withPidfd)
    {
        const int flags = CLONE_VM | CLONE_VFORK | SIGCHLD | (withPidfd ? CLONE_PIDFD : 0);
        return ::clone(startDecoder, stackTop, flags, &request, &m_pidfd);
    }

    // On the first start with CLONE_PIDFD: whether the kernel gave the
    // child's descriptor (a kernel before 5.2 ignores the flag) and waits
    // on it. Where it does not, the child is known by its number.
    void checkPidfd()
    {
        if (m_pidfd < 0) {
            startWithoutPidfds("process descriptors from clone (CLONE_PIDFD, Linux 5.2)", 0);
            return;
        }
        siginfo_t info {};
        const int error = waitOnce(WEXITED | WNOHANG | WNOWAIT, info);
        if (error == 0 || error == ECHILD) {
            PidfdStart untried = PidfdStart::Untried;
            pidfdStart().compare_exchange_strong(untried, PidfdStart::Works);
            return;
        }
        ::close(m_pidfd);
        m_pidfd = -1;
        startWithoutPidfds("waits on process descriptors (waitid with P_PIDFD, Linux 5.4)", error);
    }

    // One waitid for the child, through its descriptor where it has one;
    // 0 or the error.
    int waitOnce(int options, siginfo_t& info) const
    {
        long got = 0;
        do {
            got = m_pidfd >= 0 ? ::syscall(SYS_waitid, P_PIDFD, m_pidfd, &info, options, nullptr)
                               : ::syscall(SYS_waitid, P_PID, m_pid, &info, options, nullptr);
        } while (got < 0 && errno == EINTR);
        return got == 0 ? 0 : errno;
    }

    // Reaps the child once it has ended, waiting for that unless `options`
    // is WNOHANG; true once it is gone.
    bool reap(int options)
    {
        siginfo_t info {};
        const int error = waitOnce(WEXITED | options, info);
        // Still running.
        if (error == 0 && info.si_pid == 0)
            return false;
        // ECHILD: reaped by the kernel or the host.
        m_gone = error == 0 || error == ECHILD;
        m_seen = error == 0;
        m_exited = m_seen && info.si_code == CLD_EXITED && info.si_status == 0;
        return m_gone;
    }

    pid_t m_pid = -1;
    int m_pidfd = -1;
    bool m_gone = false;
    bool m_seen = false;
    bool m_exited = false;
};

// Whether the decoder's report is complete: written to its end, as the
// decoder marks it last. Read once the decoder is gone.
bool reportComplete(const unsigned char* base)
{
    uint64_t end = 0;
    std::memcpy(&end, base + offsetof(ChildReport, end), sizeof end);
    return end == kJxrReportEnd;
}

} // namespace

void setJxrDecodeTestSeam(const std::string& program, const std::string& argument, std::chrono::milliseconds allowed)
{
    std::lock_guard<std::mutex> hold(g_standInLock);
    g_standIn.program = program;
    g_standIn.argument = argument;
    g_standIn.fixedMs = allowed.count();
}

// The codec has memory faults on corrupt bit streams that no check of the
// header can rule out, and loops without end on others, so it decodes in a
// process of its own with a time limit: a fault or a loop there costs the
// file, not the program. That process is a program of its own, not a copy
// of this one: a copy of a process with other threads may find a lock one
// of them held (the allocator's) taken for ever. It shares nothing with
// this process but a copy of the bytes, an anonymous file it fills with its
// report and pixels, and a pipe for the size its header declares. A decode
// is good when that report is complete, and the decoder exited with status
// 0 where its end could be seen.
bool decodeJxr(const unsigned char* bytes, size_t size, int& width, int& height, int& layout, cv::Mat& pixels)
{
    if (bytes == nullptr || !plausibleContainer(bytes, size))
        return false;
    const DecodeLimits limits;
    const std::string program = limits.program.empty() ? decoderProgram() : limits.program;
    if (program.empty()) {
        logNotStarted(program, 0);
        return false;
    }
    // Above the descriptors the decoder is given, so none is overwritten
    // before it is passed on.
    Descriptor given, shared, sizeIn, sizeOut;
    given.fd = aboveGivenDescriptors(::memfd_create("kiv-jxr-bytes", MFD_CLOEXEC));
    shared.fd = aboveGivenDescriptors(::memfd_create("kiv-jxr-decode", MFD_CLOEXEC));
    int ends[2];
    if (given.fd < 0 || shared.fd < 0 || ::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    sizeIn.fd = ends[0];
    sizeOut.fd = aboveGivenDescriptors(ends[1]);
    if (sizeOut.fd < 0 || !KIVNS::writeAll(given.fd, bytes, size))
        return false;

    std::vector<char*> argv {const_cast<char*>(program.c_str())};
    if (!limits.argument.empty())
        argv.push_back(const_cast<char*>(limits.argument.c_str()));
    argv.push_back(nullptr);
    StartRequest request;
    request.program = program.c_str();
    request.argv = argv.data();
    request.envp = environ;
    const int moves[3][2] = {{given.fd, kJxrBytesFd}, {shared.fd, kJxrReportFd}, {sizeOut.fd, kJxrDeclaredFd}};
    std::memcpy(request.moves, moves, sizeof moves);
    request.processorLimit = jxrProcessorLimit(limits.allowedFor(kJxrMaxPixels));
    request.descriptorLimit = openDescriptorLimit();
    const Clock::time_point start = Clock::now();
    DecodingChild child;
    int error = 0;
    if (!child.start(request, error)) {
        logNotStarted(program, error);
        return false;
    }
    ::close(sizeOut.fd);
    sizeOut.fd = -1;
    if (!child.await(sizeIn.fd, limits, start) || (child.seen() && !child.exited()))
        return false;

    struct stat st {};
    if (::fstat(shared.fd, &st) != 0 || st.st_size < static_cast<off_t>(kPixelsAt))
        return false;
    Mapping map;
    map.size = static_cast<size_t>(st.st_size);
    map.at = ::mmap(nullptr, map.size, PROT_READ, MAP_SHARED, shared.fd, 0);
    if (map.at == MAP_FAILED)
        return false;
    const unsigned char* base = static_cast<const unsigned char*>(map.at);
    if (!reportComplete(base))
        return false;
    ChildReport report;
    std::memcpy(&report, base, sizeof report);
    if (report.decoded == 2)
        return true;
    const int type = typeOfLayout(report.layout);
    if (report.decoded != 1 || type < 0 || report.width < 1 || report.height < 1 ||
        static_cast<long long>(report.width) * report.height > kJxrMaxPixels ||
        report.bytes != static_cast<uint64_t>(report.width) * report.height * CV_ELEM_SIZE(type) ||
        report.bytes > map.size - kPixelsAt)
        return false;
    pixels = cv::Mat(report.height, report.width, type, const_cast<unsigned char*>(base) + kPixelsAt).clone();
    width = report.width;
    height = report.height;
    layout = report.layout;
    return true;
}

bool decodeJxr(const std::string& path, int& width, int& height, int& layout, cv::Mat& pixels)
{
    MappedFile file;
    if (!file.open(path))
        return false;
    return decodeJxr(reinterpret_cast<const unsigned char*>(file.data()), file.size(), width, height, layout,
                     pixels);
}

bool encodeJxr(std::vector<unsigned char>& out, unsigned width, unsigned height, int kind, const void* pixels)
{
    if (static_cast<unsigned>(kind) > 3u)
        return true;
    static const PKPixelFormatGUID* const formats[] = {nullptr, &GUID_PKPixelFormat32bppGrayFloat,
                                                       &GUID_PKPixelFormat128bppRGBFloat,
                                                       &GUID_PKPixelFormat128bppRGBAFloat};
    static const unsigned pixelBytes[] = {0, 4, 12, 16};
    // The codec keeps sizes and strides in signed and unsigned 32 bits.
    if (kind == 0 || pixels == nullptr || width == 0 || height == 0 || width > 0x7FFFFFFFu / 16 ||
        height > 0x7FFFFFFFu || static_cast<long long>(width) * height > kJxrMaxPixels)
        return false;

    CWMIStrCodecParam params;
    std::memset(&params, 0, sizeof params);
    params.uiDefaultQPIndex = 1;
    params.uiDefaultQPIndexAlpha = 1;
    params.cfColorFormat = YUV_444;
    params.bdBitDepth = BD_LONG;
    params.olOverlap = OL_ONE;
    params.bfBitstreamFormat = FREQUENCY;
    params.bProgressiveMode = 1;

    out.clear();
    ByteStream stream(out);
    Encoder encoder;
    if (!encoder.create(IID_PKImageWmpEncode))
        return false;
    if (Failed(encoder->Initialize(encoder.get(), &stream.ws, &params, sizeof params)))
        return false;
    encoder->WMP.wmiSCP.uiDefaultQPIndex = 1;
    if (encoder->WMP.wmiSCP.uAlphaMode == 2)
        encoder->WMP.wmiSCP_Alpha.uiDefaultQPIndex = params.uiDefaultQPIndexAlpha;
    if (Failed(encoder->SetPixelFormat(encoder.get(), *formats[kind])) ||
        Failed(encoder->SetSize(encoder.get(), static_cast<I32>(width), static_cast<I32>(height))) ||
        Failed(encoder->SetResolution(encoder.get(), 100.0f, 100.0f)))
        return false;

    // The samples as the codec takes them: four floats a pixel for both
    // colour kinds (a 128bppRGBFloat pixel has a fourth, unused float), and
    // values the codec would not keep already zero.
    const size_t n = static_cast<size_t>(width) * height;
    const int step = kind == JxrElementGreyFloat ? 1 : 4;
    const int given = kind == JxrElementRgbFloat ? 3 : step;
    // An alpha channel is coded only in an alpha mode of its own.
    const int coded = kind == JxrElementRgbaFloat && encoder->WMP.wmiSCP.uAlphaMode == 0 ? 3 : given;
    const float* in = static_cast<const float*>(pixels);
    const JxrFloatCoding coding = jxrFloatCoding(in, n, given, coded);
    std::vector<float> copy;
    const float* source = in;
    if (kind == JxrElementRgbFloat || coding.tinyValues) {
        copy.assign(n * step, 0.0f);
        for (size_t i = 0; i < n; ++i) {
            for (int c = 0; c < given; ++c) {
                const float v = in[i * given + c];
                copy[i * step + c] = c < coded && std::fabs(v) < coding.smallest ? 0.0f : v;
            }
        }
        source = copy.data();
    }
    encoder->WMP.wmiSCP.nLenMantissaOrShift = static_cast<U8>(coding.mantissaBits);
    encoder->WMP.wmiSCP_Alpha.nLenMantissaOrShift = static_cast<U8>(coding.mantissaBits);
    // The codec takes the pixels as writable but only reads them.
    const bool ok =
        !Failed(encoder->WritePixels(encoder.get(), height, reinterpret_cast<U8*>(const_cast<float*>(source)),
                                     width * (kind == JxrElementRgbFloat ? 16 : pixelBytes[kind]))) &&
        !Failed(encoder->Terminate(encoder.get()));
    if (ok)
        encoder.completed();
    return ok;
}

bool encodeJxr(const std::string& path, unsigned width, unsigned height, int kind, const void* pixels)
{
    if (static_cast<unsigned>(kind) > 3u)
        return true;
    std::vector<unsigned char> bytes;
    return encodeJxr(bytes, width, height, kind, pixels) && writeJxrBytes(path, bytes);
}

bool writeJxrBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    KIVNS::KivSafeFileWriter file;
    if (!file.open(path))
        return false;
    file.write(bytes.data(), bytes.size());
    return file.commit();
}

} // namespace kiv3dio
