/*
 * Keeps images in the order they were appended and reaches them by an int index that throws when
 * out of range.
 */
#include "KivImageArray.h"

#include <stdexcept>

namespace KIVNS {

KivImageArray::KivImageArray() = default;
KivImageArray::KivImageArray(const KivImageArray& other) = default;
KivImageArray& KivImageArray::operator=(const KivImageArray& other) = default;
KivImageArray::~KivImageArray() = default;

int KivImageArray::Length() const
{
    return static_cast<int>(m_images.size());
}

KivImage& KivImageArray::operator[](int index)
{
    if (index < 0)
        throw std::out_of_range("KivImageArray index");
    return m_images.at(static_cast<size_t>(index));
}

const KivImage& KivImageArray::operator[](int index) const
{
    if (index < 0)
        throw std::out_of_range("KivImageArray index");
    return m_images.at(static_cast<size_t>(index));
}

void KivImageArray::Append(const KivImage& image)
{
    // The copy shares its pixels with the caller's image when the rows are continuous, so writes
    // to either show in both; append a DeepCopy() to keep them apart.
    m_images.push_back(image);
}

void KivImageArray::Clear()
{
    m_images.clear();
}

} // namespace KIVNS
