#pragma once

#include "Kiv3DShape.h"
#include "KivExport.h"

#include <cstddef>
#include <vector>

namespace KIVNS {

// An ordered array of 3D shapes. Copies are deep.
class KIV_EXPORT Kiv3DShapeArray {
public:
    Kiv3DShapeArray() = default;

    int Length() const { return static_cast<int>(m_shapes.size()); }
    void Clear();
    // Makes room for count shapes in all, so that appending up to that many
    // moves no shape already held; a count at or below Length() changes
    // nothing.
    void Reserve(int count);
    // Inserts a copy of the shape before position index; index Length()
    // appends. An index outside [0, Length()] changes nothing and returns
    // false.
    bool Insert(int index, const Kiv3DShape& shape);

    // Throws std::out_of_range outside [0, Length()).
    Kiv3DShape& operator[](int index);
    const Kiv3DShape& operator[](int index) const;

    // Each appends one shape made as the Kiv3DShape operation of that kind
    // makes it.
    void Add3DPoint(const KivVector3d& point);
    void Add3DLine(const KivVector3d& first, const KivVector3d& second, Kiv3DLineType type);
    void Add3DCircle(const KivVector3d& centre, const KivVector3d& normal, float radius);
    void Add3DBox(const KivVector3d& centre, const KivVector3d& rotation, const KivVector3d& size);
    void Add3DPolygon(const KivVector3dArray& vertices);
    void Add3DEllipse(const KivVector3d& centre, const KivVector3d& rotation, float radiusX, float radiusY);
    void Add3DArc(const KivVector3d& centre, const KivVector3d& rotation, float radius, float startAngle,
                  float sweepAngle);

private:
    std::vector<Kiv3DShape> m_shapes;
};

} // namespace KIVNS

using KIVNS::Kiv3DShapeArray;
