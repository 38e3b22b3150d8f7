/*
 * Stores 3D vectors in one contiguous list that can also be read as plain floats. The list's
 * allocator leaves new slots unconstructed, so SetSize fills them itself, while
 * SetSizeForOverwrite leaves that to the caller.
 */
#include "KivVector3dArray.h"

#include "ParallelFill.h"

#include <limits>
#include <type_traits>

namespace KIVNS {

// Data() hands out the elements as one float array.
static_assert(sizeof(KivVector3d) == 3 * sizeof(float), "KivVector3d must be three packed floats");
static_assert(std::is_standard_layout_v<KivVector3d>, "KivVector3d must keep a plain layout");

void KivVector3dArray::Clear()
{
    m_items.clear();
}

void KivVector3dArray::Append(const KivVector3d& item)
{
    m_items.push_back(item);
}

bool KivVector3dArray::SetSize(int n)
{
    if (n < 0)
        return false;
    const float missing = std::numeric_limits<float>::quiet_NaN();
    const std::size_t old = m_items.size();
    m_items.resize(static_cast<std::size_t>(n));
    // Only the added slots are filled: growing from 2 to 5 writes NaN vectors, which IsValid
    // rejects, to slots 2 to 4. Shrinking skips this and keeps the first n items.
    if (m_items.size() > old)
        fillSlots(m_items.data(), old, m_items.size(), KivVector3d(missing, missing, missing));
    return true;
}

// Every new slot has to be written before it is read.
bool KivVector3dArray::SetSizeForOverwrite(int n)
{
    if (n < 0)
        return false;
    // The allocator constructs nothing, so the new slots stay as allocated.
    m_items.resize(static_cast<std::size_t>(n));
    return true;
}

// Item i starts at float 3 * i. The pointer is no longer valid once the list reallocates.
float* KivVector3dArray::Data()
{
    return m_items.empty() ? nullptr : reinterpret_cast<float*>(m_items.data());
}

const float* KivVector3dArray::Data() const
{
    return m_items.empty() ? nullptr : reinterpret_cast<const float*>(m_items.data());
}

} // namespace KIVNS
