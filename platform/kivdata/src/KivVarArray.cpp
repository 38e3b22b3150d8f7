#include "KivVarArray.h"

#include <stdexcept>

namespace KIVNS {

KivVarArray::KivVarArray() = default;
KivVarArray::KivVarArray(const KivVarArray& other) = default;
KivVarArray& KivVarArray::operator=(const KivVarArray& other) = default;
KivVarArray::~KivVarArray() = default;

int KivVarArray::Length() const
{
    return static_cast<int>(m_values.size());
}

KivVar& KivVarArray::operator[](int index)
{
    if (index < 0)
        throw std::out_of_range("KivVarArray index");
    return m_values.at(static_cast<size_t>(index));
}

const KivVar& KivVarArray::operator[](int index) const
{
    if (index < 0)
        throw std::out_of_range("KivVarArray index");
    return m_values.at(static_cast<size_t>(index));
}

void KivVarArray::SetSize(int size)
{
    m_values.resize(size > 0 ? static_cast<size_t>(size) : 0);
}

} // namespace KIVNS
