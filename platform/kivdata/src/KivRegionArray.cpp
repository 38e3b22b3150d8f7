/*
 * Keeps an ordered list of KivRegion objects that it owns as copies. Both index operators check
 * their range and throw std::out_of_range.
 */
#include "KivRegionArray.h"

#include <stdexcept>

namespace KIVNS {

KivRegionArray::KivRegionArray() = default;
KivRegionArray::KivRegionArray(const KivRegionArray& other) = default;
KivRegionArray& KivRegionArray::operator=(const KivRegionArray& other) = default;
KivRegionArray::~KivRegionArray() = default;

int KivRegionArray::Length() const
{
    return static_cast<int>(m_regions.size());
}

KivRegion& KivRegionArray::operator[](int index)
{
    if (index < 0)
        throw std::out_of_range("KivRegionArray index");
    // The reference gives write access to the stored region itself; it must not be used after
    // Clear().
    return m_regions.at(static_cast<size_t>(index));
}

const KivRegion& KivRegionArray::operator[](int index) const
{
    if (index < 0)
        throw std::out_of_range("KivRegionArray index");
    return m_regions.at(static_cast<size_t>(index));
}

void KivRegionArray::Append(const KivRegion& region)
{
    // Stores a copy, so later changes to the caller's region do not show here.
    m_regions.push_back(region);
}

void KivRegionArray::Clear()
{
    m_regions.clear();
}

} // namespace KIVNS
