#pragma once

#include <string>

namespace KIVNS {
namespace textcodec {

// wchar_t holds UTF-32 code points here. Invalid input (broken UTF-8
// sequences, surrogates, values above U+10FFFF) becomes U+FFFD.
std::string wideToUtf8(const std::wstring& text);
std::wstring utf8ToWide(const std::string& text);

} // namespace textcodec
} // namespace KIVNS
