#include "KivFastLoggerPrivate.h"

#include "LoggerTestHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using KIVNS::KivFastLoggerPrivate;
using KIVNS::KivLogRecord;

namespace {

// Each test process logs into a folder of its own, so that no other
// process's records rotate its file away while it reads it.
class OwnLogFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<kivtest::TempDir>();
        setenv("XDG_CACHE_HOME", m_dir->path().c_str(), 1);
    }
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<kivtest::TempDir> m_dir;
};

const ::testing::Environment* const g_ownLogFolder = ::testing::AddGlobalTestEnvironment(new OwnLogFolder);

class LoggerCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        KivFastLoggerPrivate::SetCaptureHook([this](const KivLogRecord& r) {
            std::lock_guard<std::mutex> lock(mutex);
            records.push_back(r);
        });
    }
    void TearDown() override { KivFastLoggerPrivate::SetCaptureHook({}); }

    std::mutex mutex;
    std::vector<KivLogRecord> records;
};

} // namespace

TEST_F(LoggerCapture, RecordsCarryTheFourArguments)
{
    KivFastLoggerPrivate log;
    log.Log("start", "KivResample", "Resample", 219);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].tag, "start");
    EXPECT_EQ(records[0].module, "KivResample");
    EXPECT_EQ(records[0].function, "Resample");
    EXPECT_EQ(records[0].line, 219);
}

TEST_F(LoggerCapture, LiteralRecordsCarryTheFourArgumentsToo)
{
    KivFastLoggerPrivate().LogLiteral("start", "KivImageOperation", "Compare", 73);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].tag, "start");
    EXPECT_EQ(records[0].module, "KivImageOperation");
    EXPECT_EQ(records[0].function, "Compare");
    EXPECT_EQ(records[0].line, 73);
}

TEST_F(LoggerCapture, NullTextsAreLoggedEmpty)
{
    KivFastLoggerPrivate().Log(nullptr, nullptr, nullptr, 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].tag.empty());
}

TEST_F(LoggerCapture, ManyThreadsLoseNoRecordAndFileLinesStayWhole)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            KivFastLoggerPrivate log;
            for (int i = 0; i < kPerThread; ++i)
                log.Log("start", "Module", ("f" + std::to_string(t)).c_str(), i);
        });
    }
    for (auto& th : threads)
        th.join();
    ASSERT_EQ(records.size(), static_cast<size_t>(kThreads * kPerThread));
    std::set<std::pair<std::string, int>> seen;
    for (const auto& r : records)
        seen.emplace(r.function, r.line);
    EXPECT_EQ(seen.size(), records.size());

    KivFastLoggerPrivate::Flush();
    std::ifstream in(KivFastLoggerPrivate::LogFilePath());
    ASSERT_TRUE(in.good());
    std::string line;
    int whole = 0;
    while (std::getline(in, line)) {
        if (line.find(" start Module::f") != std::string::npos)
            ++whole;
    }
    EXPECT_GE(whole, kThreads * kPerThread);
}

TEST_F(LoggerCapture, OverlongNamesAreCutButTheLineStaysOne)
{
    const std::string module = "Overlong" + std::to_string(::getpid());
    const std::string longName(2000, 'x');
    KivFastLoggerPrivate().Log("end", module.c_str(), longName.c_str(), 7);
    KivFastLoggerPrivate().Log("end", module.c_str(), "after", 8);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].function, longName);

    KivFastLoggerPrivate::Flush();
    std::ifstream in(KivFastLoggerPrivate::LogFilePath());
    std::string line;
    int cut = 0, after = 0;
    while (std::getline(in, line)) {
        if (line.find(" end " + module + "::xxx") != std::string::npos) {
            ++cut;
            EXPECT_LT(line.size(), 300u);
            EXPECT_EQ(line.substr(line.size() - 3), "x:7");
        }
        if (line.find(" end " + module + "::after:8") != std::string::npos)
            ++after;
    }
    EXPECT_EQ(cut, 1);
    EXPECT_EQ(after, 1);
}

// Processes share the log file: each one's lines must arrive whole.
TEST(KivFastLoggerPrivate, ProcessesSharingTheFileNeverSplitLines)
{
    constexpr int kChildren = 4;
    constexpr int kPerChild = 3000;
    const std::string stem = "Shared" + std::to_string(::getpid()) + "_";
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string module = stem + std::to_string(c);
            KivFastLoggerPrivate log;
            for (int i = 0; i < kPerChild; ++i)
                log.Log("start", module.c_str(), "Operation", i);
            KivFastLoggerPrivate::Flush();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
    }

    std::ifstream in(KivFastLoggerPrivate::LogFilePath());
    std::string line;
    std::vector<int> whole(kChildren, 0);
    int broken = 0;
    while (std::getline(in, line)) {
        const size_t at = line.find(" start " + stem);
        if (at == std::string::npos)
            continue;
        const size_t number = at + 7 + stem.size();
        const int child = line[number] - '0';
        const bool wellFormed = line.compare(0, 2, "20") == 0 &&
                                line.compare(number + 1, 11, "::Operation") == 0 &&
                                line.find(" start ", at + 1) == std::string::npos;
        if (wellFormed && child >= 0 && child < kChildren)
            ++whole[child];
        else
            ++broken;
    }
    EXPECT_EQ(broken, 0);
    for (int c = 0; c < kChildren; ++c)
        EXPECT_EQ(whole[c], kPerChild) << c;
}

namespace {

int countContaining(const std::string& path, const std::string& text)
{
    int n = 0;
    for (const std::string& line : readLines(path))
        n += line.find(text) != std::string::npos;
    return n;
}

} // namespace

TEST(KivFastLoggerPrivate, RecordsReachTheFileWithoutAFurtherCall)
{
    kivtest::TempDir dir;
    const int result = kivtest::runInChild([&] {
        useLogFolder(dir.path());
        KivFastLoggerPrivate().Log("start", "Late", "Operation", 1);
        // The writer wakes every 50 ms; the bound leaves room for a busy machine.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (countContaining(dir.path() + "/kiv/kiv.log", " start Late::Operation:1") == 1)
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 1;
    });
    EXPECT_EQ(result, 0);
}

// A thread logging without pause fills its ring faster than the writer
// empties it: each record either reaches the file or is counted as dropped.
TEST(KivFastLoggerPrivate, EveryRecordIsWrittenOrCountedAsDropped)
{
    constexpr int kRecords = 30000;
    kivtest::TempDir dir;
    const int result = kivtest::runInChild([&] {
        useLogFolder(dir.path(), "67108864");
        KivFastLoggerPrivate log;
        for (int i = 0; i < kRecords; ++i)
            log.LogLiteral("start", "Busy", "Operation", i);
        KivFastLoggerPrivate::Flush();
        const unsigned long long dropped = KivFastLoggerPrivate::DroppedRecords();
        const int written = countContaining(dir.path() + "/kiv/kiv.log", " start Busy::Operation:");
        if (dropped == 0)
            return 1; // the ring was meant to overflow
        return written + dropped == kRecords ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

// A ring left by a thread that ended is taken over by the next thread; the
// records still in it keep the thread that logged them.
TEST(KivFastLoggerPrivate, RecordsKeepTheirThreadWhenARingChangesHands)
{
    kivtest::TempDir dir;
    const int result = kivtest::runInChild([&] {
        useLogFolder(dir.path());
        auto logOnce = [](int line) {
            KivFastLoggerPrivate().Log("start", "Handover", "Operation", line);
            return static_cast<unsigned long>(pthread_self());
        };
        unsigned long first = 0;
        unsigned long second = 0;
        std::thread([&] { first = logOnce(1); }).join();
        // A thread that starts now would be given the ended thread's id
        // again: a thread that does not log takes it first.
        std::atomic<bool> done{false};
        std::thread spacer([&done] {
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        std::thread([&] { second = logOnce(2); }).join();
        done = true;
        spacer.join();
        KivFastLoggerPrivate::Flush();
        if (first == second)
            return 3; // the ids cannot tell the records apart
        auto hex = [](unsigned long v) {
            char text[32];
            std::snprintf(text, sizeof text, "[%lx]", v);
            return std::string(text);
        };
        const std::vector<std::string> lines = readLines(dir.path() + "/kiv/kiv.log");
        if (lines.size() != 2)
            return 1;
        const bool firstOk = lines[0].find(hex(first) + " start Handover::Operation:1") != std::string::npos;
        const bool secondOk = lines[1].find(hex(second) + " start Handover::Operation:2") != std::string::npos;
        return firstOk && secondOk ? 0 : 2;
    });
    if (result == 3)
        GTEST_SKIP() << "the second thread was given the first one's id";
    EXPECT_EQ(result, 0);
}

// A thread that logs faster than records can be written (small files,
// rotated all the time) keeps neither a flush nor the writer busy for ever:
// each takes what was there when it began.
TEST(KivFastLoggerPrivate, AFlushEndsWhileAnotherThreadLogsWithoutPause)
{
    kivtest::TempDir dir;
    const int result = kivtest::runInChild([&] {
        useLogFolder(dir.path(), "4096", "2");
        std::atomic<bool> stop{false};
        std::thread flood([&stop] {
            KivFastLoggerPrivate log;
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
                log.LogLiteral("start", "KivImageOperation", "Flood", i);
        });
        std::atomic<bool> flushed{false};
        std::thread flusher([&flushed] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            KivFastLoggerPrivate::Flush();
            flushed = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!flushed && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool ended = flushed;
        stop = true;
        flood.join();
        if (!ended)
            _exit(1); // the flusher cannot be joined
        flusher.join();
        return 0;
    });
    EXPECT_EQ(result, 0);
}

namespace {

// Runs `logSome` in a child that logs into `dir` and then aborts, its
// crash handler flushing the log; returns the lines of the child's log file.
std::vector<std::string> linesAfterAbort(const kivtest::TempDir& dir, const std::function<void()>& logSome)
{
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return {};
    }
    if (pid == 0) {
        useLogFolder(dir.path());
        std::signal(SIGABRT, flushThenDie);
        logSome();
        std::abort();
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    return readLines(dir.path() + "/kiv/kiv.log");
}

} // namespace

// The records just before an abort are written by the crash handler's flush.
TEST(KivFastLoggerPrivate, ACrashFlushWritesTheLastRecords)
{
    kivtest::TempDir dir;
    const std::vector<std::string> lines = linesAfterAbort(dir, [] {
        KivFastLoggerPrivate log;
        for (int i = 0; i < 9; ++i)
            log.Log("start", "Crashing", "Operation", i);
    });
    ASSERT_EQ(lines.size(), 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_NE(lines[i].find(" start Crashing::Operation:" + std::to_string(i)), std::string::npos) << lines[i];
}

// Records that keep only the addresses of their texts read in the file like
// copied ones, in order with them, also when the crash flush writes them.
TEST(KivFastLoggerPrivate, LiteralAndCopiedRecordsShareTheFileLines)
{
    kivtest::TempDir dir;
    const std::vector<std::string> lines = linesAfterAbort(dir, [] {
        KivFastLoggerPrivate log;
        for (int i = 0; i < 6; ++i) {
            if (i % 2 == 0)
                log.LogLiteral("start", "Mixed", "Operation", i);
            else
                log.Log("start", std::string("Mixed").c_str(), "Operation", i);
            if (i == 2)
                KivFastLoggerPrivate::Flush();
        }
    });
    ASSERT_EQ(lines.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const std::string tail = " start Mixed::Operation:" + std::to_string(i);
        EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail) << lines[i];
    }
}

// Records that keep the addresses of texts which then go, as a library's do
// when it unloads, read as they were logged once CopyLiteralTexts has run:
// texts cut where the writer cuts texts it reads by address, null texts
// empty, the records of every thread, also one that has ended. The texts'
// memory is freed before the records are written (the sanitizer's build
// finds any read of it).
TEST(KivFastLoggerPrivate, LiteralTextsCopiedBeforeTheyGoReadAsLogged)
{
    kivtest::TempDir dir;
    const int result = kivtest::runInChild([&] {
        useLogFolder(dir.path());
        std::vector<std::unique_ptr<char[]>> texts;
        const auto text = [&texts](const std::string& value) {
            texts.push_back(std::make_unique<char[]>(value.size() + 1));
            std::memcpy(texts.back().get(), value.c_str(), value.size() + 1);
            return texts.back().get();
        };
        KivFastLoggerPrivate log;
        log.LogLiteral(text("start"), text("Unloading"), text("Operation"), 1);
        log.LogLiteral(nullptr, text("Unloading"), nullptr, 2);
        log.LogLiteral(text(std::string(40, 't')), text(std::string(40, 'm')), text(std::string(60, 'f')), 3);
        std::thread([&] { KivFastLoggerPrivate().LogLiteral(text("end"), text("Unloading"), text("Thread"), 4); }).join();
        KivFastLoggerPrivate::CopyLiteralTexts();
        texts.clear();
        KivFastLoggerPrivate::Flush();
        std::vector<std::string> bodies;
        for (const std::string& line : readLines(dir.path() + "/kiv/kiv.log"))
            bodies.push_back(line.substr(line.find("] ") + 2));
        std::sort(bodies.begin(), bodies.end());
        const std::vector<std::string> expected{
            " Unloading:::2", "end Unloading::Thread:4", "start Unloading::Operation:1",
            std::string(32, 't') + " " + std::string(32, 'm') + "::" + std::string(48, 'f') + ":3"};
        return bodies == expected ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

// The log window's last lines before an abort, still waiting for the writer,
// are written by the crash flush too: each line once, as the level lets it
// through, beside the records, whole and within the cap. The writer is kept
// from the file meanwhile, as if it had not woken yet.
TEST(KivFastLoggerPrivate, ACrashFlushWritesTheLastTextLines)
{
    struct Case {
        const char* name;
        const char* level;
        const char* maxBytes;
        int lines;         // text lines logged before the abort
        bool flushedFirst; // the first line written before the others
        bool records;
    };
    // With a cap, the first lines up to it; otherwise all of them.
    const Case cases[] = {
        {"a few lines", "info", nullptr, 3, false, true},
        {"more than a buffer", "info", nullptr, 200, false, true},
        {"some written before", "info", nullptr, 5, true, true},
        {"records off", "warning", nullptr, 4, false, false},
        {"past the cap", "info", "4096", 200, false, true},
    };
    for (const Case& c : cases) {
        kivtest::TempDir dir;
        const std::vector<std::string> lines = linesAfterAbort(dir, [&] {
            setenv("KIV_LOG_LEVEL", c.level, 1);
            if (c.maxBytes)
                setenv("KIV_LOG_MAX_FILE_BYTES", c.maxBytes, 1);
            if (!c.flushedFirst)
                holdLogLock(dir.path());
            KivFastLoggerPrivate().Log("start", "Crashing", "Operation", 1);
            for (int i = 0; i < c.lines; ++i) {
                KivFastLoggerPrivate::LogText(KivFastLoggerPrivate::TextError, "Journal",
                                              "Sim3D-0001 line " + std::to_string(i) + " before the crash");
                if (i == 0 && c.flushedFirst) {
                    KivFastLoggerPrivate::Flush();
                    holdLogLock(dir.path());
                }
            }
        });
        std::vector<int> seen(static_cast<std::size_t>(c.lines), 0);
        int records = 0;
        std::size_t bytes = 0;
        for (const std::string& line : lines) {
            bytes += line.size() + 1;
            EXPECT_EQ(line.compare(0, 2, "20"), 0) << c.name << ": " << line;
            records += line.find(" start Crashing::Operation:1") != std::string::npos;
            const std::size_t at = line.find("] ERROR Journal: Sim3D-0001 line ");
            if (at == std::string::npos)
                continue;
            const std::size_t number = line.find_first_of("0123456789", at + 32);
            const int i = std::atoi(line.c_str() + number);
            ASSERT_TRUE(i >= 0 && i < c.lines) << c.name << ": " << line;
            EXPECT_EQ(line.substr(line.size() - 17), " before the crash") << c.name << ": " << line;
            ++seen[static_cast<std::size_t>(i)];
        }
        EXPECT_EQ(records, c.records ? 1 : 0) << c.name;
        int written = 0;
        for (int i = 0; i < c.lines; ++i) {
            EXPECT_LE(seen[static_cast<std::size_t>(i)], 1) << c.name << ": line " << i;
            written += seen[static_cast<std::size_t>(i)];
            if (!c.maxBytes) {
                EXPECT_EQ(seen[static_cast<std::size_t>(i)], 1) << c.name << ": line " << i;
            } else if (i > 0 && seen[static_cast<std::size_t>(i)] == 1) {
                EXPECT_EQ(seen[static_cast<std::size_t>(i - 1)], 1) << c.name << ": line " << i << " after a gap";
            }
        }
        if (c.maxBytes) {
            EXPECT_LE(bytes, static_cast<std::size_t>(std::atol(c.maxBytes))) << c.name;
            EXPECT_GT(written, 0) << c.name;
        }
    }
}

// Null texts reach the file as empty texts, whether copied or kept by address.
TEST(KivFastLoggerPrivate, NullTextsAreWrittenEmpty)
{
    kivtest::TempDir dir;
    const int result = kivtest::runInChild([&] {
        useLogFolder(dir.path());
        KivFastLoggerPrivate log;
        log.LogLiteral(nullptr, nullptr, nullptr, 5);
        log.Log(nullptr, nullptr, nullptr, 6);
        log.LogLiteral("start", nullptr, "Operation", 7);
        KivFastLoggerPrivate::Flush();
        const std::vector<std::string> lines = readLines(dir.path() + "/kiv/kiv.log");
        const char* const tails[] = {"]  :::5", "]  :::6", "] start ::Operation:7"};
        if (lines.size() != 3)
            return 1;
        for (int i = 0; i < 3; ++i) {
            const std::string tail = tails[i];
            if (lines[i].size() < tail.size() || lines[i].compare(lines[i].size() - tail.size(), tail.size(), tail) != 0)
                return 2 + i;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
}

// A folder that cannot be made, or a disk that is full: every call still
// returns at once with success, and the lost records are counted.
TEST(KivFastLoggerPrivate, UnwritableFolderOrFullDiskDropsAndCounts)
{
    kivtest::TempDir dir;
    kivtest::writeFileBytes(dir.file("plain-file"), "x");
    ::mkdir(dir.file("full").c_str(), 0755);
    ::mkdir(dir.file("full/kiv").c_str(), 0755);
    ASSERT_EQ(::symlink("/dev/full", dir.file("full/kiv/kiv.log").c_str()), 0);

    for (const std::string& cache : {dir.file("plain-file"), dir.file("full")}) {
        const int result = kivtest::runInChild([&] {
            useLogFolder(cache);
            KivFastLoggerPrivate log;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 20000; ++i) {
                if (log.Log("start", "Lost", "Operation", i) != 0)
                    return 1;
            }
            const auto spent = std::chrono::steady_clock::now() - start;
            KivFastLoggerPrivate::Flush();
            if (KivFastLoggerPrivate::DroppedRecords() != 20000)
                return 2;
            // Far above what 20000 records cost on a busy machine, far below
            // a wait of a few milliseconds on the file for each.
            return spent < std::chrono::seconds(30) ? 0 : 3;
        });
        EXPECT_EQ(result, 0) << cache;
    }
}

// Several processes rotate one folder: it never holds more files than the
// setting, no file passes the size limit, and every line stays whole.
TEST(KivFastLoggerPrivate, RotationKeepsTheCapWithSeveralWriters)
{
    constexpr long kMaxBytes = 16384;
    constexpr int kFiles = 3;
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 6000;
    kivtest::TempDir dir;
    std::vector<pid_t> children;
    for (int c = 0; c < kWriters; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            useLogFolder(dir.path(), "16384", "3");
            KivFastLoggerPrivate log;
            for (int i = 0; i < kPerWriter; ++i) {
                log.Log("start", "Rotating", ("w" + std::to_string(c)).c_str(), i);
                if (i % 1000 == 999)
                    KivFastLoggerPrivate::Flush();
            }
            KivFastLoggerPrivate::Flush();
            ::_exit(KivFastLoggerPrivate::DroppedRecords() == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::string folder = dir.file("kiv");
    DIR* listing = ::opendir(folder.c_str());
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> logs;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.rfind("kiv.log", 0) == 0)
            logs.push_back(name);
    }
    ::closedir(listing);
    EXPECT_EQ(logs.size(), static_cast<size_t>(kFiles));
    for (const std::string& name : logs) {
        struct stat st {};
        ASSERT_EQ(::stat((folder + "/" + name).c_str(), &st), 0);
        EXPECT_LE(st.st_size, kMaxBytes) << name;
        if (name != "kiv.log") {
            EXPECT_GT(st.st_size, kMaxBytes / 2) << name;
        }
        for (const std::string& line : readLines(folder + "/" + name)) {
            const bool whole = line.compare(0, 2, "20") == 0 && line.find(" start Rotating::w") != std::string::npos &&
                               line.find(" start ", line.find(" start ") + 1) == std::string::npos;
            EXPECT_TRUE(whole) << line;
        }
    }
}

// Text lines of a log window reach the file as whole lines when the
// settings' level lets their level through, also where the start and end
// records are off.
TEST(KivFastLoggerPrivate, TextLinesFollowTheLevelAndStayOneLine)
{
    struct Case {
        const char* setting;
        bool info, warning, error, records;
    };
    const Case cases[] = {
        {"info", true, true, true, true},
        {"warning", false, true, true, false},
        {"error", false, false, true, false},
        {"off", false, false, false, false},
    };
    for (const Case& c : cases) {
        kivtest::TempDir dir;
        const int result = kivtest::runInChild([&] {
            useLogFolder(dir.path());
            setenv("KIV_LOG_LEVEL", c.setting, 1);
            KivFastLoggerPrivate::LogText(KivFastLoggerPrivate::TextInfo, "Journal", "Sim3D-0001 opened");
            KivFastLoggerPrivate::LogText(KivFastLoggerPrivate::TextWarning, "Journal",
                                          "Width refused:\nValue = 99999");
            KivFastLoggerPrivate::LogText(KivFastLoggerPrivate::TextError, "Journal", "Sim3D-0001 lost");
            KivFastLoggerPrivate().Log("start", "Journal", "Operation", 1);
            KivFastLoggerPrivate::Flush();
            return 0;
        });
        ASSERT_EQ(result, 0) << c.setting;
        const std::string file = dir.file("kiv/kiv.log");
        EXPECT_EQ(countContaining(file, "] INFO Journal: Sim3D-0001 opened"), c.info ? 1 : 0) << c.setting;
        EXPECT_EQ(countContaining(file, "] WARN Journal: Width refused: Value = 99999"), c.warning ? 1 : 0)
            << c.setting;
        EXPECT_EQ(countContaining(file, "] ERROR Journal: Sim3D-0001 lost"), c.error ? 1 : 0) << c.setting;
        EXPECT_EQ(countContaining(file, " start Journal::Operation:1"), c.records ? 1 : 0) << c.setting;
        for (const std::string& line : readLines(file))
            EXPECT_EQ(line.compare(0, 2, "20"), 0) << line;
    }
}

// A text longer than the limit is cut between two characters.
TEST(KivFastLoggerPrivate, AnOverlongTextIsCutBetweenCharacters)
{
    kivtest::TempDir dir;
    const std::string marker = "Cut" + std::to_string(::getpid());
    std::string text = marker + " ";
    while (text.size() < KivFastLoggerPrivate::MaxTextBytes() + 10)
        text += "\xc3\xa9"; // two bytes each
    const int result = kivtest::runInChild([&] {
        useLogFolder(dir.path());
        KivFastLoggerPrivate::LogText(KivFastLoggerPrivate::TextInfo, "Journal", text);
        KivFastLoggerPrivate::Flush();
        return 0;
    });
    ASSERT_EQ(result, 0);
    int found = 0;
    for (const std::string& line : readLines(dir.file("kiv/kiv.log"))) {
        const size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        ++found;
        const std::string kept = line.substr(at);
        EXPECT_LE(kept.size(), KivFastLoggerPrivate::MaxTextBytes());
        EXPECT_GE(kept.size(), KivFastLoggerPrivate::MaxTextBytes() - 1);
        EXPECT_EQ(text.compare(0, kept.size(), kept), 0);
        EXPECT_EQ((kept.size() - marker.size() - 1) % 2, 0u);
    }
    EXPECT_EQ(found, 1);
}

// A log window hears each shown text line stamped once: with the time
// kiv.log gives it and in the file's order, from several threads at once,
// and also the lines the settings' level keeps out of the file; not the
// lines meant for the file alone, and once removed, no more. The child
// answers 0, 1 when the file and the window disagree, 2 when lines were
// heard that should not be or not heard that should.
TEST(KivFastLoggerPrivate, TextLineListenersHearTheFilesLinesInItsOrderWithItsTimes)
{
    for (const char* setting : {"info", "warning"}) {
        SCOPED_TRACE(setting);
        kivtest::TempDir dir;
        const int result = kivtest::runInChild([&] {
            useLogFolder(dir.path());
            setenv("KIV_LOG_LEVEL", setting, 1);
            std::mutex mutex;
            std::vector<std::string> heard;
            const int key = KivFastLoggerPrivate::AddTextLineListener([&](const KIVNS::KivLogTextLine& line) {
                const char* name = line.level == KivFastLoggerPrivate::TextError     ? "ERROR"
                                   : line.level == KivFastLoggerPrivate::TextWarning ? "WARN"
                                                                                     : "INFO";
                std::lock_guard<std::mutex> lock(mutex);
                heard.push_back(line.time + " " + name + " " + line.module + ": " + line.text);
            });
            const KivFastLoggerPrivate::TextLevel levels[] = {KivFastLoggerPrivate::TextInfo,
                                                              KivFastLoggerPrivate::TextWarning,
                                                              KivFastLoggerPrivate::TextError};
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([t, &levels] {
                    for (int i = 0; i < 100; ++i) {
                        KivFastLoggerPrivate::LogShownText(levels[(t + i) % 3], "Heard",
                                                           "thread " + std::to_string(t) + " line\n" + std::to_string(i));
                        if (i % 10 == 0)
                            KivFastLoggerPrivate::LogText(levels[i % 3], "Heard", "file only");
                    }
                });
            for (std::thread& t : threads)
                t.join();
            KivFastLoggerPrivate::RemoveTextLineListener(key);
            KivFastLoggerPrivate::LogShownText(KivFastLoggerPrivate::TextError, "Heard", "after");
            KivFastLoggerPrivate::Flush();
            if (heard.size() != 400 || std::any_of(heard.begin(), heard.end(), [](const std::string& line) {
                    return line.find(" Heard: thread ") == std::string::npos;
                }))
                return 2;
            // The file's lines without their thread.
            std::vector<std::string> written;
            for (const std::string& line : readLines(dir.file("kiv/kiv.log")))
                if (line.find(" Heard: thread ") != std::string::npos)
                    written.push_back(line.substr(0, 23) + " " + line.substr(line.find("] ") + 2));
            std::vector<std::string> expected;
            for (const std::string& line : heard)
                if (std::string(setting) == "info" || line.compare(24, 5, "INFO ") != 0)
                    expected.push_back(line);
            return written == expected ? 0 : 1;
        });
        EXPECT_EQ(result, 0);
    }
}

TEST_F(LoggerCapture, TextLinesReachTheHook)
{
    KivFastLoggerPrivate::LogText(KivFastLoggerPrivate::TextWarning, "Journal", "Width refused");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].tag, "WARN");
    EXPECT_EQ(records[0].module, "Journal");
    EXPECT_EQ(records[0].function, "Width refused");
    EXPECT_EQ(records[0].line, 0);
}

namespace {

volatile sig_atomic_t g_crashFlushes = 0;

void crashFlush(int)
{
    KivFastLoggerPrivate::FlushFromSignal();
    g_crashFlushes = g_crashFlushes + 1;
}

// The thread of this process that waits in flock, as the kernel numbers
// it; 0 when none does.
pid_t threadWaitingForALock()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return 0;
    pid_t found = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        std::ifstream call(std::string("/proc/self/task/") + entry->d_name + "/syscall");
        long number = -1;
        if (entry->d_name[0] != '.' && call >> number && number == SYS_flock)
            found = static_cast<pid_t>(std::atol(entry->d_name));
    }
    ::closedir(tasks);
    return found;
}

} // namespace

// A crash flush while a drain holds a batch that it has taken from memory
// and not yet written: here the drain waits for the lock file, which the
// test holds, so the flush meets it there every time. Each line reaches the
// file once, whether the flush runs on another thread or interrupts the
// drain's own thread. The child answers 0, 10 + the lines written twice, 3
// when a line is missing, 1 when no drain came to wait for the lock.
TEST(KivFastLoggerPrivate, ACrashFlushBesideADrainWritesEachLineOnce)
{
    constexpr int kLines = 50;
    const struct {
        const char* name;
        bool records;
        bool texts;
        bool onDrainThread;
    } cases[] = {
        {"records", true, false, false},
        {"text lines", false, true, false},
        {"records, text lines behind them", true, true, false},
        {"records, on the drain's thread", true, false, true},
        {"text lines, on the drain's thread", false, true, true},
    };
    for (const auto& c : cases) {
        kivtest::TempDir dir;
        const int result = kivtest::runInChild([&] {
            useLogFolder(dir.path());
            const std::string folder = dir.path() + "/kiv";
            const int lock = holdLogLock(dir.path());
            if (lock < 0)
                return 1;
            struct sigaction action {};
            action.sa_handler = crashFlush;
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            ::sigaction(SIGUSR1, &action, nullptr);
            for (int i = 0; i < kLines; ++i) {
                if (c.records)
                    KivFastLoggerPrivate().Log("start", "Held", "Operation", i);
                if (c.texts)
                    KivFastLoggerPrivate::LogText(KivFastLoggerPrivate::TextWarning, "Held",
                                                  "line " + std::to_string(i) + ".");
            }
            // A drain on another thread takes the batch and waits for the
            // lock: the writer's, or else this one's.
            std::thread flusher([] { KivFastLoggerPrivate::Flush(); });
            pid_t drain = 0;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while ((drain = threadWaitingForALock()) == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (drain == 0)
                _exit(1);
            if (c.onDrainThread)
                ::syscall(SYS_tgkill, ::getpid(), drain, SIGUSR1);
            else
                ::raise(SIGUSR1);
            while (g_crashFlushes == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ::flock(lock, LOCK_UN);
            flusher.join();
            KivFastLoggerPrivate::Flush();
            std::vector<int> records(kLines, 0);
            std::vector<int> texts(kLines, 0);
            for (const std::string& line : readLines(folder + "/kiv.log")) {
                std::size_t at = line.find(" start Held::Operation:");
                if (at != std::string::npos)
                    ++records[static_cast<std::size_t>(std::atoi(line.c_str() + at + 23))];
                at = line.find(" WARN Held: line ");
                if (at != std::string::npos)
                    ++texts[static_cast<std::size_t>(std::atoi(line.c_str() + at + 17))];
            }
            int twice = 0;
            bool missing = false;
            for (int i = 0; i < kLines; ++i) {
                for (const auto& [seen, logged] : {std::pair(records[i], c.records), std::pair(texts[i], c.texts)}) {
                    twice += seen > 1 ? seen - 1 : 0;
                    missing = missing || (logged && seen == 0);
                }
            }
            return twice > 0 ? 10 + std::min(twice, 200) : missing ? 3 : 0;
        });
        EXPECT_EQ(result, 0) << c.name;
    }
}
