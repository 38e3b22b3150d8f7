#pragma once

#include "KivExport.h"
#include "KivVar.h"

#include <vector>

namespace KIVNS {

// An ordered list of values indexed from 0.
class KIV_EXPORT KivVarArray {
public:
    KivVarArray();
    KivVarArray(const KivVarArray& other);
    KivVarArray& operator=(const KivVarArray& other);
    ~KivVarArray();

    int Length() const;
    // Throws std::out_of_range for an index outside 0 .. Length() - 1.
    KivVar& operator[](int index);
    const KivVar& operator[](int index) const;
    // Keeps the first values, fills new places with empty values; a
    // negative size empties the array.
    void SetSize(int size);

private:
    std::vector<KivVar> m_values;
};

} // namespace KIVNS

using KIVNS::KivVarArray;
