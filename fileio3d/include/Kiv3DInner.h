#pragma once

#include "KivExport.h"

#include <string>

// Text helpers of the 3D file library. Narrow text is UTF-8 and wide text
// UTF-32, whatever the process locale, which these helpers never change.
class KIV_EXPORT Kiv3DInner {
public:
    Kiv3DInner() = default;
    ~Kiv3DInner() = default;
    Kiv3DInner(const Kiv3DInner&) = default;
    Kiv3DInner& operator=(const Kiv3DInner&) = default;

    // A new wide text (release with delete[]): the characters before the
    // first invalid UTF-8 sequence, followed by 100 zero characters.
    static wchar_t* char2wchar(const char* text);
    // A new UTF-8 text (release with delete[]), always terminated: the
    // characters before the first one that has no UTF-8 form.
    static char* wchar2char(const wchar_t* text);
    // The characters after the last "." of the whole path, or "".
    static std::wstring getSuffix(const wchar_t* path);
    // Converts character by character, printing each byte as "[%c]" on the
    // standard output; stops at the first character without a UTF-8 form.
    static std::string wstring2mstring(std::wstring text);
    // A string of 2 x m bytes (m characters): the UTF-8 text, cut before the
    // first character that would not fit, then zero bytes.
    static std::string wstring2string(std::wstring text);
};
