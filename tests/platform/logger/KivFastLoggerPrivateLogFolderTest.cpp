#include "KivFastLoggerPrivate.h"

#include "LoggerTestHelpers.h"
#include "ReadOnlyFolder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using KIVNS::KivFastLoggerPrivate;

// The log's folder: made when missing, and when it cannot be, its failure is
// what the log tells.

namespace {

// The errors the failure hook hears, from whichever thread.
class ToldErrors {
public:
    ToldErrors()
    {
        KivFastLoggerPrivate::SetWriteFailureHook([this](int error) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_errors.push_back(error);
        });
    }
    ~ToldErrors() { KivFastLoggerPrivate::SetWriteFailureHook({}); }
    ToldErrors(const ToldErrors&) = delete;
    ToldErrors& operator=(const ToldErrors&) = delete;

    std::vector<int> errors()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_errors;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_errors;
};

// The failures the running test has recorded so far; a forked child starts
// with its parent's.
int failuresSoFar()
{
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    int failures = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        failures += result->GetTestPartResult(i).failed();
    return failures;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// A log whose folder cannot be made (a read-only disk, a file where a folder
// would be), or is there but takes no file, names that failure: the hook
// hears its error, not that the folder is missing, and once the file can be
// written the gap's marker gives it in words before the next lines.
TEST(KivFastLoggerPrivate, ALogFolderThatCannotBeMadeNamesWhy)
{
    kivtest::ReadOnlyFolder readOnly({"cache", "cache/kiv"});
    if (readOnly.error() == 0)
        GTEST_SKIP() << "a read-only folder needs a tmpfs, which this process may not mount";
    const std::string refused = readOnly.error() == EROFS ? "Read-only file system" : "Permission denied";
    kivtest::TempDir dir;
    const std::string plain = dir.file("plain");
    const struct {
        const char* name;
        // The cache folder the log's folder "kiv" goes in.
        std::string cache;
        int error;
        std::string why;
        // Lets the file be written.
        std::function<void()> mend;
        // Puts the failure back for the next row.
        std::function<void()> undo;
    } cases[] = {
        {"NoLogFolderYetOnAReadOnlyDisk", readOnly.path(), readOnly.error(), refused,
         [&] { readOnly.makeWritable(); }, [&] { readOnly.makeReadOnly(); }},
        {"NoCacheFolderYetOnAReadOnlyDisk", readOnly.file("new/cache"), readOnly.error(), refused,
         [&] { readOnly.makeWritable(); }, [&] { readOnly.makeReadOnly(); }},
        {"ALogFolderOnAReadOnlyDisk", readOnly.file("cache"), readOnly.error(), refused,
         [&] { readOnly.makeWritable(); }, [&] { readOnly.makeReadOnly(); }},
        {"AFileWhereTheCacheFolderWouldBe", plain + "/cache", ENOTDIR, "Not a directory",
         [&] { ::unlink(plain.c_str()); }, [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kivtest::writeFileBytes(plain, "p");
        const int result = kivtest::runInChild([&] {
            const int failures = failuresSoFar();
            useLogFolder(c.cache);
            ToldErrors told;
            KivFastLoggerPrivate log;
            log.Log("start", "Lost", "Operation", 1);
            KivFastLoggerPrivate::LogText(KivFastLoggerPrivate::TextInfo, "Lost", "a text line");
            KivFastLoggerPrivate::Flush();
            EXPECT_EQ(told.errors(), std::vector<int>{c.error});
            EXPECT_FALSE(kivtest::fileExists(c.cache + "/kiv/kiv.log"));

            // A folder that could not be written is tried again a second on.
            c.mend();
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            log.Log("start", "Kept", "Operation", 2);
            KivFastLoggerPrivate::Flush();
            const std::vector<std::string> lines = readLines(c.cache + "/kiv/kiv.log");
            EXPECT_EQ(lines.size(), 2u);
            if (lines.size() == 2) {
                EXPECT_NE(lines[0].find("] ERROR KivFastLogger: 2 records lost, logged "), std::string::npos) << lines[0];
                EXPECT_TRUE(endsWith(lines[0], ": the file could not be written (" + c.why + ")")) << lines[0];
                EXPECT_NE(lines[1].find(" start Kept::Operation:2"), std::string::npos) << lines[1];
            }
            EXPECT_EQ(told.errors().size(), 1u);
            return failuresSoFar() > failures ? 1 : 0;
        });
        EXPECT_EQ(result, 0);
        c.undo();
    }
}

// The log's folder removed while a process logs is made again by the next
// write, which loses no line.
TEST(KivFastLoggerPrivate, ALogFolderRemovedMeanwhileIsMadeAgain)
{
    kivtest::TempDir dir;
    const int result = kivtest::runInChild([&] {
        const int failures = failuresSoFar();
        useLogFolder(dir.file("cache"));
        ToldErrors told;
        KivFastLoggerPrivate log;
        log.Log("start", "Before", "Operation", 1);
        KivFastLoggerPrivate::Flush();
        EXPECT_EQ(std::rename(dir.file("cache").c_str(), dir.file("removed").c_str()), 0);
        log.Log("start", "After", "Operation", 2);
        KivFastLoggerPrivate::Flush();
        const std::vector<std::string> lines = readLines(dir.file("cache/kiv/kiv.log"));
        EXPECT_EQ(lines.size(), 1u);
        if (!lines.empty()) {
            EXPECT_NE(lines[0].find(" start After::Operation:2"), std::string::npos) << lines[0];
        }
        EXPECT_EQ(KivFastLoggerPrivate::DroppedRecords(), 0u);
        EXPECT_TRUE(told.errors().empty());
        return failuresSoFar() > failures ? 1 : 0;
    });
    EXPECT_EQ(result, 0);
}
