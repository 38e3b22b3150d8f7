#include "JxrCodec.h"

#include "MappedFile.h"
#include "PathText.h"
#include "KivSafeFileWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <climits>
#include <cstring>
#include <ctime>
#include <limits>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: the codec's headers define many short macros.
#include <JXRGlue.h>

namespace kiv3dio {

namespace {

// The codec reads and writes through this stream, over bytes of ours, so
// it never opens a path itself: reads past the end fail instead of
// returning short, and an encoded file reaches the disk only through the
// safe writer.
struct ByteStream {
    WMPStream ws {};
    const unsigned char* data = nullptr; // read side
    std::vector<unsigned char>* sink = nullptr; // write side
    size_t size = 0;
    size_t pos = 0;

    ByteStream(const unsigned char* bytes, size_t n) : data(bytes), size(n) { hook(); }
    explicit ByteStream(std::vector<unsigned char>& out) : sink(&out) { hook(); }
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    static ByteStream& of(WMPStream* me) { return *static_cast<ByteStream*>(me->state.pvObj); }

    void hook()
    {
        ws.state.pvObj = this;
        ws.fMem = 0;
        ws.Close = [](WMPStream** me) -> ERR {
            // Owned by the caller; the codec only lets go of it.
            *me = nullptr;
            return WMP_errSuccess;
        };
        ws.EOS = [](WMPStream* me) -> Bool {
            const ByteStream& s = of(me);
            return s.pos >= s.size;
        };
        // The codec reads its bit stream in fixed packets and takes a short
        // last packet for granted, as with a file; the missing bytes read
        // as zeros. Nothing at all left to read is an error.
        ws.Read = [](WMPStream* me, void* pv, size_t cb) -> ERR {
            ByteStream& s = of(me);
            if (s.data == nullptr || s.pos >= s.size)
                return cb == 0 ? WMP_errSuccess : WMP_errFileIO;
            const size_t n = (std::min)(cb, s.size - s.pos);
            std::memcpy(pv, s.data + s.pos, n);
            std::memset(static_cast<unsigned char*>(pv) + n, 0, cb - n);
            s.pos += n;
            return WMP_errSuccess;
        };
        ws.Write = [](WMPStream* me, const void* pv, size_t cb) -> ERR {
            ByteStream& s = of(me);
            if (s.sink == nullptr)
                return WMP_errFileIO;
            try {
                if (s.sink->size() < s.pos + cb)
                    s.sink->resize(s.pos + cb);
            } catch (...) {
                return WMP_errOutOfMemory;
            }
            std::memcpy(s.sink->data() + s.pos, pv, cb);
            s.pos += cb;
            s.size = s.sink->size();
            return WMP_errSuccess;
        };
        ws.SetPos = [](WMPStream* me, size_t offPos) -> ERR {
            // Like a file, a position past the end is taken; reads there fail.
            of(me).pos = offPos;
            return WMP_errSuccess;
        };
        ws.GetPos = [](WMPStream* me, size_t* poffPos) -> ERR {
            *poffPos = of(me).pos;
            return WMP_errSuccess;
        };
    }
};

// Owns one codec object. The codec's release frees its coding state only
// after a complete image; a run that stopped part-way hands it back here.
// (After a complete image the state must be left alone: in spatial order
// the codec has already torn part of it down.)
template <typename Codec, Int (*terminate)(CTXSTRCODEC)>
class CodecObject {
public:
    CodecObject() = default;
    CodecObject(const CodecObject&) = delete;
    CodecObject& operator=(const CodecObject&) = delete;
    ~CodecObject()
    {
        if (m_codec == nullptr)
            return;
        if (!m_complete) {
            for (CTXSTRCODEC* state : {&m_codec->WMP.ctxSC, &m_codec->WMP.ctxSC_Alpha}) {
                if (*state != nullptr) {
                    terminate(*state);
                    *state = nullptr;
                }
            }
        }
        m_codec->Release(&m_codec);
    }

    bool create(const PKIID& iid)
    {
        return !Failed(PKCodecFactory_CreateCodec(&iid, reinterpret_cast<void**>(&m_codec)));
    }
    Codec* get() const { return m_codec; }
    Codec* operator->() const { return m_codec; }
    void completed() { m_complete = true; }

private:
    Codec* m_codec = nullptr;
    bool m_complete = false;
};
using Decoder = CodecObject<PKImageDecode, ImageStrDecTerm>;
using Encoder = CodecObject<PKImageEncode, ImageStrEncTerm>;

bool sameFormat(const PKPixelFormatGUID& a, const PKPixelFormatGUID& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The 8-bit colour formats: bytes a pixel, and whether red comes first.
struct Colour8 {
    int bytes = 0;
    bool redFirst = false;
};

Colour8 colour8Of(const PKPixelFormatGUID& f)
{
    const struct {
        const PKPixelFormatGUID* format;
        Colour8 layout;
    } rows[] = {
        {&GUID_PKPixelFormat24bppBGR, {3, false}},  {&GUID_PKPixelFormat24bppRGB, {3, true}},
        {&GUID_PKPixelFormat32bppBGR, {4, false}},  {&GUID_PKPixelFormat32bppBGRA, {4, false}},
        {&GUID_PKPixelFormat32bppPBGRA, {4, false}}, {&GUID_PKPixelFormat32bppRGB, {4, true}},
        {&GUID_PKPixelFormat32bppRGBA, {4, true}},  {&GUID_PKPixelFormat32bppPRGBA, {4, true}},
    };
    for (const auto& row : rows) {
        if (sameFormat(f, *row.format))
            return row.layout;
    }
    return {};
}

// Pixels decoded in their own layout, spread in place to blue, green, red
// and 255 (right to left, so no byte is overwritten before it is read).
// The codec's own 24-to-32-bit converter scrambles rows in place.
void spreadColour8(cv::Mat& pixels, const Colour8& layout)
{
    for (int r = 0; r < pixels.rows; ++r) {
        unsigned char* row = pixels.ptr<unsigned char>(r);
        for (int c = pixels.cols - 1; c >= 0; --c) {
            const unsigned char* p = row + static_cast<size_t>(c) * layout.bytes;
            const unsigned char first = p[0], second = p[1], third = p[2];
            unsigned char* out = row + 4 * static_cast<size_t>(c);
            out[0] = layout.redFirst ? third : first;
            out[1] = second;
            out[2] = layout.redFirst ? first : third;
            out[3] = 255;
        }
    }
}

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

bool insideStream(U32 offset, U32 count, size_t size)
{
    return count > 0 && offset <= size && count <= size - offset;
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

// What the decoding child leaves at the start of its shared file; the
// pixels follow at kPixelsAt.
struct ChildReport {
    int32_t decoded = 0; // 1: pixels follow; 2: a pixel format without a layout
    int32_t width = 0;
    int32_t height = 0;
    int32_t layout = -1;
    uint64_t bytes = 0;
};
constexpr size_t kPixelsAt = 4096;

int typeOfLayout(int layout)
{
    switch (layout) {
    case JxrColour8: return CV_8UC4;
    case JxrGreyFloat: return CV_32F;
    case JxrPointsFloat: return CV_32FC4;
    default: return -1;
    }
}

std::atomic<void (*)()> g_testChildStep {nullptr};
std::atomic<long long> g_testAllowedMs {0};

// How long one decode may take, fixed when it starts.
struct DecodeLimits {
    void (*childStep)() = g_testChildStep.load();
    long long fixedMs = g_testAllowedMs.load();

    std::chrono::milliseconds allowedFor(long long pixels) const
    {
        if (fixedMs > 0)
            return std::chrono::milliseconds(fixedMs);
        const long long megapixels = ((std::min)((std::max)(pixels, 0LL), kJxrMaxPixels) + 999999) / 1000000;
        return kJxrTimeFloor + kJxrTimePerMegapixel * megapixels;
    }
};

// A second guard should the parent not be there to kill the child: the
// kernel ends it once it has used more processor time than it is allowed in
// all. Soft and hard limits alike, so it gets SIGKILL, not a core dump.
void limitProcessorTime(std::chrono::milliseconds allowed)
{
    const rlim_t seconds = static_cast<rlim_t>(allowed.count() / 1000 + 2);
    const rlimit limit {seconds, seconds};
    ::setrlimit(RLIMIT_CPU, &limit);
}

// Runs in the child: decodes into the shared file and reports there. The
// file grows from zeros, so channels the codec leaves unwritten (the alpha
// of a file without one) read as 0. The pixel count the header declares
// goes to sizeFd first, so the parent can allow time for it. Exit code 0
// once the report is written.
int decodeInto(int fd, int sizeFd, const DecodeLimits& limits, const unsigned char* bytes, size_t size)
{
    ByteStream stream(bytes, size);
    Decoder decoder;
    if (!decoder.create(IID_PKImageWmpDecode) || Failed(decoder->Initialize(decoder.get(), &stream.ws)))
        return 1;
    // The codec reads a short stream as if zeros followed; a truncated file
    // is refused here instead of decoding to made-up pixels. The reference
    // encoder records a planar alpha plane's byte count as the whole
    // file's, so only its start is checked.
    const WmpDEMisc& parts = decoder->WMP.wmiDEMisc;
    if (!insideStream(parts.uImageOffset, parts.uImageByteCount, size) || parts.uAlphaOffset >= size)
        return 1;
    PKPixelFormatGUID format;
    I32 w = 0, h = 0;
    if (Failed(decoder->GetPixelFormat(decoder.get(), &format)) || Failed(decoder->GetSize(decoder.get(), &w, &h)))
        return 1;
    // The codec trusts its header's size for every buffer it makes.
    const long long declared = static_cast<long long>(w) * h;
    if (w < 1 || h < 1 || declared > kJxrMaxPixels)
        return 1;
    limitProcessorTime(limits.allowedFor(declared));
    if (::write(sizeFd, &declared, sizeof declared) != static_cast<ssize_t>(sizeof declared))
        return 1;
    // An alpha plane of the file is decoded too, not left at zero.
    if (decoder->WMP.bHasAlpha)
        decoder->WMP.wmiSCP.uAlphaMode = 2;
    decoder->WMP.wmiI.cThumbnailWidth = decoder->WMP.wmiI.cWidth;
    decoder->WMP.wmiI.cThumbnailHeight = decoder->WMP.wmiI.cHeight;

    ChildReport report;
    const Colour8 colour = colour8Of(format);
    if (colour.bytes != 0)
        report.layout = JxrColour8;
    else if (sameFormat(format, GUID_PKPixelFormat32bppGrayFloat))
        report.layout = JxrGreyFloat;
    else if (sameFormat(format, GUID_PKPixelFormat128bppRGBAFloat))
        report.layout = JxrPointsFloat;
    const int type = typeOfLayout(report.layout);
    const size_t n = type < 0 ? 0 : static_cast<size_t>(w) * h * CV_ELEM_SIZE(type);
    if (::ftruncate(fd, static_cast<off_t>(kPixelsAt + n)) != 0)
        return 1;
    void* map = ::mmap(nullptr, kPixelsAt + n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return 1;
    unsigned char* base = static_cast<unsigned char*>(map);
    report.decoded = 2;
    if (type >= 0) {
        cv::Mat out(h, w, type, base + kPixelsAt);
        const PKRect rect {0, 0, w, h};
        if (Failed(decoder->Copy(decoder.get(), &rect, out.data, static_cast<U32>(out.step[0]))))
            return 1;
        if (report.layout == JxrColour8)
            spreadColour8(out, colour);
        decoder.completed();
        report.decoded = 1;
        report.width = w;
        report.height = h;
        report.bytes = n;
    }
    std::memcpy(base, &report, sizeof report);
    return 0;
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
                if (got == static_cast<ssize_t>(sizeof declared))
                    allowed = limits.allowedFor(declared);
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

void setJxrDecodeTestSeam(void (*childStep)(), std::chrono::milliseconds allowed)
{
    g_testChildStep.store(childStep);
    g_testAllowedMs.store(allowed.count());
}

// The codec has memory faults on corrupt bit streams that no check of the
// header can rule out, and loops without end on others, so it decodes in a
// child process of its own with a time limit: a fault or a loop there costs
// the file, not the program. The child shares nothing with this process but
// an anonymous file it fills with its report and pixels, and a pipe for the
// size its header declares.
bool decodeJxr(const unsigned char* bytes, size_t size, int& width, int& height, int& layout, cv::Mat& pixels)
{
    if (bytes == nullptr || !plausibleContainer(bytes, size))
        return false;
    const DecodeLimits limits;
    const Clock::time_point start = Clock::now();
    Descriptor shared;
    shared.fd = ::memfd_create("kiv-jxr-decode", MFD_CLOEXEC);
    int ends[2];
    if (shared.fd < 0 || ::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    Descriptor sizeIn, sizeOut;
    sizeIn.fd = ends[0];
    sizeOut.fd = ends[1];
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        limitProcessorTime(limits.allowedFor(kJxrMaxPixels));
        // The codec's complaints about damaged files are no one's business.
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0)
            ::dup2(quiet, STDERR_FILENO);
        if (limits.childStep != nullptr)
            limits.childStep();
        ::_exit(decodeInto(shared.fd, sizeOut.fd, limits, bytes, size));
    }
    ::close(sizeOut.fd);
    sizeOut.fd = -1;
    DecodingChild child(pid);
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
