/*
 * One choice of an enumeration, read as its number or its symbolic name.
 */
#pragma once

#include "KivExport.h"
#include "IValue.h"

namespace GenApi {

class KIV_EXPORT IEnumEntry : virtual public IValue {
public:
    virtual int64_t GetValue() = 0;
    virtual gcstring GetSymbolic() const = 0;

protected:
    ~IEnumEntry() override = default;
};

} // namespace GenApi
