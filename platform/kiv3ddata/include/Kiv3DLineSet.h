#pragma once

#include "Kiv3DIntArray.h"
#include "Kiv3DShapeTypes.h"
#include "KivExport.h"
#include "KivVector3d.h"
#include "KivVector3dArray.h"

namespace KIVNS {

// A free 3D shape: vertices and straight lines between pairs of them.
// Copies are deep.
class KIV_EXPORT Kiv3DLineSet {
public:
    struct Line {
        KivVector3d first;
        KivVector3d second;
        Kiv3DLineType type = KIV_3D_LINE_SEGMENT;
    };

    Kiv3DLineSet() = default;

    // Takes the vertices and the line indices, two 0-based vertex indices
    // per line. An odd index count or an index outside the vertices leaves
    // the set unchanged and returns false.
    bool SetData(const KivVector3dArray& vertices, const Kiv3DIntArray& lineIndices);

    int NumVertex() const { return m_vertices.Length(); }
    int NumLine() const { return m_lineIndices.Length() / 2; }
    // Three floats per vertex; null when there is none.
    const float* VertexData() const { return m_vertices.Data(); }
    // Two vertex indices per line; null when there is none.
    const int* LineData() const { return m_lineIndices.Data(); }

    // Line i with its end points; throws std::out_of_range outside
    // [0, NumLine()).
    Line operator[](int index) const;

private:
    KivVector3dArray m_vertices;
    Kiv3DIntArray m_lineIndices;
};

} // namespace KIVNS

using KIVNS::Kiv3DLineSet;
