#pragma once

#include "Kiv3DIntArray.h"
#include "KivVector3dArray.h"

#include <cstdint>
#include <unordered_map>

namespace kiv3dio {

// Gives every corner the index of the first earlier vertex with equal
// coordinates (float equality: -0 equals 0, NaN equals nothing), appending
// the corner as a new vertex when there is none.
class MeshVertexMerge {
public:
    MeshVertexMerge(KIVNS::KivVector3dArray& vertices, KIVNS::Kiv3DIntArray& triangles)
        : m_vertices(vertices), m_triangles(triangles)
    {
    }

    void reserve(size_t corners) { m_index.reserve(corners); }
    void add(float x, float y, float z);

private:
    struct Key {
        uint32_t x, y, z;
        bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };

    KIVNS::KivVector3dArray& m_vertices;
    KIVNS::Kiv3DIntArray& m_triangles;
    std::unordered_map<Key, int, KeyHash> m_index;
};

// A vertex a writer may store: every coordinate's magnitude below 1e16.
bool vertexUsable(const float* xyz);

// Triangles whose three indices are pairwise different, inside [0,
// vertexCount) and name usable vertices.
bool trianglesWritable(const KIVNS::Kiv3DIntArray& triangles, const KIVNS::KivVector3dArray& vertices);

} // namespace kiv3dio
