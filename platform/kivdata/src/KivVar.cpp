/*
 * A value that is a string, a wide string, a double or an int, tagged by its type. Text is
 * converted to its other form once, in the constructor, so S() and WS() only return pointers into
 * the object. D() and I() convert between the number types and give 0 for text, which they do not
 * parse.
 */
#include "KivVar.h"

#include "KivTextCodec.h"

#include <climits>
#include <cmath>

namespace KIVNS {

KivVar::KivVar() = default;

KivVar::KivVar(const char* text) : m_type(KIV_VAR_STRING), m_text(text != nullptr ? text : "")
{
    m_wideText = KivUtf8ToWide(m_text);
}

KivVar::KivVar(const wchar_t* text) : m_type(KIV_VAR_WSTRING), m_wideText(text != nullptr ? text : L"")
{
    m_text = KivWideToUtf8(m_wideText);
}

KivVar::KivVar(double value) : m_type(KIV_VAR_DOUBLE), m_double(value) {}

KivVar::KivVar(int value) : m_type(KIV_VAR_INT), m_int(value) {}

KivVar::KivVar(const KivVar& other) = default;
KivVar& KivVar::operator=(const KivVar& other) = default;
KivVar::~KivVar() = default;

KivVarType KivVar::ValType() const
{
    return m_type;
}

const char* KivVar::S() const
{
    // The pointer lasts only as long as this object is neither changed nor destroyed.
    return m_text.c_str();
}

const wchar_t* KivVar::WS() const
{
    return m_wideText.c_str();
}

double KivVar::D() const
{
    switch (m_type) {
    case KIV_VAR_DOUBLE:
        return m_double;
    case KIV_VAR_INT:
        return m_int;
    default:
        return 0.0;
    }
}

int KivVar::I() const
{
    switch (m_type) {
    case KIV_VAR_INT:
        return m_int;
    case KIV_VAR_DOUBLE:
        // NaN must go first: it fails both range tests below, and casting it to int is undefined.
        if (std::isnan(m_double))
            return 0;
        // Values outside int are clamped, so 1e10 gives INT_MAX; the rest lose their fraction, 2.9
        // giving 2 and -2.9 giving -2.
        if (m_double >= static_cast<double>(INT_MAX))
            return INT_MAX;
        if (m_double <= static_cast<double>(INT_MIN))
            return INT_MIN;
        return static_cast<int>(m_double);
    default:
        return 0;
    }
}

} // namespace KIVNS
