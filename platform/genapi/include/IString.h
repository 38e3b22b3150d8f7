/*
 * Declares a text node value; assignment and the call operator forward to SetValue with verify on
 * and to GetValue with verify off.
 */
#pragma once

#include "KivExport.h"
#include "IValue.h"

namespace GenApi {

// Text values are UTF-8.
class KIV_EXPORT IString : virtual public IValue {
public:
    virtual void SetValue(const gcstring& value, bool verify = true) = 0;
    virtual gcstring GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual int64_t GetMaxLength() = 0;

    IString& operator=(const gcstring& value) { SetValue(value); return *this; }
    gcstring operator()() { return GetValue(); }

protected:
    ~IString() override = default;
};

} // namespace GenApi
