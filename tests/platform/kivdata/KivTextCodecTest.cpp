/*
 * Converts between UTF-8 and wide strings and checks both the text and the validity flag. Bad
 * input is not dropped but replaced with U+FFFD, and valid input must survive the way back. The
 * tables assume a wchar_t that holds a whole code point.
 */
#include "KivTextCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::wstring wide;
    bool valid;
};

TEST(KivTextCodec, DecodesUtf8AndTellsWhetherItWasValid)
{
    const Utf8Case cases[] = {
        {"empty", "", L"", true},
        {"ascii with a nul", std::string("a\0b", 3), std::wstring(L"a\0b", 3), true},
        {"two to four bytes", "\xC3\xB6\xE5\x9B\xBE\xF0\x9F\x98\x80", L"\u00F6\u56FE\U0001F600", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", L"\U0010FFFF", true},
        {"stray continuation", "a\x80z", L"a\uFFFDz", false},
        {"bad continuation keeps the next byte", "\xE5\x9B" "z", L"\uFFFDz", false},
        {"truncated at the end", "z\xF0\x9F\x98", L"z\uFFFD", false},
        {"overlong", "\xE0\x80\xAF", L"\uFFFD", false},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD", false},
    };
    for (const Utf8Case& c : cases) {
        // Preset to the opposite of the expected result, so a flag that is never written fails.
        bool valid = !c.valid;
        EXPECT_EQ(KIVNS::KivUtf8ToWide(c.utf8, &valid), c.wide) << c.name;
        EXPECT_EQ(valid, c.valid) << c.name;
        // Invalid rows cannot round-trip, because U+FFFD encodes as EF BF BD and not as the
        // original bytes.
        if (c.valid) {
            bool back = false;
            EXPECT_EQ(KIVNS::KivWideToUtf8(c.wide, &back), c.utf8) << c.name;
            EXPECT_TRUE(back) << c.name;
        }
    }
}

TEST(KivTextCodec, EncodesOnlyCodePoints)
{
    const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xDFFF), static_cast<wchar_t>(0x110000),
                           static_cast<wchar_t>(-1), L'z'};
    bool valid = true;
    EXPECT_EQ(KIVNS::KivWideToUtf8(std::wstring_view(bad, 5), &valid), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
    EXPECT_FALSE(valid);
    // The flag argument may be omitted.
    EXPECT_EQ(KIVNS::KivWideToUtf8(L"ok"), "ok");
}

} // namespace
