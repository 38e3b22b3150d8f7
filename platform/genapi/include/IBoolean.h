/*
 * A true-or-false node whose assignment and call operators stand for SetValue and GetValue with
 * their defaults: writes ask for verification, reads do not.
 */
#pragma once

#include "KivExport.h"
#include "IValue.h"

namespace GenApi {

class KIV_EXPORT IBoolean : virtual public IValue {
public:
    virtual void SetValue(bool value, bool verify = true) = 0;
    virtual bool GetValue(bool verify = false, bool ignoreCache = false) const = 0;

    IBoolean& operator=(bool value) { SetValue(value); return *this; }
    bool operator()() const { return GetValue(); }

protected:
    ~IBoolean() override = default;
};

} // namespace GenApi
