// Bytes given to the safe writer in blocks of any size, and bytes written
// again in place, reach the file in the order given.
#include "KivSafeFileWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

std::string block(size_t n, char seed)
{
    std::string b(n, '\0');
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<char>(seed + i * 31 % 251);
    return b;
}

} // namespace

TEST(KivSafeFileWriter, SmallAndLargeBlocksAndRewritesKeepTheirOrder)
{
    kivtest::TempDir dir;
    const std::string path = dir.path() + "/mixed.bin";
    // Blocks small enough for the stream's buffer between ones that go
    // straight to the file, some larger than the buffer.
    const size_t sizes[] = {10, 200000, 3, 65536, 65535, (size_t(1) << 20) + 5, 100, 70000};
    KIVNS::KivSafeFileWriter out;
    ASSERT_TRUE(out.open(path));
    std::string expected;
    char seed = 'a';
    for (const size_t n : sizes) {
        const std::string b = block(n, seed++);
        ASSERT_TRUE(out.write(b));
        expected += b;
        ASSERT_TRUE(out.writeU32(0x04030201u));
        expected += "\x01\x02\x03\x04";
    }
    EXPECT_EQ(out.size(), expected.size());
    // In place: at the start, across a block sent straight to the file and
    // over the last bytes, which the stream may still hold.
    const std::string patch = block(5000, 'Z');
    for (const size_t at : {size_t(0), size_t(199000), expected.size() - patch.size()}) {
        ASSERT_TRUE(out.writeAt(at, patch.data(), patch.size()));
        expected.replace(at, patch.size(), patch);
    }
    ASSERT_TRUE(out.commit());
    EXPECT_TRUE(kivtest::readFileBytes(path) == expected);
}

TEST(KivSafeFileWriter, AFailedBlockOfAnySizeLeavesNoFile)
{
    kivtest::TempDir dir;
    KIVNS::KivSafeFileWriter::setFaultHook([](KIVNS::KivSafeFileWriter::Step step, const std::string&) {
        return step == KIVNS::KivSafeFileWriter::Step::Write;
    });
    for (const size_t n : {size_t(16), size_t(1) << 20}) {
        const std::string path = dir.path() + "/failed" + std::to_string(n);
        KIVNS::KivSafeFileWriter out;
        ASSERT_TRUE(out.open(path));
        EXPECT_FALSE(out.write(block(n, 'q')));
        // A hook that leaves no errno reads as a failed device.
        EXPECT_EQ(out.error(), EIO);
        EXPECT_FALSE(out.commit());
        EXPECT_FALSE(kivtest::fileExists(path)) << n;
    }
    KIVNS::KivSafeFileWriter::setFaultHook(nullptr);
}
