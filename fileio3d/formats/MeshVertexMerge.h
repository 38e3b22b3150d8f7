#pragma once

#include "Kiv3DIntArray.h"
#include "KivVector3dArray.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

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

// The same merge over a whole triangle soup at once, in parallel: triangle t
// holds its three corners as consecutive float triples at first + t *
// recordStride. Vertices and indices come out exactly as corner-by-corner
// adds in file order would give them. Throws std::length_error when the
// corners do not fit the int indices.
void mergeCorners(const char* first, size_t recordStride, size_t triangleCount, KIVNS::KivVector3dArray& vertices,
                  KIVNS::Kiv3DIntArray& triangles);

// Hands out count triangle records from triangle first on, as a pointer to
// the first record's first corner: in place, or read into the buffer, which
// belongs to the calling thread. Null when they cannot be read.
using TriangleRecords = std::function<const char*(size_t first, size_t count, std::vector<char>& buffer)>;

// The same merge over records handed out block by block, each block as many
// times as the merge needs it. False, with the arrays holding anything, when
// a block could not be read. The coordinates the merge sorts take at most
// about keyBudget bytes at once; more corners cost more passes.
constexpr size_t kMergeKeyBudget = size_t(48) << 20;
bool mergeCorners(const TriangleRecords& records, size_t recordStride, size_t triangleCount,
                  KIVNS::KivVector3dArray& vertices, KIVNS::Kiv3DIntArray& triangles,
                  size_t keyBudget = kMergeKeyBudget);

// A vertex a writer may store: every coordinate's magnitude below 1e16.
bool vertexUsable(const float* xyz);

// Triangles whose three indices are pairwise different, inside [0,
// vertexCount) and name usable vertices.
bool trianglesWritable(const KIVNS::Kiv3DIntArray& triangles, const KIVNS::KivVector3dArray& vertices);

} // namespace kiv3dio
