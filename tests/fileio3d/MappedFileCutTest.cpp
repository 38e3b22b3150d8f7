// A file cut short or rewritten after it was opened, at a known moment: the
// ways a reader touches its bytes each report the change or read the bytes
// as they were, and none raises a bus error.
#include "FileLoad.h"
#include "KivInputFile.h"
#include "MappedFile.h"
#include "TextBands.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

using namespace kiv3dio;

namespace {

constexpr size_t kBytes = size_t(3) << 20;
constexpr size_t kKept = 5000;

// Lines of 64 characters.
std::string text()
{
    std::string s(kBytes, 'x');
    for (size_t i = 63; i < kBytes; i += 64)
        s[i] = '\n';
    return s;
}

bool cut(const std::string& path, size_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool done = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    if (fd >= 0)
        ::close(fd);
    return done;
}

// Ways another program leaves a file at the size it had.
struct Rewrite {
    const char* what;
    bool changes;
    std::function<bool(const std::string& path)> apply;
};

const Rewrite kRewrites[] = {
    {"left alone", false, [](const std::string&) { return true; }},
    {"cut to nothing and written again", true,
     [](const std::string& path) {
         std::string other = text();
         other[kBytes / 2] = 'y';
         const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
         const bool done = fd >= 0 && ::write(fd, other.data(), other.size()) == static_cast<ssize_t>(other.size());
         if (fd >= 0)
             ::close(fd);
         return done;
     }},
    {"changed in place", true,
     [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
         const bool done = fd >= 0 && ::pwrite(fd, "y", 1, kBytes / 2) == 1;
         if (fd >= 0)
             ::close(fd);
         return done;
     }},
    {"touched", true, [](const std::string& path) { return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0; }},
};

// Reads half of the mapped file's bytes straight from the map.
size_t sumOfFirstHalf(const MappedFile& f)
{
    size_t sum = 0;
    for (size_t i = 0; i < kBytes / 2; ++i)
        sum += static_cast<unsigned char>(f.data()[i]);
    return sum;
}

} // namespace

// A file rewritten at its size between two reads of one load, or between
// its opening and its read: every way of reading it refuses it, as it
// refuses a file cut short, while a file left alone reads whole.
TEST(MappedFileCut, RewritesAtTheSameSizeAreRefused)
{
    using Change = std::function<bool()>;
    const struct {
        const char* reader;
        // Reads, changes the file, reads on; true when the load refused.
        std::function<bool(const std::string& path, const Change& change)> refused;
    } readers[] = {
        {"mapped, read from the map and checked at the end",
         [](const std::string& path, const Change& change) {
             MappedFile f;
             EXPECT_TRUE(f.open(path, false));
             EXPECT_GT(sumOfFirstHalf(f), 0u);
             EXPECT_TRUE(change());
             try {
                 f.readIn(f.data() + kBytes / 2, f.data() + kBytes);
                 f.checkWhole();
             } catch (const FileChanged&) {
                 return true;
             }
             return false;
         }},
        {"mapped, read by read calls",
         [](const std::string& path, const Change& change) {
             MappedFile f;
             EXPECT_TRUE(f.open(path, false));
             std::string half(kBytes / 2, '\0');
             EXPECT_TRUE(f.readAt(0, half.data(), half.size()));
             EXPECT_TRUE(change());
             return !f.readAt(kBytes / 2, half.data(), half.size());
         }},
        // The reader checks nothing once it has read: the load's end does.
        {"mapped, closed at the end of its load",
         [](const std::string& path, const Change& change) {
             const FileLoad load;
             {
                 MappedFile f;
                 EXPECT_TRUE(f.open(path, false));
                 EXPECT_GT(sumOfFirstHalf(f), 0u);
                 EXPECT_TRUE(change());
             }
             return !load.whole();
         }},
        {"copied in at the opening, then read by read calls",
         [](const std::string& path, const Change& change) {
             MappedFile f;
             EXPECT_TRUE(f.open(path));
             EXPECT_TRUE(change());
             char tail = 0;
             return !f.readAt(kBytes - 1, &tail, 1);
         }},
        {"read whole after its opening",
         [](const std::string& path, const Change& change) {
             KIVNS::KivInputFile f;
             EXPECT_TRUE(f.open(path));
             EXPECT_TRUE(change());
             std::string bytes;
             return !f.readAll(bytes, kBytes);
         }},
    };
    kivtest::TempDir dir;
    const std::string path = dir.file("t.txt");
    for (const auto& r : readers) {
        for (const Rewrite& w : kRewrites) {
            kivtest::writeFileBytes(path, text());
            // A file read while another program rewrites it was most often
            // written long before.
            ASSERT_TRUE(kivtest::dateBack(path, 60));
            EXPECT_EQ(r.refused(path, [&] { return w.apply(path); }), w.changes) << r.reader << ", " << w.what;
        }
    }
}

// A mapped file read in bands: whatever touches a page the file no longer
// holds reports FileChanged, read calls report failure, and the bytes that
// are still there read as they were.
TEST(MappedFileCut, MappedReadsReportTheCut)
{
    const struct {
        const char* what;
        std::function<void(const MappedFile&)> touch;
    } cases[] = {
        {"read straight from the map", [](const MappedFile& f) {
             volatile char c = f.data()[kBytes - 1];
             EXPECT_EQ(c, 0);
             f.checkWhole();
         }},
        // The page the cut falls in stays in the file: past the cut it
        // reads as zeros without any bus error.
        {"read straight from the page the cut falls in", [](const MappedFile& f) {
             volatile char c = f.data()[kKept + 1];
             EXPECT_EQ(c, 0);
             f.checkWhole();
         }},
        {"band read in", [](const MappedFile& f) { f.readIn(f.data() + kBytes / 2, f.data() + kBytes); }},
        {"band let go after reading it", [](const MappedFile& f) {
             volatile char c = f.data()[kBytes / 2];
             (void)c;
             f.dropPages(f.data() + kBytes / 2, f.data() + kBytes);
         }},
        {"bands cut at line ends", [](const MappedFile& f) { splitTextBands(f, f.data(), f.data() + kBytes); }},
        {"bands counted", [](const MappedFile& f) {
             const std::vector<TextBand> bands = {{f.data(), f.data() + kBytes / 2},
                                                  {f.data() + kBytes / 2, f.data() + kBytes}};
             bandStarts(f, bands, [](const TextBand& b) { return countLines(b.begin, b.end); });
         }},
    };
    kivtest::TempDir dir;
    const std::string path = dir.file("t.txt");
    const std::string bytes = text();
    for (const auto& c : cases) {
        kivtest::writeFileBytes(path, bytes);
        MappedFile file;
        ASSERT_TRUE(file.open(path, false)) << c.what;
        ASSERT_EQ(file.size(), kBytes) << c.what;
        ASSERT_TRUE(cut(path, kKept)) << c.what;
        EXPECT_THROW(c.touch(file), FileChanged) << c.what;
        char tail = 0;
        EXPECT_FALSE(file.readAt(kBytes - 1, &tail, 1)) << c.what;
        EXPECT_EQ(std::string(file.data(), kKept), bytes.substr(0, kKept)) << c.what;
    }
}

// A file read whole at its opening keeps the bytes it had then.
TEST(MappedFileCut, WholeReadKeepsTheBytesOfItsOpening)
{
    kivtest::TempDir dir;
    const std::string path = dir.file("t.txt");
    const std::string bytes = text();
    kivtest::writeFileBytes(path, bytes);
    MappedFile file;
    ASSERT_TRUE(file.open(path));
    ASSERT_TRUE(cut(path, kKept));
    EXPECT_EQ(std::string(file.data(), file.size()), bytes);
    EXPECT_NO_THROW(file.checkWhole());
}

// A bus error outside the maps being read still ends the process.
TEST(MappedFileCutDeathTest, OtherBusErrorsStillEndTheProcess)
{
    kivtest::TempDir dir;
    const std::string path = dir.file("t.txt");
    kivtest::writeFileBytes(path, text());
    EXPECT_DEATH(
        {
            MappedFile watched;
            watched.open(path, false);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            void* map = ::mmap(nullptr, kBytes, PROT_READ, MAP_PRIVATE, fd, 0);
            cut(path, kKept);
            volatile char c = static_cast<const char*>(map)[kBytes - 1];
            (void)c;
        },
        "");
}

namespace {

// A mapped load meets a cut, which it must report rather than die of.
bool cutUnderALoad(const std::string& path)
{
    kivtest::writeFileBytes(path, text());
    MappedFile f;
    if (!f.open(path, false) || !cut(path, kKept))
        return false;
    try {
        volatile char c = f.data()[kBytes - 1];
        (void)c;
        f.checkWhole();
    } catch (const FileChanged&) {
        return true;
    }
    return false;
}

// Touches a page its own map of the file no longer holds.
void faultOutsideTheWatchedMaps(const std::string& path)
{
    kivtest::writeFileBytes(path, text());
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    void* map = ::mmap(nullptr, kBytes, PROT_READ, MAP_PRIVATE, fd, 0);
    cut(path, kKept);
    volatile char c = static_cast<const char*>(map)[kBytes - 1];
    (void)c;
}

volatile sig_atomic_t g_sentSeen = 0;

// The program's own handler: counts the signals sent to it and leaves at
// the first fault, with what it saw.
void programHandler(int, siginfo_t* info, void*)
{
    if (info->si_code <= 0) {
        g_sentSeen = g_sentSeen + 1;
        return;
    }
    ::_exit(g_sentSeen == 1 ? 42 : 43);
}

void setDisposition(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

} // namespace

// A bus error that the watched maps did not cause, sent or raised by a
// fault elsewhere, goes where it would have gone without them: the default
// action ends the process by it, an ignored one is dropped, and a handler
// of the program's, set before the first map, sees it. Maps read after it
// are still watched.
TEST(MappedFileBusErrorDeathTest, SignalsTheMapsDidNotCauseArePassedOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kivtest::TempDir dir;
    const std::string path = dir.file("t.txt");
    const std::string other = dir.file("u.txt");
    const struct {
        const char* what;
        std::function<void()> run;
        std::function<bool(int)> ends;
    } cases[] = {
        {"raised, default action",
         [&] {
             setDisposition(SIG_DFL);
             if (cutUnderALoad(path))
                 ::raise(SIGBUS);
             ::_exit(5);
         },
         testing::KilledBySignal(SIGBUS)},
        {"sent by kill, default action",
         [&] {
             setDisposition(SIG_DFL);
             if (cutUnderALoad(path))
                 ::kill(::getpid(), SIGBUS);
             ::_exit(5);
         },
         testing::KilledBySignal(SIGBUS)},
        {"queued, default action",
         [&] {
             setDisposition(SIG_DFL);
             if (cutUnderALoad(path))
                 ::sigqueue(::getpid(), SIGBUS, sigval{});
             ::_exit(5);
         },
         testing::KilledBySignal(SIGBUS)},
        {"raised, ignored, then a cut under a load",
         [&] {
             setDisposition(SIG_IGN);
             if (cutUnderALoad(path) && ::raise(SIGBUS) == 0 && cutUnderALoad(path))
                 ::_exit(6);
             ::_exit(5);
         },
         testing::ExitedWithCode(6)},
        {"raised to the program's handler, then a cut under a load, then a fault elsewhere",
         [&] {
             struct sigaction action {};
             action.sa_sigaction = programHandler;
             action.sa_flags = SA_SIGINFO;
             sigemptyset(&action.sa_mask);
             ::sigaction(SIGBUS, &action, nullptr);
             if (cutUnderALoad(path) && ::raise(SIGBUS) == 0 && cutUnderALoad(path))
                 faultOutsideTheWatchedMaps(other);
             ::_exit(5);
         },
         testing::ExitedWithCode(42)},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(c.run(), c.ends, "") << c.what;
}

// The handler runs on the alternate stack of a thread that has one, as the
// crash handler does, so that a fault on a full stack still reaches it.
TEST(MappedFileCut, BusErrorHandlerRunsOnTheAlternateStack)
{
    kivtest::TempDir dir;
    ASSERT_TRUE(cutUnderALoad(dir.file("t.txt")));
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &now), 0);
    EXPECT_NE(now.sa_flags & SA_SIGINFO, 0);
    EXPECT_NE(now.sa_flags & SA_ONSTACK, 0);
}

namespace {

volatile sig_atomic_t g_calls = 0;
const uintptr_t g_pageBytes = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));

void raiseAgain(int)
{
    ::raise(SIGBUS);
}

void countCalls(int)
{
    g_calls = g_calls + 1;
}

void returnFromFault(int, siginfo_t*, void*) {}

// Puts a page of zeros where the fault was, as a program mapping its own
// files might, and lets the access run again.
void mendFault(int, siginfo_t* info, void*)
{
    const auto page = reinterpret_cast<uintptr_t>(info->si_addr) / g_pageBytes * g_pageBytes;
    ::mmap(reinterpret_cast<void*>(page), g_pageBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
}

void raiseByDefaultAndLeave(int)
{
    std::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
    ::_exit(7);
}

void raiseAndLeave(int)
{
    ::raise(SIGBUS);
    ::_exit(7);
}

// Raises once more from inside itself: with the signal unblocked, the
// second call comes at once, inside the first.
void raiseNested(int)
{
    g_calls = g_calls + 1;
    if (g_calls == 1)
        ::raise(SIGBUS);
    ::_exit(g_calls == 2 ? 42 : 43);
}

void setHandler(void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

void setInfoHandler(void (*handler)(int, siginfo_t*, void*), int flags)
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

} // namespace

// A handler of the program's, set before the first map, is called as the
// kernel would have called it, its flags included: once and then the
// default for SA_RESETHAND, with the signal unblocked for SA_NODEFER. One
// that returns from a fault it cannot mend has the fault end the process
// as the default does, rather than be called for ever; one that mends it
// has the program run on. A child still running after the alarm was caught
// in a loop.
TEST(MappedFileBusErrorDeathTest, PreviousHandlersAreCalledAsTheirFlagsSay)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kivtest::TempDir dir;
    const std::string path = dir.file("t.txt");
    const std::string other = dir.file("u.txt");
    constexpr unsigned kAlarmSeconds = 20;
    const struct {
        const char* what;
        std::function<void()> run;
        std::function<bool(int)> ends;
    } cases[] = {
        {"one-shot, raising again from itself",
         [&] {
             setHandler(raiseAgain, SA_RESETHAND);
             if (cutUnderALoad(path))
                 ::raise(SIGBUS);
             ::_exit(5);
         },
         testing::KilledBySignal(SIGBUS)},
        {"one-shot, called once, then a cut under a load, then a second signal",
         [&] {
             setHandler(countCalls, SA_RESETHAND);
             if (cutUnderALoad(path) && ::raise(SIGBUS) == 0 && g_calls == 1 && cutUnderALoad(path))
                 ::raise(SIGBUS);
             ::_exit(5);
         },
         testing::KilledBySignal(SIGBUS)},
        {"one-shot, returning from a fault elsewhere",
         [&] {
             setInfoHandler(returnFromFault, SA_RESETHAND);
             if (cutUnderALoad(path))
                 faultOutsideTheWatchedMaps(other);
             ::_exit(5);
         },
         testing::KilledBySignal(SIGBUS)},
        {"returning from a fault elsewhere",
         [&] {
             setInfoHandler(returnFromFault, 0);
             if (cutUnderALoad(path))
                 faultOutsideTheWatchedMaps(other);
             ::_exit(5);
         },
         testing::KilledBySignal(SIGBUS)},
        {"mending a fault elsewhere and returning",
         [&] {
             setInfoHandler(mendFault, 0);
             if (cutUnderALoad(path))
                 faultOutsideTheWatchedMaps(other);
             ::_exit(cutUnderALoad(path) ? 6 : 5);
         },
         testing::ExitedWithCode(6)},
        {"no-defer, raising by the default and leaving",
         [&] {
             setHandler(raiseByDefaultAndLeave, SA_NODEFER);
             if (cutUnderALoad(path))
                 ::raise(SIGBUS);
             ::_exit(5);
         },
         testing::KilledBySignal(SIGBUS)},
        {"one-shot and no-defer, raising and leaving",
         [&] {
             setHandler(raiseAndLeave, SA_RESETHAND | SA_NODEFER);
             if (cutUnderALoad(path))
                 ::raise(SIGBUS);
             ::_exit(5);
         },
         testing::KilledBySignal(SIGBUS)},
        {"no-defer, raising from itself",
         [&] {
             setHandler(raiseNested, SA_NODEFER);
             if (cutUnderALoad(path))
                 ::raise(SIGBUS);
             ::_exit(5);
         },
         testing::ExitedWithCode(42)},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                ::alarm(kAlarmSeconds);
                c.run();
            },
            c.ends, "")
            << c.what;
    }
}
