#pragma once

#include "KivExport.h"
#include "IValue.h"

namespace GenApi {

// Values are read from the device on every call (no node cache is kept), so
// ignoreCache has nothing to bypass; reads and writes check the access mode
// whatever verify says.
class KIV_EXPORT IInteger : virtual public IValue {
public:
    // A write with verify checks access and range first and reads the value
    // back afterwards.
    virtual void SetValue(int64_t value, bool verify = true) = 0;
    virtual int64_t GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual int64_t GetMin() = 0;
    virtual int64_t GetMax() = 0;
    virtual int64_t GetInc() = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() const = 0;

    IInteger& operator=(int64_t value) { SetValue(value); return *this; }
    int64_t operator()() { return GetValue(); }
    int64_t operator*() { return GetValue(); }

protected:
    ~IInteger() override = default;
};

} // namespace GenApi
