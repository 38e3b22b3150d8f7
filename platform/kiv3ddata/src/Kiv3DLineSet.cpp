/*
 * Holds lines as pairs of indices into a vertex array, validated on entry so that a lookup checks
 * only the line number.
 */
#include "Kiv3DLineSet.h"

#include <stdexcept>

namespace KIVNS {

bool Kiv3DLineSet::SetData(const KivVector3dArray& vertices, const Kiv3DIntArray& lineIndices)
{
    if (lineIndices.Length() % 2 != 0)
        return false;
    // Every index is checked before the first assignment, so a rejected call keeps the previous
    // lines.
    for (int i = 0; i < lineIndices.Length(); ++i) {
        if (lineIndices[i] < 0 || lineIndices[i] >= vertices.Length())
            return false;
    }
    m_vertices = vertices;
    m_lineIndices = lineIndices;
    return true;
}

Kiv3DLineSet::Line Kiv3DLineSet::operator[](int index) const
{
    if (index < 0 || index >= NumLine())
        throw std::out_of_range("Kiv3DLineSet: line index out of range");
    Line line;
    line.first = m_vertices[m_lineIndices[2 * index]];
    line.second = m_vertices[m_lineIndices[2 * index + 1]];
    return line;
}

} // namespace KIVNS
