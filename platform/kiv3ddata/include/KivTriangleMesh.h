#pragma once

#include "Kiv3DIntArray.h"
#include "KivColorArray.h"
#include "KivExport.h"
#include "KivVector3dArray.h"

namespace KIVNS {

// A triangle mesh: vertices and a flat list of 0-based vertex indices, three
// per triangle, with optional normals and colours per vertex and per
// triangle. Copies are deep.
class KIV_EXPORT KivTriangleMesh {
public:
    KivTriangleMesh() = default;
    KivTriangleMesh(KivVector3dArray vertices, Kiv3DIntArray triangles, KivColorArray vertexColors,
                    KivColorArray triangleColors, KivVector3dArray vertexNormals,
                    KivVector3dArray triangleNormals);

    int NumVertices() const { return m_vertices.Length(); }
    // Whole triangles only: the index count divided by 3.
    int NumTriangles() const { return m_triangles.Length() / 3; }
    void Clear();

    void SetVertices(KivVector3dArray vertices);
    void SetTriangles(Kiv3DIntArray triangles);
    void SetVertexColors(KivColorArray colors);
    void SetTriangleColors(KivColorArray colors);

    const KivVector3dArray& Vertices() const { return m_vertices; }
    const Kiv3DIntArray& Triangles() const { return m_triangles; }
    const KivVector3dArray& VertexNormals() const { return m_vertexNormals; }
    const KivVector3dArray& TriangleNormals() const { return m_triangleNormals; }
    const KivColorArray& VertexColors() const { return m_vertexColors; }
    const KivColorArray& TriangleColors() const { return m_triangleColors; }

    KivTriangleMesh DeepCopy() const { return *this; }
    KivVector3dArray DeepCopyVertex() const { return m_vertices; }
    Kiv3DIntArray DeepCopyTriangle() const { return m_triangles; }
    KivVector3dArray DeepCopyVertexNormal() const { return m_vertexNormals; }
    KivVector3dArray DeepCopyTriangleNormal() const { return m_triangleNormals; }
    KivColorArray DeepCopyVertexColor() const { return m_vertexColors; }
    KivColorArray DeepCopyTriangleColor() const { return m_triangleColors; }

    // Each group is usable when it holds exactly one entry per vertex or per
    // triangle, and there is at least one; colours must be 8-bit.
    bool IsValidVertexNormal() const;
    bool IsValidVertexColor() const;
    bool IsValidTriangleNormal() const;
    bool IsValidTriangleColor() const;

private:
    KivVector3dArray m_vertices;
    Kiv3DIntArray m_triangles;
    KivVector3dArray m_vertexNormals;
    KivVector3dArray m_triangleNormals;
    KivColorArray m_vertexColors;
    KivColorArray m_triangleColors;
};

} // namespace KIVNS

using KIVNS::KivTriangleMesh;
