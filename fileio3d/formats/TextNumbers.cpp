/*
 * Turns numbers into text and back, the same in any locale. formatDouble, formatFloat and
 * formatInt hand the work to std::to_chars and return the position behind the text, without a
 * terminating zero. formatFloatAsDouble instead writes the float as an exact 128-bit integer times
 * a power of ten, rounds that to the wanted digits and lays them out as %g does, falling back on
 * formatDouble where the integer would not fit. The two scan functions wrap std::from_chars and
 * move the caller's position only past what they accept.
 */
#include "TextNumbers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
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
    // Capping at 40 digits keeps the longest text, with sign, point and exponent, inside the 64
    // bytes callers provide.
    const int p = precision == 0 ? 6 : static_cast<int>(precision > 40 ? 40 : precision);
    return std::to_chars(out, out + 64, value, std::chars_format::general, p).ptr;
}

namespace {

using Wide = unsigned __int128;

// 10^38 is the largest power of ten and 5^54 the largest needed power of five that fit; the table
// is only read once built, so threads share it without a lock.
struct Powers {
    Wide ten[39];
    double tenApprox[39];
    Wide five[55];
    Powers()
    {
        Wide p = 1;
        for (int i = 0; i < 39; ++i, p *= 10) {
            ten[i] = p;
            tenApprox[i] = static_cast<double>(p);
        }
        p = 1;
        for (int i = 0; i < 55; ++i, p *= 5)
            five[i] = p;
    }
};

const Powers kPowers;

int decimalDigits(Wide n)
{
    const uint64_t high = static_cast<uint64_t>(n >> 64);
    // n must not be zero, for which __builtin_clzll has no defined result.
    const int bits = high != 0 ? 128 - __builtin_clzll(high) : 64 - __builtin_clzll(static_cast<uint64_t>(n));
    // 1233 / 4096 is just below log10(2).
    int digits = ((bits - 1) * 1233 >> 12) + 1;
    // The estimate is right or one short: 999 and 1000 both have 10 bits and start at 3, and this
    // compare lifts 1000 to 4.
    if (digits < 39 && n >= kPowers.ten[digits])
        ++digits;
    return digits;
}

char* putDigits(char* out, uint64_t n, int count)
{
    for (int i = count - 1; i >= 0; --i, n /= 10)
        out[i] = static_cast<char>('0' + n % 10);
    return out + count;
}

} // namespace

char* formatFloatAsDouble(char* out, float value, unsigned precision)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>(bits >> 23 & 0xFF);
    uint32_t m = bits & 0x7FFFFF;
    const int p = precision == 0 ? 6 : static_cast<int>(precision);
    if (biased == 0xFF || (biased == 0 && m == 0) || p > 15)
        return formatDouble(out, static_cast<double>(value), precision);
    // Subnormals have no hidden bit and share the exponent -149; for the others 150 is the bias of
    // 127 plus 23 fraction bits.
    int e2 = biased == 0 ? -149 : biased - 150;
    if (biased != 0)
        m |= 0x800000;
    // An odd m brings a negative e2 as close to zero as it goes, so a smaller power of five is
    // needed: 1.0f becomes 1 times 2^0.
    const int low = __builtin_ctz(m);
    m >>= low;
    e2 += low;
    // The value exactly: n times ten to the power exp10.
    const int mBits = 32 - __builtin_clz(m);
    Wide n = m;
    int exp10 = 0;
    if (e2 >= 0) {
        // Staying below 2^127 also lets the remainder below be tested as a signed number.
        if (mBits + e2 > 127)
            return formatDouble(out, static_cast<double>(value), precision);
        n <<= e2;
    } else {
        // Five to the power 55 has 128 bits.
        if (-e2 > 54 || mBits + (-e2 * 2378 >> 10) + 1 > 127)
            return formatDouble(out, static_cast<double>(value), precision);
        // m / 2^k equals m * 5^k / 10^k: 0.375 is 3 / 2^3, so n is 375 and exp10 is -3.
        n *= kPowers.five[-e2];
        exp10 = e2;
    }
    const int digits = decimalDigits(n);
    // The decimal exponent of the first digit, -1 for 0.375.
    int lead = digits - 1 + exp10;
    uint64_t kept = 0;
    int keptDigits = digits;
    if (digits > p) {
        // Rounded to p digits, ties to even, as printf rounds the exact value.
        const int cut = digits - p;
        // The quotient from doubles may be slightly off, but the remainder is exact, and the two
        // loops use it to correct q.
        auto q = static_cast<uint64_t>(static_cast<double>(n) / kPowers.tenApprox[cut]);
        Wide r = n - Wide(q) * kPowers.ten[cut];
        while (static_cast<__int128>(r) < 0) {
            --q;
            r += kPowers.ten[cut];
        }
        while (r >= kPowers.ten[cut]) {
            ++q;
            r -= kPowers.ten[cut];
        }
        const Wide half = kPowers.ten[cut] / 2;
        // With one digit, 2.5 leaves q = 2 and a tie, which stays 2, while 3.5 goes from 3 to 4.
        if (r > half || (r == half && (q & 1) != 0))
            ++q;
        // Rounding up can add a digit: 9.5 to one digit gives 10, kept as 1 with lead raised to 1.
        if (q == static_cast<uint64_t>(kPowers.ten[p])) {
            q /= 10;
            ++lead;
        }
        kept = q;
        keptDigits = p;
    } else {
        kept = static_cast<uint64_t>(n);
    }
    // %g drops trailing zeros; those before the decimal point are put back at the end, so 100 is
    // kept as 1 and padded by two.
    while (keptDigits > 1 && kept % 10 == 0) {
        kept /= 10;
        --keptDigits;
    }
    char* o = out;
    if (bits >> 31)
        *o++ = '-';
    char text[20];
    putDigits(text, kept, keptDigits);
    if (lead < -4 || lead >= p) {
        *o++ = text[0];
        if (keptDigits > 1) {
            *o++ = '.';
            o = std::copy(text + 1, text + keptDigits, o);
        }
        *o++ = 'e';
        *o++ = lead < 0 ? '-' : '+';
        const int x = lead < 0 ? -lead : lead;
        return putDigits(o, static_cast<uint64_t>(x), x >= 100 ? 3 : 2);
    }
    if (lead < 0) {
        *o++ = '0';
        *o++ = '.';
        // 0.0625 has lead -2 and gets one zero ahead of 625.
        o = std::fill_n(o, -lead - 1, '0');
        return std::copy(text, text + keptDigits, o);
    }
    if (keptDigits <= lead + 1) {
        o = std::copy(text, text + keptDigits, o);
        return std::fill_n(o, lead + 1 - keptDigits, '0');
    }
    o = std::copy(text, text + lead + 1, o);
    *o++ = '.';
    return std::copy(text + lead + 1, text + keptDigits, o);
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
    // A plus before a second sign stays in place, so "+-5" fails instead of reading as -5.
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
        // Out of float range is not a failure here: 1e-60 is read as a double and narrowed to 0.
        // r.ptr already stands behind the number.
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
    // Unlike scanFloat, a number out of range fails and leaves value untouched; "3.5" gives 3 and
    // stops at the point.
    const auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc())
        return false;
    value = v;
    pos = r.ptr;
    return true;
}

} // namespace kiv3dio
