/*
 * Converts between UTF-8 and wide strings that hold one code point in each wchar_t. Both
 * directions go on after bad input, putting U+FFFD in its place, and report through the optional
 * valid flag whether that happened.
 */
#include "KivTextCodec.h"

#include <type_traits>

namespace KIVNS {

namespace {

// This character may also occur in good input (EF BF BD in UTF-8), so callers need the valid flag
// to tell a replacement from the real thing.
constexpr char32_t kReplacement = 0xFFFD;

bool isScalarValue(char32_t c)
{
    // Surrogates D800 to DFFF are halves of UTF-16 pairs, not characters, and have no valid UTF-8
    // form.
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Expects a scalar value, which KivWideToUtf8() ensures beforehand. The lead byte takes the top
// bits and each later byte six more: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes the sequence that starts at text[i]; returns its code point and
// sets `used` to the bytes it took (at least one), or returns the
// replacement with `used` at the first byte that broke it.
char32_t decodeUtf8(std::string_view text, size_t i, size_t& used, bool& ok)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    used = 1;
    ok = true;
    if (lead < 0x80)
        return lead;
    // C0 and C1 are left out because they could only spell values below 0x80 in two bytes; leads
    // from F5 up would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        ok = false;
        return kReplacement;
    }
    for (; used <= extra; ++used) {
        if (i + used >= text.size()) {
            ok = false;
            return kReplacement;
        }
        const auto next = static_cast<unsigned char>(text[i + used]);
        // The breaking byte is not consumed: E2 82 41 gives one replacement with used at 2, and
        // the 41 is then decoded as 'A'.
        if ((next & 0xC0) != 0x80) {
            ok = false;
            return kReplacement;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Catches what the lead byte alone cannot: E0 80 80 is an overlong 0, and F4 90 80 80 gives
    // 0x110000. The whole sequence counts as used, so it yields one replacement.
    if (c < minimum || !isScalarValue(c)) {
        ok = false;
        return kReplacement;
    }
    return c;
}

} // namespace

std::string KivWideToUtf8(std::wstring_view text, bool* valid)
{
    std::string out;
    out.reserve(text.size());
    bool allValid = true;
    for (wchar_t w : text) {
        // A negative wchar_t is no code point; widening it unsigned keeps it out of range.
        char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(w));
        if (!isScalarValue(c)) {
            c = kReplacement;
            allValid = false;
        }
        appendUtf8(out, c);
    }
    if (valid != nullptr)
        *valid = allValid;
    return out;
}

std::wstring KivUtf8ToWide(std::string_view text, bool* valid)
{
    std::wstring out;
    // Enough for the whole result, since each pass adds one character and takes at least one byte.
    out.reserve(text.size());
    bool allValid = true;
    size_t i = 0;
    while (i < text.size()) {
        size_t used = 0;
        bool ok = true;
        out.push_back(static_cast<wchar_t>(decodeUtf8(text, i, used, ok)));
        allValid = allValid && ok;
        i += used;
    }
    if (valid != nullptr)
        *valid = allValid;
    return out;
}

} // namespace KIVNS
