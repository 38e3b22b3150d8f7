// Text and records formatted on all cores in pieces and batches must reach
// the file whole and in their order, whatever the piece and batch borders.
#include "BatchWriter.h"

#include "KivSafeFileWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace kiv3dio;

namespace {

// Items of different lengths, so a piece that went to the wrong place or
// twice shows in the bytes.
std::string itemText(int64_t i)
{
    // Item 0 is "0 x" and item 1 is "7919", each with its line end. The numbers repeat only after
    // 100003 items, and an item has at most nine bytes: six digits, the mark and the line end.
    return std::to_string(i * 7919 % 100003) + (i % 3 == 0 ? " x\n" : "\n");
}

// Builds the reference text one item after another, without the writer under test.
std::string expectedText(int64_t count)
{
    std::string all;
    for (int64_t i = 0; i < count; ++i)
        all += itemText(i);
    return all;
}

// Returns the place after the last byte, where the next item goes. It adds no terminating zero and
// checks no room, so the caller must provide at least nine bytes.
char* putItem(char* out, int64_t i)
{
    const std::string t = itemText(i);
    std::memcpy(out, t.data(), t.size());
    return out + t.size();
}

} // namespace

TEST(BatchWriter, ItemsArriveInOrderAcrossPiecesAndBatches)
{
    // Counts around the piece and the batch borders (32 pieces a batch).
    struct Case {
        int64_t count;
        int64_t perPiece;
    };
    // With 4 items a piece a batch holds 128, so 127 to 129 lie around its border and 257 is one
    // item past two batches. 1000 by 3 ends in a partly filled batch whose last piece has one
    // item, and 513 by 1 leaves one item after 16 batches.
    const Case cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 4}, {127, 4}, {128, 4}, {129, 4}, {257, 4}, {1000, 3}, {513, 1}};
    kivtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.perPiece) + " a piece");
        const std::string path = dir.file("items.txt");
        KIVNS::KivSafeFileWriter file;
        ASSERT_TRUE(file.open(path));
        // Written directly first, so the batches must follow what the file already holds.
        ASSERT_TRUE(file.write("head\n"));
        // The room of 16 bytes an item is more than any item uses. The formatter returns where it
        // really stopped, and the unused rest must not reach the file.
        ASSERT_TRUE(writeBatches(
            file, c.count, c.perPiece, [](int64_t b, int64_t e) { return static_cast<size_t>(e - b) * 16; },
            [](char* out, int64_t b, int64_t e) {
                for (int64_t i = b; i < e; ++i)
                    out = putItem(out, i);
                return out;
            }));
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(kivtest::readFileBytes(path), "head\n" + expectedText(c.count));
    }
}

TEST(BatchWriter, RecordsThatFillTheirRoomAndTextOfUnknownSizeKeepTheirOrder)
{
    kivtest::TempDir dir;
    for (const int64_t count : {int64_t(0), int64_t(1), int64_t(70000), int64_t(300000)}) {
        SCOPED_TRACE(count);
        // Fixed records of 6 bytes: the index, then its low byte twice.
        const std::string records = dir.file("records.bin");
        KIVNS::KivSafeFileWriter file;
        ASSERT_TRUE(file.open(records));
        ASSERT_TRUE(writeItems(file, count, 6, [](char* out, int64_t b, int64_t e) {
            // Every record uses all of its 6 bytes, so there is no slack between neighbours.
            // Record 300 holds 300 and then 44 twice, as 300 - 256 = 44.
            for (int64_t i = b; i < e; ++i, out += 6) {
                const auto v = static_cast<uint32_t>(i);
                std::memcpy(out, &v, 4);
                out[4] = out[5] = static_cast<char>(i);
            }
            return out;
        }));
        ASSERT_TRUE(file.commit());
        const std::string bytes = kivtest::readFileBytes(records);
        // Must hold before the loop, which reads 6 bytes a record without checking the length.
        ASSERT_EQ(bytes.size(), static_cast<size_t>(6 * count));
        for (int64_t i = 0; i < count; ++i) {
            uint32_t v = 0;
            std::memcpy(&v, bytes.data() + 6 * i, 4);
            ASSERT_EQ(v, static_cast<uint32_t>(i));
            ASSERT_EQ(bytes[static_cast<size_t>(6 * i + 5)], static_cast<char>(i));
        }

        const std::string text = dir.file("pieces.txt");
        ASSERT_TRUE(file.open(text));
        // No size is given beforehand; each piece grows as text is appended. The counts give 0, 0,
        // 700 and 3000 items, so the first two runs must leave an empty file.
        ASSERT_TRUE(writeTextPieces(file, count / 100, 7, [](PieceText& out, int64_t b, int64_t e) {
            for (int64_t i = b; i < e; ++i) {
                const std::string t = itemText(i);
                out.append(t.data(), t.size());
            }
        }));
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(kivtest::readFileBytes(text), expectedText(count / 100));
    }
}

TEST(BatchWriter, AFailedWriteIsReportedAndLeavesNoFile)
{
    kivtest::TempDir dir;
    const std::string path = dir.file("failed.txt");
    // Lets opening succeed and makes only the write step fail. The hook is static and would affect
    // other writers too, so it is taken out again below.
    KIVNS::KivSafeFileWriter::setFaultHook([](KIVNS::KivSafeFileWriter::Step step, const std::string&) {
        return step == KIVNS::KivSafeFileWriter::Step::Write;
    });
    KIVNS::KivSafeFileWriter file;
    ASSERT_TRUE(file.open(path));
    const auto format = [](char* out, int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i)
            out = putItem(out, i);
        return out;
    };
    EXPECT_FALSE(writeItems(file, 5000, 16, format));
    EXPECT_FALSE(writeTextPieces(file, 50, 4, [](PieceText& out, int64_t, int64_t) { out += "x"; }));
    // An earlier failed write must also make the commit fail, or a cut-off file would appear under
    // the final name.
    EXPECT_FALSE(file.commit());
    KIVNS::KivSafeFileWriter::setFaultHook(nullptr);
    EXPECT_FALSE(kivtest::fileExists(path));
}
