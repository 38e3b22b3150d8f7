#include "KivFastLoggerPrivate.h"

#include <gtest/gtest.h>

#include <fstream>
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
    // Other test processes append to the same file: this one's lines carry
    // a module name of their own.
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
            EXPECT_LT(line.size(), 600u);
            EXPECT_EQ(line.back(), 'x');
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
