#pragma once

#include <string>
#include <string_view>

namespace kiv3dio {

// Wide text is UTF-32 here and narrow text UTF-8, whatever the locale.

// Encodes until the first code point that has no UTF-8 form (a surrogate or
// a value above U+10FFFF); *complete tells whether the whole text fitted.
std::string utf8FromWide(std::wstring_view text, bool* complete = nullptr);

// The UTF-8 form of a whole path, or "" when part of it has none: what
// remained would name some other file.
std::string utf8Path(std::wstring_view path);

// Decodes until the first invalid or truncated sequence; *complete tells
// whether the whole text was valid.
std::wstring wideFromUtf8(std::string_view text, bool* complete = nullptr);

// The characters after the last "." of the whole path, or "".
std::wstring suffixOf(std::wstring_view path);

// The characters before the last "." of the path, or "" when there is none.
std::wstring pathWithoutSuffix(std::wstring_view path);

} // namespace kiv3dio
