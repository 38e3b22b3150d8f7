#include "KivFastLoggerPrivate.h"

#include "FullFolder.h"
#include "LoggerTestHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using KIVNS::KivFastLoggerPrivate;

// Logging onto a full disk: lines stay whole, the gap is marked and the
// failure hook hears of it.

namespace {

// The lines of a log on a full disk, as the test reads them back.
struct FullDiskLog {
    std::vector<std::string> lines;
    bool endsWithANewLine = false;
};

FullDiskLog readFullDiskLog(const std::string& file)
{
    FullDiskLog log;
    const std::string bytes = kivtest::readFileBytes(file);
    log.endsWithANewLine = bytes.empty() || bytes.back() == '\n';
    log.lines = readLines(file);
    return log;
}

// The number after `text` in `line`, or -1.
long long numberAfter(const std::string& line, const std::string& text)
{
    const std::size_t at = line.find(text);
    if (at == std::string::npos)
        return -1;
    return std::atoll(line.c_str() + at + text.size());
}

// The child's answers, one number a line, in a file on a disk with room.
void writeAnswers(const std::string& file, const std::vector<long long>& answers)
{
    std::string text;
    for (long long a : answers)
        text += std::to_string(a) + "\n";
    kivtest::writeFileBytes(file, text);
}

std::vector<long long> readAnswers(const std::string& file)
{
    std::vector<long long> answers;
    for (const std::string& line : readLines(file))
        answers.push_back(std::atoll(line.c_str()));
    return answers;
}

const char kGapMarker[] = "] ERROR KivFastLogger: ";

} // namespace

// The log's disk fills while records and text lines go on being logged, a
// few at a time: the file ends with the last whole line that found room,
// never inside one. Once there is room again, one line says how many records
// were lost, when they were logged and why, and the next records follow it
// whole. The failure hook hears once that the file cannot be written,
// however many writes fail, and once more when the disk fills again.
TEST(KivFastLoggerPrivate, AFullDiskKeepsLinesWholeAndMarksTheGap)
{
    kivtest::FullFolder full({});
    if (!full.mounted())
        GTEST_SKIP() << "a full disk needs a tmpfs this process may mount";
    // Room for a page: the disk fills inside a batch of lines.
    full.leaveRoom(4096);
    kivtest::TempDir answers;
    constexpr int kFilling = 400;
    constexpr int kAfter = 5;
    const int result = kivtest::runInChild([&] {
        useLogFolder(full.path());
        std::mutex lock;
        std::vector<int> told;
        KivFastLoggerPrivate::SetWriteFailureHook([&](int error) {
            std::lock_guard<std::mutex> guard(lock);
            told.push_back(error);
        });
        auto toldSoFar = [&] {
            std::lock_guard<std::mutex> guard(lock);
            return told;
        };
        KivFastLoggerPrivate log;
        for (int i = 0; i < kFilling; ++i) {
            if (i % 3 == 0)
                KivFastLoggerPrivate::LogText(KivFastLoggerPrivate::TextInfo, "Filling", "text " + std::to_string(i));
            else
                log.Log("start", "Filling", "Operation", i);
            if (i % 7 == 6)
                KivFastLoggerPrivate::Flush();
        }
        KivFastLoggerPrivate::Flush();
        const unsigned long long lost = KivFastLoggerPrivate::DroppedRecords();
        const std::vector<int> whileFull = toldSoFar();

        full.makeRoom();
        for (int i = 0; i < kAfter; ++i)
            log.Log("start", "Room", "Operation", i);
        KivFastLoggerPrivate::Flush();
        const std::size_t toldWithRoom = toldSoFar().size();

        // The last page of the file has room left in it: enough lines to
        // pass it.
        full.fillAgain();
        for (int i = 0; i < kFilling; ++i) {
            log.Log("start", "FullAgain", "Operation", i);
            if (i % 7 == 6)
                KivFastLoggerPrivate::Flush();
        }
        KivFastLoggerPrivate::Flush();
        const std::vector<int> afterAll = toldSoFar();
        KivFastLoggerPrivate::SetWriteFailureHook({});
        writeAnswers(answers.file("answers"),
                     {static_cast<long long>(lost), static_cast<long long>(whileFull.size()),
                      whileFull.empty() ? 0 : whileFull.front(), static_cast<long long>(toldWithRoom),
                      static_cast<long long>(afterAll.size()), afterAll.empty() ? 0 : afterAll.back()});
        return 0;
    });
    ASSERT_EQ(result, 0);
    const std::vector<long long> a = readAnswers(answers.file("answers"));
    ASSERT_EQ(a.size(), 6u);
    const long long lost = a[0];
    EXPECT_GT(lost, 0) << "the disk was meant to fill";
    EXPECT_EQ(a[1], 1) << "the hook hears once while the disk is full";
    EXPECT_EQ(a[2], ENOSPC);
    EXPECT_EQ(a[3], 1) << "room again is no failure";
    EXPECT_GE(a[4], 2) << "a disk full again is told again";
    EXPECT_EQ(a[5], ENOSPC);

    const FullDiskLog log = readFullDiskLog(full.file("kiv/kiv.log"));
    EXPECT_TRUE(log.endsWithANewLine);
    // Before the gap the lines of the filling, the records in order and the
    // text lines in order (they are written apart), none left out; then the
    // marker; then the lines logged with room; then those of the disk full
    // again that found room in the file's last page, each gap between them
    // marked by the number of lines it took.
    int records = 0;
    int texts = 0;
    int markers = 0;
    int room = 0;
    long long nextAgain = 0;
    long long againWritten = 0;
    for (const std::string& line : log.lines) {
        ASSERT_EQ(line.compare(0, 2, "20"), 0) << line;
        // Nothing run on from a cut line.
        const std::size_t colons = std::count(line.begin(), line.end(), ':');
        const long long record = numberAfter(line, " start Filling::Operation:");
        const long long text = numberAfter(line, "] INFO Filling: text ");
        if (record >= 0 || text >= 0) {
            EXPECT_EQ(markers, 0) << "a line of the filling after the gap: " << line;
            if (record >= 0) {
                EXPECT_EQ(record, records / 2 * 3 + records % 2 + 1) << line;
                ++records;
            } else {
                EXPECT_EQ(text, texts * 3) << line;
                ++texts;
            }
            EXPECT_EQ(colons, record >= 0 ? 5u : 3u) << line;
            continue;
        }
        if (line.find(kGapMarker) != std::string::npos) {
            const long long count = numberAfter(line, kGapMarker);
            const std::string why = ": the file could not be written (No space left on device)";
            EXPECT_EQ(line.compare(line.size() - std::min(line.size(), why.size()), why.size(), why), 0) << line;
            // One time for lines logged within a tick of the clock.
            const std::string lostText = count == 1 ? " record lost, logged " : " records lost, logged ";
            EXPECT_TRUE(line.find(lostText + "from 20") != std::string::npos ||
                        line.find(lostText + "at 20") != std::string::npos)
                << line;
            if (markers++ == 0) {
                EXPECT_EQ(room, 0) << line;
                EXPECT_EQ(count, lost) << line;
            } else {
                EXPECT_EQ(room, kAfter) << line;
                nextAgain += count;
            }
            continue;
        }
        EXPECT_EQ(colons, 5u) << line;
        const long long withRoom = numberAfter(line, " start Room::Operation:");
        const long long again = numberAfter(line, " start FullAgain::Operation:");
        ASSERT_TRUE(withRoom >= 0 || again >= 0) << "a line cut or run together: " << line;
        EXPECT_GE(markers, 1) << line;
        if (withRoom >= 0) {
            EXPECT_EQ(withRoom, room++) << line;
        } else {
            EXPECT_EQ(room, kAfter) << line;
            EXPECT_EQ(again, nextAgain) << line;
            nextAgain = again + 1;
            ++againWritten;
        }
    }
    EXPECT_EQ(records + texts + lost, kFilling);
    EXPECT_GE(markers, 1);
    EXPECT_EQ(room, kAfter);
    EXPECT_LT(againWritten, kFilling);
}

// The gap's marker gives the times of the first and the last record lost,
// as they were logged: those of the records beside them in the file.
TEST(KivFastLoggerPrivate, TheGapsMarkerGivesWhenTheLostRecordsWereLogged)
{
    kivtest::FullFolder full({});
    if (!full.mounted())
        GTEST_SKIP() << "a full disk needs a tmpfs this process may mount";
    const int result = kivtest::runInChild([&] {
        useLogFolder(full.path());
        KivFastLoggerPrivate log;
        log.Log("start", "Lost", "Operation", 1);
        KivFastLoggerPrivate::Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        log.Log("start", "Lost", "Operation", 2);
        KivFastLoggerPrivate::Flush();
        full.makeRoom();
        log.Log("start", "Kept", "Operation", 3);
        KivFastLoggerPrivate::Flush();
        return 0;
    });
    ASSERT_EQ(result, 0);
    const std::vector<std::string> lines = readLines(full.file("kiv/kiv.log"));
    ASSERT_EQ(lines.size(), 2u);
    const std::string& marker = lines[0];
    ASSERT_NE(marker.find("] ERROR KivFastLogger: 2 records lost, logged from "), std::string::npos) << marker;
    const std::size_t from = marker.find(" logged from ") + 13;
    const std::size_t to = marker.find(" to ", from) + 4;
    const std::string first = marker.substr(from, 23);
    const std::string last = marker.substr(to, 23);
    EXPECT_LT(first, last) << marker;
    // Written after both, the marker's own stamp is not before them.
    EXPECT_LE(last, marker.substr(0, 23)) << marker;
    EXPECT_NE(lines[1].find(" start Kept::Operation:3"), std::string::npos) << lines[1];
}

// A crash flush after lines were lost tells of them first, then writes the
// last records, each whole. The writer is kept from the file meanwhile, so
// that the flush does both.
TEST(KivFastLoggerPrivate, ACrashFlushAfterAGapMarksItFirst)
{
    kivtest::FullFolder full({});
    if (!full.mounted())
        GTEST_SKIP() << "a full disk needs a tmpfs this process may mount";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        useLogFolder(full.path());
        std::signal(SIGABRT, flushThenDie);
        KivFastLoggerPrivate log;
        log.Log("start", "Lost", "Operation", 1);
        KivFastLoggerPrivate::Flush();
        full.makeRoom();
        holdLogLock(full.path());
        log.Log("start", "Kept", "Operation", 2);
        std::abort();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> lines = readLines(full.file("kiv/kiv.log"));
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("] ERROR KivFastLogger: 1 record lost, logged at 20"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" start Kept::Operation:2"), std::string::npos) << lines[1];
}
