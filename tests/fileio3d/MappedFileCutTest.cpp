// A file cut short after it was opened, at a known moment: the ways a
// reader touches its bytes each report the cut or read the bytes as they
// were, and none raises a bus error.
#include "MappedFile.h"
#include "TextBands.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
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

} // namespace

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
