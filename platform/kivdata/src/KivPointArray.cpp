#include "KivPointArray.h"

#include <stdexcept>

namespace KIVNS {

KivPointArray::KivPointArray() = default;
KivPointArray::KivPointArray(const KivPointArray& other) = default;
KivPointArray& KivPointArray::operator=(const KivPointArray& other) = default;
KivPointArray::~KivPointArray() = default;

int KivPointArray::Length() const
{
    return static_cast<int>(m_points.size());
}

KivPoint& KivPointArray::operator[](int index)
{
    if (index < 0)
        throw std::out_of_range("KivPointArray index");
    return m_points.at(static_cast<size_t>(index));
}

const KivPoint& KivPointArray::operator[](int index) const
{
    if (index < 0)
        throw std::out_of_range("KivPointArray index");
    return m_points.at(static_cast<size_t>(index));
}

void KivPointArray::Append(const KivPoint& point)
{
    m_points.push_back(point);
}

void KivPointArray::Append(const KivPointArray& points)
{
    // Appending an array to itself must read the old length only.
    const size_t n = points.m_points.size();
    m_points.reserve(m_points.size() + n);
    for (size_t i = 0; i < n; ++i)
        m_points.push_back(points.m_points[i]);
}

void KivPointArray::Clear()
{
    m_points.clear();
}

bool KivPointArray::Select(int index, KivPoint* out) const
{
    if (out == nullptr || index < 0 || index >= Length())
        return false;
    *out = m_points[static_cast<size_t>(index)];
    return true;
}

} // namespace KIVNS
