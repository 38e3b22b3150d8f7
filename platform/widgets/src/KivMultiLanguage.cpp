/*
 * Looks up interface texts by section and key for the language set for the whole process. The
 * caller passes in a string that already holds its default text, and DynamicLoadString replaces it
 * only when the language is Chinese and the table has the pair.
 */
#include "KivMultiLanguage.h"

#include <atomic>
#include <cstring>

namespace KIVNS {

namespace {

// Shared by all instances; being atomic, it can be switched while another thread looks up a text.
std::atomic<KivLanguage> g_language{KivLanguage::English};

struct Translation {
    const char* section;
    const char* key;
    const wchar_t* text;
};

constexpr Translation kChinese[] = {
    {"KivResample", "IDS_IMAGESOURCE", L"源图像"},
    {"KivResample", "IDS_Resample", L"重采样"},
    {"KivResample", "IDS_LINEAR", L"双线性"},
    {"KivResample", "IDS_NEAREST", L"最近邻"},
    {"KivResample", "IDS_AREA", L"像素区域"},
    {"KivResample", "IDS_CUBIC", L"双三次"},
    {"KivResample", "IDS_LANCZOS4", L"Lanczos"},
    {"KivResample", "IDS_WEIGHT", L"加权"},
    {"KivResample", "IDD11000_11014", L"方法："},
    {"KivResample", "IDD11000_11008", L"保持图像比例"},
    {"KivResample", "IDD11000_11009", L"X 分辨率"},
    {"KivResample", "IDD11000_11010", L"Y 分辨率"},
    {"KivResample", "IDD11000_1", L"确定"},
    {"KivResample", "IDD11000_2", L"取消"},
    {"KivResample", "IDD11000_Title", L"重采样"},
    {"KivResample", "IDS_MSG_NO_IMAGE", L"输入图像为空！"},
    {"KivResample", "IDS_MSG_ERROR", L"错误"},
    {"KivResample", "IDS_MSG_ERROR_TEXT", L"内存不足！"},
    {"KivResample", "IDS_MSG_BAD_TYPE", L"不支持的图像类型！"},
    {"KivResample", "IDS_MSG_BAD_SIZE", L"尺寸或方法超出范围！"},
};

} // namespace

KivMultiLanguage::KivMultiLanguage() = default;

KivMultiLanguage::~KivMultiLanguage() = default;

// KIV_TEXT_KEPT is not a failure: the caller's text stands because the language needs no table or
// the pair is not in it. Both names are compared exactly, including case.
long KivMultiLanguage::DynamicLoadString(const char* key, const char* section, std::wstring* text)
{
    if (!key || !section || !text)
        return KIV_TEXT_BAD_ARGUMENT;
    if (Language() != KivLanguage::Chinese)
        return KIV_TEXT_KEPT;
    for (const Translation& entry : kChinese) {
        if (std::strcmp(entry.section, section) == 0 && std::strcmp(entry.key, key) == 0) {
            *text = entry.text;
            return KIV_TEXT_TRANSLATED;
        }
    }
    return KIV_TEXT_KEPT;
}

void KivMultiLanguage::SetLanguage(KivLanguage language)
{
    g_language.store(language);
}

KivLanguage KivMultiLanguage::Language()
{
    return g_language.load();
}

} // namespace KIVNS
