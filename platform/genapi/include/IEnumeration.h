#pragma once

#include "KivExport.h"
#include "IEnumEntry.h"

namespace GenApi {

class KIV_EXPORT IEnumeration : virtual public IValue {
public:
    // Symbolic names of the entries that are available now.
    virtual void GetSymbolics(StringList_t& symbolics) = 0;
    virtual void GetEntries(NodeList_t& entries) = 0;
    virtual void SetIntValue(int64_t value, bool verify = true) = 0;
    virtual int64_t GetIntValue(bool verify = false, bool ignoreCache = false) = 0;
    // Null when there is no such entry.
    virtual IEnumEntry* GetEntryByName(const gcstring& symbolic) = 0;
    virtual IEnumEntry* GetEntry(int64_t value) = 0;
    // Null when the value matches no entry.
    virtual IEnumEntry* GetCurrentEntry(bool verify = false, bool ignoreCache = false) = 0;

    IEnumeration& operator=(const gcstring& symbolic) { FromString(symbolic); return *this; }

protected:
    ~IEnumeration() override = default;
};

} // namespace GenApi
