/*
 * Backs a flat int array with a vector, whose growth either zero-fills the new slots or leaves
 * them for the caller to write.
 */
#include "Kiv3DIntArray.h"

#include "ParallelFill.h"

namespace KIVNS {

void Kiv3DIntArray::Clear()
{
    m_items.clear();
}

void Kiv3DIntArray::Append(int value)
{
    m_items.push_back(value);
}

bool Kiv3DIntArray::SetSize(int n)
{
    if (n < 0)
        return false;
    // Read before the resize, because filling starts here: growing from 3 to 5 zeroes slots 3 and
    // 4 only.
    const std::size_t old = m_items.size();
    m_items.resize(static_cast<std::size_t>(n));
    if (m_items.size() > old)
        fillSlots(m_items.data(), old, m_items.size(), 0);
    return true;
}

bool Kiv3DIntArray::SetSizeForOverwrite(int n)
{
    if (n < 0)
        return false;
    // The allocator constructs nothing, so the new slots stay as allocated.
    m_items.resize(static_cast<std::size_t>(n));
    return true;
}

int* Kiv3DIntArray::Data()
{
    return m_items.empty() ? nullptr : m_items.data();
}

const int* Kiv3DIntArray::Data() const
{
    return m_items.empty() ? nullptr : m_items.data();
}

} // namespace KIVNS
