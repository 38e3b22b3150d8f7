#include "KivPointArray.h"

namespace KIVNS {

void KivPointArray::Append(const KivPointArray& points)
{
    // Appending an array to itself must read the old length only.
    const size_t n = points.m_items.size();
    m_items.reserve(m_items.size() + n);
    for (size_t i = 0; i < n; ++i)
        m_items.push_back(points.m_items[i]);
}

bool KivPointArray::Select(int index, KivPoint* out) const
{
    if (out == nullptr || index < 0 || index >= Length())
        return false;
    *out = m_items[static_cast<size_t>(index)];
    return true;
}

} // namespace KIVNS
