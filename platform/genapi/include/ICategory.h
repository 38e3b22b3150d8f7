/*
 * A node that groups others, handing them out as IValue pointers through the caller's list.
 */
#pragma once

#include "KivExport.h"
#include "IValue.h"

namespace GenApi {

class KIV_EXPORT ICategory : virtual public IValue {
public:
    virtual void GetFeatures(FeatureList_t& features) const = 0;

protected:
    ~ICategory() override = default;
};

} // namespace GenApi
