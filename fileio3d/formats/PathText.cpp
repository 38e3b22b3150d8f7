/*
 * Converts text between wide strings of one code point per character and UTF-8, and cuts paths at
 * their last dot. Both converters work from left to right and stop at the first bad unit,
 * returning what came before it and reporting the stop through an optional flag. The path form
 * relies on that flag to drop a partial result. Nothing here keeps state between calls.
 */
#include "PathText.h"

namespace kiv3dio {

namespace {

// Appends one to four bytes, or returns false with out unchanged. The surrogate test must come
// before the three-byte branch, whose range would otherwise take surrogates in.
bool appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        return false;
    } else if (c < 0x10000) {
        // For U+20AC the three bytes are E2 82 AC: the top 4 bits, then two groups of 6.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        return false;
    }
    return true;
}

} // namespace

std::string utf8FromWide(std::wstring_view text, bool* complete)
{
    std::string out;
    out.reserve(text.size());
    bool ok = true;
    for (wchar_t w : text) {
        if (!appendUtf8(out, static_cast<char32_t>(w))) {
            ok = false;
            break;
        }
    }
    if (complete != nullptr)
        *complete = ok;
    return out;
}

std::wstring wideFromUtf8(std::string_view text, bool* complete)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    bool ok = true;
    const size_t n = text.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t c = 0;
        size_t len = 0;
        // Smallest code point that needs this many bytes. C0 80 decodes to 0, below 0x80, so it is
        // refused as overlong.
        char32_t minimum = 0;
        if (b0 < 0x80) {
            c = b0;
            len = 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            c = b0 & 0x1F;
            len = 2;
            minimum = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            c = b0 & 0x0F;
            len = 3;
            minimum = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            c = b0 & 0x07;
            len = 4;
            minimum = 0x10000;
        } else {
            ok = false;
            break;
        }
        // Must precede the loop below, which reads up to text[i + len - 1] without a check of its
        // own.
        if (i + len > n) {
            ok = false;
            break;
        }
        bool good = true;
        for (size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                good = false;
                break;
            }
            c = (c << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are invalid.
        if (!good || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            ok = false;
            break;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += len;
    }
    if (complete != nullptr)
        *complete = ok;
    return out;
}

std::wstring suffixOf(std::wstring_view path)
{
    // Directory separators get no special treatment: "a.b/c" gives "b/c". A path that ends in a
    // dot gives "", just as one without a dot does.
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring_view::npos)
        return {};
    return std::wstring(path.substr(dot + 1));
}

std::wstring pathWithoutSuffix(std::wstring_view path)
{
    // Only the last dot cuts: "a.tar.gz" gives "a.tar".
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring_view::npos)
        return {};
    return std::wstring(path.substr(0, dot));
}

std::string utf8Path(std::wstring_view path)
{
    bool complete = false;
    std::string utf8 = utf8FromWide(path, &complete);
    return complete ? utf8 : std::string();
}

} // namespace kiv3dio
