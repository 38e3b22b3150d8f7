#include "MeshVertexMerge.h"

#include <cmath>
#include <cstring>

namespace kiv3dio {

namespace {

uint32_t bitsOf(float v)
{
    // -0 and 0 compare equal, so they share one key.
    if (v == 0.0f)
        v = 0.0f;
    uint32_t b = 0;
    std::memcpy(&b, &v, 4);
    return b;
}

} // namespace

size_t MeshVertexMerge::KeyHash::operator()(const Key& k) const
{
    uint64_t h = (uint64_t(k.x) << 32 | k.y) * 0x9E3779B97F4A7C15ull;
    h ^= uint64_t(k.z) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<size_t>(h);
}

void MeshVertexMerge::add(float x, float y, float z)
{
    const int next = m_vertices.Length();
    if (std::isnan(x) || std::isnan(y) || std::isnan(z)) {
        m_vertices.Append(KIVNS::KivVector3d(x, y, z));
        m_triangles.Append(next);
        return;
    }
    const auto placed = m_index.try_emplace(Key{bitsOf(x), bitsOf(y), bitsOf(z)}, next);
    if (placed.second)
        m_vertices.Append(KIVNS::KivVector3d(x, y, z));
    m_triangles.Append(placed.first->second);
}

bool vertexUsable(const float* xyz)
{
    for (int k = 0; k < 3; ++k) {
        if (!(std::fabs(xyz[k]) < 1e16f))
            return false;
    }
    return true;
}

bool trianglesWritable(const KIVNS::Kiv3DIntArray& triangles, const KIVNS::KivVector3dArray& vertices)
{
    const int v = vertices.Length();
    const int f = triangles.Length() / 3;
    const int* idx = triangles.Data();
    const float* xyz = vertices.Data();
    for (int t = 0; t < f; ++t) {
        const int a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
        if (a == b || b == c || a == c || a < 0 || b < 0 || c < 0 || a >= v || b >= v || c >= v)
            return false;
        if (!vertexUsable(xyz + 3 * a) || !vertexUsable(xyz + 3 * b) || !vertexUsable(xyz + 3 * c))
            return false;
    }
    return true;
}

} // namespace kiv3dio
