#include "JxrCodec.h"

#include "JxrDecodeReport.h"
#include "MappedFile.h"
#include "PathText.h"
#include "KivSafeFileWriter.h"
#include "KivWriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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
    std::mutex lock;
    std::string program;
    std::string argument;
    long long fixedMs = 0;
};

DecoderStandIn& standIn()
{
    static DecoderStandIn seam;
    return seam;
}

// What one decode runs and how long it may take, fixed when it starts.
struct DecodeLimits {
    std::string program;
    std::string argument;
    long long fixedMs = 0;

    DecodeLimits()
    {
        DecoderStandIn& seam = standIn();
        std::lock_guard<std::mutex> hold(seam.lock);
        program = seam.program;
        argument = seam.argument;
        fixedMs = seam.fixedMs;
    }

    std::chrono::milliseconds allowedFor(long long pixels) const
    {
        if (fixedMs > 0)
            return std::chrono::milliseconds(fixedMs);
        const long long megapixels = ((std::min)((std::max)(pixels, 0LL), kJxrMaxPixels) + 999999) / 1000000;
        return kJxrTimeFloor + kJxrTimePerMegapixel * megapixels;
    }
};

// A second guard should the library not be there to end the decoder: the
// kernel ends it once it has used more processor time than it is allowed
// in all. Soft and hard limits alike, so it gets SIGKILL, not a core dump.
void limitProcessorTime(pid_t pid, std::chrono::milliseconds allowed)
{
    const rlim_t seconds = static_cast<rlim_t>(allowed.count() / 1000 + 2);
    const rlimit limit {seconds, seconds};
    ::prlimit(pid, RLIMIT_CPU, &limit, nullptr);
}

// The decoding program lies beside the library or program this code is
// part of.
const std::string& decoderProgram()
{
    static const std::string program = [] {
        std::string self;
        Dl_info info {};
        if (::dladdr(reinterpret_cast<void*>(&limitProcessorTime), &info) != 0 && info.dli_fname != nullptr &&
            info.dli_fname[0] == '/') {
            self = info.dli_fname;
        } else {
            char path[PATH_MAX];
            const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
            if (n <= 0 || static_cast<size_t>(n) >= sizeof path)
                return std::string();
            self.assign(path, static_cast<size_t>(n));
        }
        return self.substr(0, self.rfind('/') + 1) + "kiv-jxr-decode";
    }();
    return program;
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

struct SpawnActions {
    posix_spawn_file_actions_t list {};
    bool ready = ::posix_spawn_file_actions_init(&list) == 0;
    SpawnActions() = default;
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions()
    {
        if (ready)
            ::posix_spawn_file_actions_destroy(&list);
    }
};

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

// The decoding child, killed and reaped unless it was reaped already, so no
// path leaves it running or a zombie.
class DecodingChild {
public:
    explicit DecodingChild(pid_t pid) : m_pid(pid) {}
    DecodingChild(const DecodingChild&) = delete;
    DecodingChild& operator=(const DecodingChild&) = delete;
    ~DecodingChild()
    {
        if (m_reaped)
            return;
        // Not reaped yet, so the number is still this child's.
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    // Waits until the child exits or its time is up, without spinning.
    // True with its wait status when it exited within its time. The time is
    // the processor time the child uses, so a busy machine, which gives it
    // less of the processor, does not cost the file; it starts with the
    // floor and grows once the child reports the pixel count its header
    // declares on sizeFd. A child that does not use its time (it waits on
    // something, or never gets to run) is killed once kJxrIdleFactor times
    // its time has passed on the clock since `start`.
    bool await(int sizeFd, const DecodeLimits& limits, Clock::time_point start, int& status)
    {
        Descriptor exit;
        exit.fd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        bool watching = exit.fd >= 0;
        clockid_t used {};
        const bool timed = ::clock_getcpuclockid(m_pid, &used) == 0;
        std::chrono::milliseconds allowed = limits.allowedFor(0);
        pollfd fds[2] = {{sizeFd, POLLIN, 0}, {exit.fd, POLLIN, 0}};
        for (;;) {
            if (!watching || fds[1].revents != 0) {
                const pid_t got = ::waitpid(m_pid, &status, WNOHANG);
                if (got == m_pid) {
                    m_reaped = true;
                    return true;
                }
                if (got < 0 && errno != EINTR) {
                    // Reaped elsewhere (children ignored): nothing left to kill.
                    m_reaped = true;
                    return false;
                }
                if (watching && (fds[1].revents & POLLIN) == 0) {
                    // The descriptor failed: poll the child instead.
                    watching = false;
                    fds[1].fd = -1;
                }
            }
            const Clock::time_point now = Clock::now();
            const auto processorLeft = allowed - (timed ? processorTime(used, now - start) : now - start);
            const auto clockLeft = start + allowed * kJxrIdleFactor - now;
            // One process uses its processor time no faster than the clock
            // runs, so it is looked at again when it could have used it up.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>((std::min)(processorLeft, clockLeft));
            if (left.count() <= 0)
                return false;
            // Without a descriptor to wait on, the child is looked at
            // every few milliseconds.
            const long long wait = watching ? left.count() : (std::min)(static_cast<long long>(left.count()), 10LL);
            const int timeout = static_cast<int>((std::min)(wait, static_cast<long long>(INT_MAX)));
            fds[0].revents = fds[1].revents = 0;
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
                return false;
            if (fds[0].revents != 0) {
                long long declared = 0;
                const ssize_t got = ::read(sizeFd, &declared, sizeof declared);
                if (got == static_cast<ssize_t>(sizeof declared)) {
                    allowed = limits.allowedFor(declared);
                    limitProcessorTime(m_pid, allowed);
                }
                if (got >= 0 || errno != EINTR)
                    fds[0].fd = -1;
            }
        }
    }

private:
    pid_t m_pid;
    bool m_reaped = false;
};

} // namespace

void setJxrDecodeTestSeam(const std::string& program, const std::string& argument, std::chrono::milliseconds allowed)
{
    DecoderStandIn& seam = standIn();
    std::lock_guard<std::mutex> hold(seam.lock);
    seam.program = program;
    seam.argument = argument;
    seam.fixedMs = allowed.count();
}

// The codec has memory faults on corrupt bit streams that no check of the
// header can rule out, and loops without end on others, so it decodes in a
// process of its own with a time limit: a fault or a loop there costs the
// file, not the program. That process is a program of its own, not a copy
// of this one: a copy of a process with other threads may find a lock one
// of them held (the allocator's) taken for ever. It shares nothing with
// this process but a copy of the bytes, an anonymous file it fills with its
// report and pixels, and a pipe for the size its header declares.
bool decodeJxr(const unsigned char* bytes, size_t size, int& width, int& height, int& layout, cv::Mat& pixels)
{
    if (bytes == nullptr || !plausibleContainer(bytes, size))
        return false;
    const DecodeLimits limits;
    const std::string& program = limits.program.empty() ? decoderProgram() : limits.program;
    if (program.empty())
        return false;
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

    SpawnActions actions;
    if (!actions.ready || ::posix_spawn_file_actions_adddup2(&actions.list, given.fd, kJxrBytesFd) != 0 ||
        ::posix_spawn_file_actions_adddup2(&actions.list, shared.fd, kJxrReportFd) != 0 ||
        ::posix_spawn_file_actions_adddup2(&actions.list, sizeOut.fd, kJxrDeclaredFd) != 0 ||
        // The codec's complaints about damaged files are no one's business.
        ::posix_spawn_file_actions_addopen(&actions.list, STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0)
        return false;
    std::vector<char*> argv {const_cast<char*>(program.c_str())};
    if (!limits.argument.empty())
        argv.push_back(const_cast<char*>(limits.argument.c_str()));
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions.list, nullptr, argv.data(), environ) != 0)
        return false;
    DecodingChild child(pid);
    limitProcessorTime(pid, limits.allowedFor(kJxrMaxPixels));
    ::close(sizeOut.fd);
    sizeOut.fd = -1;
    int status = 0;
    if (!child.await(sizeIn.fd, limits, start, status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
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
