/*
 * Keeps an ordered list of 3D shapes in m_shapes and builds new ones from plain geometry. The Add
 * calls share one path: a local shape is filled by its matching Gen call and then moved to the end
 * of the list, so the index follows the order of the calls. Insert reports a bad position with
 * false, while the index operators throw, because they must return a reference.
 */
#include "Kiv3DShapeArray.h"

#include <stdexcept>
#include <utility>

namespace KIVNS {

void Kiv3DShapeArray::Clear()
{
    m_shapes.clear();
}

void Kiv3DShapeArray::Reserve(int count)
{
    // A count at or below the present length is ignored. This also keeps a negative count from
    // reaching the cast, where it would turn into a huge unsigned size.
    if (count > Length())
        m_shapes.reserve(static_cast<std::size_t>(count));
}

bool Kiv3DShapeArray::Insert(int index, const Kiv3DShape& shape)
{
    // An index equal to Length() is allowed and appends: with 3 shapes, 0 to 3 are accepted and 4
    // is refused.
    if (index < 0 || index > Length())
        return false;
    m_shapes.insert(m_shapes.begin() + index, shape);
    return true;
}

// The reference points into the list's own storage, so a later Add, Insert, Reserve or Clear can
// leave it dangling.
Kiv3DShape& Kiv3DShapeArray::operator[](int index)
{
    if (index < 0 || index >= Length())
        throw std::out_of_range("Kiv3DShapeArray: shape index out of range");
    return m_shapes[static_cast<std::size_t>(index)];
}

const Kiv3DShape& Kiv3DShapeArray::operator[](int index) const
{
    if (index < 0 || index >= Length())
        throw std::out_of_range("Kiv3DShapeArray: shape index out of range");
    return m_shapes[static_cast<std::size_t>(index)];
}

void Kiv3DShapeArray::Add3DPoint(const KivVector3d& point)
{
    // The shape is completed before the list is touched, so an exception while it is generated
    // leaves the list as it was.
    Kiv3DShape shape;
    shape.Gen3DPoint(point);
    m_shapes.push_back(std::move(shape));
}

void Kiv3DShapeArray::Add3DLine(const KivVector3d& first, const KivVector3d& second, Kiv3DLineType type)
{
    Kiv3DShape shape;
    shape.Gen3DLine(first, second, type);
    m_shapes.push_back(std::move(shape));
}

void Kiv3DShapeArray::Add3DCircle(const KivVector3d& centre, const KivVector3d& normal, float radius)
{
    Kiv3DShape shape;
    shape.Gen3DCircle(centre, normal, radius);
    m_shapes.push_back(std::move(shape));
}

void Kiv3DShapeArray::Add3DBox(const KivVector3d& centre, const KivVector3d& rotation, const KivVector3d& size)
{
    Kiv3DShape shape;
    shape.Gen3DBox(centre, rotation, size);
    m_shapes.push_back(std::move(shape));
}

void Kiv3DShapeArray::Add3DPolygon(const KivVector3dArray& vertices)
{
    Kiv3DShape shape;
    shape.Gen3DPolygon(vertices);
    m_shapes.push_back(std::move(shape));
}

void Kiv3DShapeArray::Add3DEllipse(const KivVector3d& centre, const KivVector3d& rotation, float radiusX,
                                   float radiusY)
{
    Kiv3DShape shape;
    shape.Gen3DEllipse(centre, rotation, radiusX, radiusY);
    m_shapes.push_back(std::move(shape));
}

void Kiv3DShapeArray::Add3DArc(const KivVector3d& centre, const KivVector3d& rotation, float radius,
                               float startAngle, float sweepAngle)
{
    Kiv3DShape shape;
    shape.Gen3DArc(centre, rotation, radius, startAngle, sweepAngle);
    m_shapes.push_back(std::move(shape));
}

} // namespace KIVNS
