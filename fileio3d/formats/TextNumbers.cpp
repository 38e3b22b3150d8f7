#include "TextNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kiv3dio {

std::string doubleToString(double value, unsigned precision)
{
    char buf[64];
    return std::string(buf, formatDouble(buf, value, precision));
}

char* formatDouble(char* out, double value, unsigned precision)
{
    const int p = precision == 0 ? 6 : static_cast<int>(precision > 40 ? 40 : precision);
    return std::to_chars(out, out + 64, value, std::chars_format::general, p).ptr;
}

char* formatFloat(char* out, float value)
{
    return std::to_chars(out, out + 32, value).ptr;
}

char* formatInt(char* out, long long value)
{
    return std::to_chars(out, out + 24, value).ptr;
}

namespace {

const char* skipSpace(const char* p, const char* end)
{
    while (p < end && isSpace(*p))
        ++p;
    return p;
}

// The sign and digits that follow an optional leading "+", which
// std::from_chars does not take itself.
const char* afterPlus(const char* p, const char* end)
{
    if (p < end && *p == '+' && p + 1 < end && p[1] != '-' && p[1] != '+')
        return p + 1;
    return p;
}

} // namespace

bool scanFloat(const char*& pos, const char* end, float& value)
{
    pos = skipSpace(pos, end);
    const char* p = afterPlus(pos, end);
    float v = 0.0f;
    auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        double d = 0.0;
        const auto rd = std::from_chars(p, end, d, std::chars_format::general);
        if (rd.ec == std::errc()) {
            v = static_cast<float>(d);
        } else {
            // Beyond even double range: the exponent's sign tells overflow
            // from underflow.
            bool negativeExponent = false;
            for (const char* q = p; q < r.ptr; ++q) {
                if ((*q == 'e' || *q == 'E') && q + 1 < r.ptr && q[1] == '-')
                    negativeExponent = true;
            }
            const float magnitude = negativeExponent ? 0.0f : std::numeric_limits<float>::infinity();
            v = (*p == '-') ? -magnitude : magnitude;
        }
        r.ec = std::errc();
    }
    if (r.ec != std::errc())
        return false;
    value = v;
    pos = r.ptr;
    return true;
}

bool scanInt(const char*& pos, const char* end, int& value)
{
    pos = skipSpace(pos, end);
    const char* p = afterPlus(pos, end);
    int v = 0;
    const auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc())
        return false;
    value = v;
    pos = r.ptr;
    return true;
}

} // namespace kiv3dio
