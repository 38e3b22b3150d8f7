/*
 * Declares a floating-point node value with its limits, representation and unit; the operators are
 * shorthand for SetValue and GetValue.
 */
#pragma once

#include "KivExport.h"
#include "IValue.h"

namespace GenApi {

class KIV_EXPORT IFloat : virtual public IValue {
public:
    virtual void SetValue(double value, bool verify = true) = 0;
    virtual double GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual double GetMin() = 0;
    virtual double GetMax() = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() const = 0;

    // Default flags apply: verify is true here and false in the two read operators.
    IFloat& operator=(double value) { SetValue(value); return *this; }
    double operator()() { return GetValue(); }
    double operator*() { return GetValue(); }

protected:
    ~IFloat() override = default;
};

} // namespace GenApi
