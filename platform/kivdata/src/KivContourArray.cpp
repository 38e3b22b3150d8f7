/*
 * Keeps contours in the order they were appended and hands them out by int index, throwing
 * std::out_of_range for an index outside the list.
 */
#include "KivContourArray.h"

#include <stdexcept>

namespace KIVNS {

KivContourArray::KivContourArray() = default;
KivContourArray::KivContourArray(const KivContourArray& other) = default;
KivContourArray& KivContourArray::operator=(const KivContourArray& other) = default;
KivContourArray::~KivContourArray() = default;

int KivContourArray::Length() const
{
    return static_cast<int>(m_contours.size());
}

KivContour& KivContourArray::operator[](int index)
{
    // Refused before the cast, which would turn -1 into the largest size_t; at() refuses the upper
    // end, so index 2 of two contours throws.
    if (index < 0)
        throw std::out_of_range("KivContourArray index");
    return m_contours.at(static_cast<size_t>(index));
}

const KivContour& KivContourArray::operator[](int index) const
{
    if (index < 0)
        throw std::out_of_range("KivContourArray index");
    return m_contours.at(static_cast<size_t>(index));
}

void KivContourArray::Append(const KivContour& contour)
{
    m_contours.push_back(contour);
}

void KivContourArray::Clear()
{
    m_contours.clear();
}

} // namespace KIVNS
