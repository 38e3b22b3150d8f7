// The second pass over a band of text lines that a first pass counted:
// a band that holds another number of lines now (the file was rewritten
// in between) is refused, and no line past the count reaches the reader.
#include "MappedFile.h"
#include "TextBands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv3dio;

namespace {

struct Case {
    const char* name;
    std::string text;
    // Lines the first pass counted, from line 10 on.
    uint64_t counted;
    bool refused;
    // The lines handed on, without their ends.
    std::vector<std::string> lines;
};

TEST(TextBandRecount, HandsOnTheCountedLinesOrRefusesTheBand)
{
    const Case cases[] = {
        {"as counted", "1 2 3\n4 5 6\n", 2, false, {"1 2 3", "4 5 6"}},
        {"last line without its end", "1 2 3\n4 5 6", 2, false, {"1 2 3", "4 5 6"}},
        {"carriage returns", "1 2 3\r\n4 5 6\r\n", 2, false, {"1 2 3", "4 5 6"}},
        {"empty lines", "\n\n\n", 3, false, {"", "", ""}},
        {"more lines than counted", "1 2 3\n4 5 6\n7\n", 2, true, {"1 2 3", "4 5 6"}},
        {"shorter lines, more of them", "1\n2\n3\n4\n", 3, true, {"1", "2", "3"}},
        {"fewer lines than counted", "1 2 3\n4 5 6\n", 3, true, {"1 2 3", "4 5 6"}},
        {"none where one was counted", "", 1, true, {}},
    };
    for (const Case& c : cases) {
        const TextBand band{c.text.data(), c.text.data() + c.text.size()};
        std::vector<std::string> seen;
        uint64_t next = 10;
        bool refused = false;
        try {
            forCountedLines(band, 10, 10 + c.counted, [&](uint64_t index, const char* begin, const char* stop) {
                EXPECT_EQ(index, next++) << c.name;
                EXPECT_LT(index, 10 + c.counted) << c.name;
                seen.emplace_back(begin, stop);
                return true;
            });
        } catch (const FileChanged&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused) << c.name;
        EXPECT_EQ(seen, c.lines) << c.name;
    }
}

// A reader that ends the walk itself, at a line it cannot take, decides
// the load: the lines behind are neither handed on nor counted.
TEST(TextBandRecount, AWalkEndedByTheReaderIsNotRefused)
{
    const std::string text = "1 2 3\nx\n4 5 6\n7 8 9\n";
    const TextBand band{text.data(), text.data() + text.size()};
    int calls = 0;
    EXPECT_NO_THROW(forCountedLines(band, 0, 2, [&](uint64_t, const char* begin, const char*) {
        ++calls;
        return *begin != 'x';
    }));
    EXPECT_EQ(calls, 2);
}

} // namespace
