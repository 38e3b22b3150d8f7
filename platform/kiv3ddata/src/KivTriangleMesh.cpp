/*
 * Groups the vertices and triangle indices of a mesh with optional normals and colours for either.
 * The setters replace one array and leave the others alone, so after new vertices or triangles the
 * matching attributes have to be set again. The IsValid calls compare lengths at the time of the
 * call; they do not look at the values or check the triangle indices.
 */
#include "KivTriangleMesh.h"

#include <utility>

namespace KIVNS {

namespace {

bool colorsMatch(const KivColorArray& colors, int count)
{
    // Requiring a positive count keeps an empty colour array from matching an empty mesh.
    return count > 0 && colors.Length() == count && colors.Mat().depth() == CV_8U;
}

} // namespace

// Several parameters share a type, so swapped normals or colours still compile; colours come
// before normals here.
KivTriangleMesh::KivTriangleMesh(KivVector3dArray vertices, Kiv3DIntArray triangles,
                                 KivColorArray vertexColors, KivColorArray triangleColors,
                                 KivVector3dArray vertexNormals, KivVector3dArray triangleNormals)
    : m_vertices(std::move(vertices)),
      m_triangles(std::move(triangles)),
      m_vertexNormals(std::move(vertexNormals)),
      m_triangleNormals(std::move(triangleNormals)),
      m_vertexColors(std::move(vertexColors)),
      m_triangleColors(std::move(triangleColors))
{
}

void KivTriangleMesh::Clear()
{
    m_vertices.Clear();
    m_triangles.Clear();
    m_vertexNormals.Clear();
    m_triangleNormals.Clear();
    m_vertexColors.Clear();
    m_triangleColors.Clear();
}

void KivTriangleMesh::SetVertices(KivVector3dArray vertices)
{
    m_vertices = std::move(vertices);
}

void KivTriangleMesh::SetTriangles(Kiv3DIntArray triangles)
{
    m_triangles = std::move(triangles);
}

void KivTriangleMesh::SetVertexColors(KivColorArray colors)
{
    m_vertexColors = std::move(colors);
}

void KivTriangleMesh::SetTriangleColors(KivColorArray colors)
{
    m_triangleColors = std::move(colors);
}

bool KivTriangleMesh::IsValidVertexNormal() const
{
    return NumVertices() > 0 && m_vertexNormals.Length() == NumVertices();
}

bool KivTriangleMesh::IsValidVertexColor() const
{
    return colorsMatch(m_vertexColors, NumVertices());
}

bool KivTriangleMesh::IsValidTriangleNormal() const
{
    // Compares with the number of triangles, not vertices, as there is one normal per face.
    return NumTriangles() > 0 && m_triangleNormals.Length() == NumTriangles();
}

bool KivTriangleMesh::IsValidTriangleColor() const
{
    return colorsMatch(m_triangleColors, NumTriangles());
}

} // namespace KIVNS
