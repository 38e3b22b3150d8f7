/*
 * Checks that a KivVar reports its type and can be read as a double, an int or text, whatever it
 * was built from. One table runs the same reads over each kind of value, while the other tests
 * cover UTF-8 conversion and copying. The tests share no state, so their order does not matter.
 */
#include "KivVar.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

TEST(KivVar, TypesAndValues)
{
    struct Case {
        KivVar value;
        KivVarType type;
        double d;
        int i;
        std::string s;
    };
    // Doubles read as int drop their fraction (-2.75 gives -2) and stop at the int limits (1e300
    // gives INT_MAX); texts read as 0.
    const Case cases[] = {
        {KivVar(), KIV_VAR_EMPTY, 0.0, 0, ""},
        {KivVar(42), KIV_VAR_INT, 42.0, 42, ""},
        {KivVar(-2.75), KIV_VAR_DOUBLE, -2.75, -2, ""},
        {KivVar(1e300), KIV_VAR_DOUBLE, 1e300, INT_MAX, ""},
        {KivVar(-1e300), KIV_VAR_DOUBLE, -1e300, INT_MIN, ""},
        {KivVar("C:/data/a.ply"), KIV_VAR_STRING, 0.0, 0, "C:/data/a.ply"},
        {KivVar(L"wide.tif"), KIV_VAR_WSTRING, 0.0, 0, "wide.tif"},
        {KivVar(static_cast<const char*>(nullptr)), KIV_VAR_STRING, 0.0, 0, ""},
        {KivVar(static_cast<const wchar_t*>(nullptr)), KIV_VAR_WSTRING, 0.0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(c.value.ValType(), c.type);
        EXPECT_EQ(c.value.D(), c.d);
        EXPECT_EQ(c.value.I(), c.i);
        // Building a std::string needs a non-null pointer, so S() must return one even for null
        // texts.
        EXPECT_EQ(std::string(c.value.S()), c.s);
    }
    EXPECT_EQ(static_cast<int>(KIV_VAR_STRING), 2);
    EXPECT_EQ(static_cast<int>(KIV_VAR_WSTRING), 3);
    // Kept out of the table because NaN never equals itself, so the D() comparison would fail.
    EXPECT_EQ(KivVar(std::nan("")).I(), 0);
}

TEST(KivVar, TextsAnswerInBothFormsThroughUtf8)
{
    const KivVar narrow("H\xC3\xB6he \xE5\x9B\xBE");
    EXPECT_EQ(std::wstring(narrow.WS()), L"H\u00F6he \u56FE");

    const KivVar wide(L"\u6DF1\u5EA6 \U0001F600");
    EXPECT_STREQ(wide.S(), "\xE6\xB7\xB1\xE5\xBA\xA6 \xF0\x9F\x98\x80");
    EXPECT_EQ(std::wstring(wide.WS()), L"\u6DF1\u5EA6 \U0001F600");

    // Broken sequences and values that are not characters become U+FFFD.
    EXPECT_EQ(std::wstring(KivVar("a\xFF" "b\xE5\x9B").WS()), L"a\uFFFDb\uFFFD");
    EXPECT_EQ(std::wstring(KivVar("\xC0\xAF").WS()), L"\uFFFD\uFFFD");
    // An encoded surrogate gives one U+FFFD for its three bytes, unlike the overlong pair above,
    // which gives one per byte.
    EXPECT_EQ(std::wstring(KivVar("\xED\xA0\x80x").WS()), L"\uFFFDx");
    const wchar_t bad[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'z', 0};
    EXPECT_STREQ(KivVar(bad).S(), "\xEF\xBF\xBD\xEF\xBF\xBDz");

    // Numbers have no text.
    EXPECT_STREQ(KivVar(3).S(), "");
    EXPECT_EQ(std::wstring(KivVar(3.0).WS()), L"");
}

TEST(KivVar, CopiesAreIndependent)
{
    KivVar a("first");
    const KivVar b = a;
    a = KivVar(L"second");
    EXPECT_STREQ(b.S(), "first");
    EXPECT_EQ(b.ValType(), KIV_VAR_STRING);
    EXPECT_EQ(a.ValType(), KIV_VAR_WSTRING);
    // Self-assignment must not release the text before copying it.
    a = a;
    EXPECT_STREQ(a.S(), "second");
}
