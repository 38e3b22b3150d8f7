/*
 * Converts text between wide strings and UTF-8, taking null pointers as empty text. char2wchar and
 * wchar2char return new[] arrays that the caller must release with delete[]. The two std::wstring
 * converters encode one character at a time and stop at the first NUL or incomplete conversion,
 * keeping the bytes before it.
 */
#include "Kiv3DInner.h"

#include "PathText.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

using kiv3dio::utf8FromWide;
using kiv3dio::wideFromUtf8;

wchar_t* Kiv3DInner::char2wchar(const char* text)
{
    const std::wstring wide = wideFromUtf8(text != nullptr ? std::string_view(text) : std::string_view());
    // Zeroed by the (), so the copied text ends in a NUL with 99 spare characters behind it.
    auto* out = new wchar_t[wide.size() + 100]();
    std::wmemcpy(out, wide.data(), wide.size());
    return out;
}

char* Kiv3DInner::wchar2char(const wchar_t* text)
{
    const std::string narrow = utf8FromWide(text != nullptr ? std::wstring_view(text) : std::wstring_view());
    auto* out = new char[narrow.size() + 1]();
    std::memcpy(out, narrow.data(), narrow.size());
    return out;
}

std::wstring Kiv3DInner::getSuffix(const wchar_t* path)
{
    return kiv3dio::suffixOf(path != nullptr ? std::wstring_view(path) : std::wstring_view());
}

std::string Kiv3DInner::wstring2mstring(std::wstring text)
{
    std::string out;
    for (wchar_t c : text) {
        if (c == L'\0')
            break;
        bool complete = false;
        const std::string bytes = utf8FromWide(std::wstring_view(&c, 1), &complete);
        if (!complete)
            break;
        for (char b : bytes)
            std::printf("[%c]", b);
        out += bytes;
    }
    return out;
}

std::string Kiv3DInner::wstring2string(std::wstring text)
{
    // Two bytes a character, and the result keeps this length: "ab" comes back as 4 bytes, the
    // last two NUL.
    const size_t room = 2 * text.size();
    std::string out(room, '\0');
    size_t used = 0;
    for (wchar_t c : text) {
        if (c == L'\0')
            break;
        bool complete = false;
        const std::string bytes = utf8FromWide(std::wstring_view(&c, 1), &complete);
        if (!complete || used + bytes.size() > room)
            break;
        out.replace(used, bytes.size(), bytes);
        used += bytes.size();
    }
    return out;
}
