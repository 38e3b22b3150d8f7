#include "Kiv3DIntArray.h"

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
    m_items.resize(static_cast<std::size_t>(n), 0);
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
