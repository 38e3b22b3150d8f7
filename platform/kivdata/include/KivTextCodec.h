#pragma once

#include "KivExport.h"

#include <string>
#include <string_view>

namespace KIVNS {

// Narrow text is UTF-8 and wide text UTF-32 (wchar_t holds code points),
// whatever the locale. Anything without a form on the other side (broken,
// truncated or overlong UTF-8 sequences, surrogates, values above U+10FFFF)
// becomes U+FFFD, so a display never loses the rest of a text; *valid, when
// given, tells whether the input held none of these, so that a caller that
// must not guess (a file path) can refuse it.
KIV_EXPORT std::string KivWideToUtf8(std::wstring_view text, bool* valid = nullptr);
KIV_EXPORT std::wstring KivUtf8ToWide(std::string_view text, bool* valid = nullptr);

} // namespace KIVNS
