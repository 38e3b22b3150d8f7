#pragma once

#include "KivExport.h"

#include <stdexcept>
#include <vector>

namespace KIVNS {

// The ordered list, indexed from 0, that every KivData array type is: the
// arrays add only what is particular to their element.
template <class T>
class KIV_EXPORT KivValueList {
public:
    int Length() const { return static_cast<int>(m_items.size()); }
    // Throws std::out_of_range for an index outside 0 .. Length() - 1.
    T& operator[](int index) { return m_items.at(position(index)); }
    const T& operator[](int index) const { return m_items.at(position(index)); }
    void Append(const T& item) { m_items.push_back(item); }
    void Clear() { m_items.clear(); }

protected:
    std::vector<T> m_items;

private:
    static size_t position(int index)
    {
        if (index < 0)
            throw std::out_of_range("KivValueList index");
        return static_cast<size_t>(index);
    }
};

} // namespace KIVNS
