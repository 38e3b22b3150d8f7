/*
 * Checks the lookup of interface texts by key and section, which either replaces the caller's
 * text, keeps it or refuses the call, and says which through its return code. The language is
 * static state that outlives a loader, so the fixture puts English back after each test and a test
 * that needs Chinese sets it first.
 */
#include "KivMultiLanguage.h"

#include <gtest/gtest.h>

#include <string>

using namespace KIVNS;

namespace {

class KivMultiLanguageTest : public testing::Test {
protected:
    void TearDown() override { KivMultiLanguage::SetLanguage(KivLanguage::English); }
    KivMultiLanguage loader;
};

TEST_F(KivMultiLanguageTest, EnglishKeepsTheDefault)
{
    EXPECT_EQ(KivMultiLanguage::Language(), KivLanguage::English);
    std::wstring text = L"Resample";
    // In English the caller's own text is the result, so the call reports it as kept.
    EXPECT_EQ(loader.DynamicLoadString("IDD11000_Title", "KivResample", &text), KIV_TEXT_KEPT);
    EXPECT_EQ(text, L"Resample");
}

TEST_F(KivMultiLanguageTest, ChineseFillsTheResampleSection)
{
    KivMultiLanguage::SetLanguage(KivLanguage::Chinese);
    struct Case {
        const char* key;
        const char* section;
        std::wstring expected;
        long code;
    };
    // The last two rows each break one half of the lookup: an unknown key in a known section, then
    // a known key in an unknown section.
    const Case cases[] = {
        {"IDD11000_Title", "KivResample", L"重采样", KIV_TEXT_TRANSLATED},
        {"IDS_WEIGHT", "KivResample", L"加权", KIV_TEXT_TRANSLATED},
        {"IDS_MSG_ERROR_TEXT", "KivResample", L"内存不足！", KIV_TEXT_TRANSLATED},
        {"IDS_NO_SUCH_KEY", "KivResample", L"default", KIV_TEXT_KEPT},
        {"IDD11000_Title", "OtherSection", L"default", KIV_TEXT_KEPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Set again for each row, so a kept text can be told from a replaced one.
        std::wstring text = L"default";
        EXPECT_EQ(loader.DynamicLoadString(c.key, c.section, &text), c.code);
        EXPECT_EQ(text, c.expected);
    }
}

TEST_F(KivMultiLanguageTest, EveryDialogTextHasAChineseForm)
{
    KivMultiLanguage::SetLanguage(KivLanguage::Chinese);
    const char* keys[] = {"IDS_IMAGESOURCE", "IDS_Resample",     "IDS_LINEAR",       "IDS_NEAREST",
                          "IDS_AREA",        "IDS_CUBIC",        "IDS_LANCZOS4",     "IDS_WEIGHT",
                          "IDD11000_11014",  "IDD11000_11008",   "IDD11000_11009",   "IDD11000_11010",
                          "IDD11000_1",      "IDD11000_2",       "IDD11000_Title",   "IDS_MSG_NO_IMAGE",
                          "IDS_MSG_ERROR",   "IDS_MSG_ERROR_TEXT", "IDS_MSG_BAD_TYPE", "IDS_MSG_BAD_SIZE"};
    for (const char* key : keys) {
        // Starts empty, so a translated code without a text would fail the second check.
        std::wstring text;
        EXPECT_EQ(loader.DynamicLoadString(key, "KivResample", &text), KIV_TEXT_TRANSLATED) << key;
        EXPECT_FALSE(text.empty()) << key;
    }
}

TEST_F(KivMultiLanguageTest, MissingArgumentsAreRefused)
{
    std::wstring text = L"x";
    EXPECT_EQ(loader.DynamicLoadString(nullptr, "KivResample", &text), KIV_TEXT_BAD_ARGUMENT);
    EXPECT_EQ(loader.DynamicLoadString("IDS_WEIGHT", nullptr, &text), KIV_TEXT_BAD_ARGUMENT);
    EXPECT_EQ(loader.DynamicLoadString("IDS_WEIGHT", "KivResample", nullptr), KIV_TEXT_BAD_ARGUMENT);
    // Checked after the three refused calls, two of which were given this string.
    EXPECT_EQ(text, L"x");
}

} // namespace
