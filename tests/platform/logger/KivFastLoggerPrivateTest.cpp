#include "KivFastLoggerPrivate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
