#pragma once

#include "KivExport.h"

#include <string>

namespace KIVNS {

enum class KivLanguage {
    English,
    Chinese,
};

// Status codes of the text loader.
enum KivMultiLanguageStatus : long {
    KIV_TEXT_TRANSLATED = 0,
    KIV_TEXT_KEPT = 1,
    KIV_TEXT_BAD_ARGUMENT = 2,
};

// Localised texts by key and section. English texts are the callers' own
// defaults; other languages come from the loader's tables.
class KIV_EXPORT KivMultiLanguage {
public:
    KivMultiLanguage();
    ~KivMultiLanguage();

    // Replaces *text with the translation of key in section for the current
    // language; leaves it unchanged (KIV_TEXT_KEPT) where there is none.
    long DynamicLoadString(const char* key, const char* section, std::wstring* text);

    // The process-wide user-interface language; English until set.
    static void SetLanguage(KivLanguage language);
    static KivLanguage Language();
};

} // namespace KIVNS
