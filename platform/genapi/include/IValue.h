#pragma once

#include "KivExport.h"
#include "INode.h"

namespace GenApi {

// A node that holds a value that can be shown and set as text.
class KIV_EXPORT IValue : virtual public IBase {
public:
    virtual INode* GetNode() = 0;
    virtual gcstring ToString(bool verify = false, bool ignoreCache = false) = 0;
    virtual void FromString(const gcstring& value, bool verify = true) = 0;

protected:
    ~IValue() override = default;
};

} // namespace GenApi
