#pragma once

#include "KivExport.h"

#include <string>

// What a KivVar holds.
enum KivVarType : int {
    KIV_VAR_EMPTY = 0,
    KIV_VAR_INT = 1,
    KIV_VAR_STRING = 2,  // narrow text, UTF-8
    KIV_VAR_WSTRING = 3, // wide text, UTF-32
    KIV_VAR_DOUBLE = 4,
};

namespace KIVNS {

// A tagged value: nothing, an int, a double, a narrow or a wide text.
// A text answers in both forms (S() and WS()), converted through UTF-8;
// a number answers in both numeric forms (D() and I()).
class KIV_EXPORT KivVar {
public:
    KivVar();
    // A null text gives an empty text of that kind.
    KivVar(const char* text);
    KivVar(const wchar_t* text);
    KivVar(double value);
    KivVar(int value);
    KivVar(const KivVar& other);
    KivVar& operator=(const KivVar& other);
    ~KivVar();

    KivVarType ValType() const;

    // The text; "" for a value that is not a text. Valid while the value
    // lives and is not assigned.
    const char* S() const;
    const wchar_t* WS() const;
    // The number; 0 for a value that is not a number. I() truncates toward
    // zero and saturates at the int range (NaN gives 0).
    double D() const;
    int I() const;

private:
    KivVarType m_type = KIV_VAR_EMPTY;
    double m_double = 0.0;
    int m_int = 0;
    std::string m_text;
    std::wstring m_wideText;
};

} // namespace KIVNS

using KIVNS::KivVar;
