#include "MeshVertexMerge.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <climits>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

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

uint64_t mixKey(uint32_t x, uint32_t y, uint32_t z)
{
    uint64_t h = (uint64_t(x) << 32 | y) * 0x9E3779B97F4A7C15ull;
    h ^= uint64_t(z) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

// Corners are hashed and spread over buckets by the top hash bits; each
// bucket finds first appearances on its own, walking its corners in file
// order, so the result does not depend on the thread count.
constexpr int kBucketBits = 8;
constexpr int kBuckets = 1 << kBucketBits;
constexpr int kBlock = 1 << 15;
// The hash of a corner with a NaN coordinate: it equals no other corner.
constexpr uint32_t kNoMatch = 0xFFFFFFFFu;

class CornerSoup {
public:
    CornerSoup(const char* first, size_t stride) : m_first(first), m_stride(stride) {}

    const char* at(int c) const { return m_first + size_t(c / 3) * m_stride + size_t(c % 3) * 12; }

    uint32_t hash(int c) const
    {
        float v[3];
        std::memcpy(v, at(c), sizeof v);
        if (std::isnan(v[0]) || std::isnan(v[1]) || std::isnan(v[2]))
            return kNoMatch;
        const uint32_t h = static_cast<uint32_t>(mixKey(bitsOf(v[0]), bitsOf(v[1]), bitsOf(v[2])));
        return h == kNoMatch ? h - 1 : h;
    }

    bool equal(int a, int b) const
    {
        float u[3], v[3];
        std::memcpy(u, at(a), sizeof u);
        std::memcpy(v, at(b), sizeof v);
        return u[0] == v[0] && u[1] == v[1] && u[2] == v[2];
    }

private:
    const char* m_first;
    size_t m_stride;
};

} // namespace

void mergeCorners(const char* first, size_t recordStride, size_t triangleCount, KIVNS::KivVector3dArray& vertices,
                  KIVNS::Kiv3DIntArray& triangles)
{
    if (triangleCount > size_t(INT_MAX) / 3)
        throw std::length_error("more corners than indices");
    const int n = static_cast<int>(3 * triangleCount);
    const int blocks = (n + kBlock - 1) / kBlock;
    const CornerSoup soup(first, recordStride);
    auto forBlocks = [blocks, n](auto&& body) {
        tbb::parallel_for(tbb::blocked_range<int>(0, blocks, 1), [&](const tbb::blocked_range<int>& r) {
            for (int b = r.begin(); b != r.end(); ++b)
                body(b, b * kBlock, std::min(b * kBlock + kBlock, n));
        });
    };

    // Scratch arrays every pass overwrites whole before reading, so not zeroed.
    const std::unique_ptr<uint32_t[]> hashes(new uint32_t[size_t(n)]);
    std::vector<int> counts(static_cast<size_t>(blocks) * kBuckets);
    forBlocks([&](int b, int from, int to) {
        int* count = &counts[size_t(b) * kBuckets];
        for (int c = from; c < to; ++c) {
            const uint32_t h = soup.hash(c);
            hashes[size_t(c)] = h;
            if (h != kNoMatch)
                ++count[h >> (32 - kBucketBits)];
        }
    });
    // Bucket-major offsets keep each bucket's corners in file order.
    std::vector<int> bucketStart(kBuckets + 1);
    int placed = 0;
    for (int k = 0; k < kBuckets; ++k) {
        bucketStart[size_t(k)] = placed;
        for (int b = 0; b < blocks; ++b) {
            int& slot = counts[size_t(b) * kBuckets + size_t(k)];
            const int here = slot;
            slot = placed;
            placed += here;
        }
    }
    bucketStart[kBuckets] = placed;
    const std::unique_ptr<int[]> order(new int[size_t(placed)]);
    const std::unique_ptr<int[]> firstOf(new int[size_t(n)]);
    forBlocks([&](int b, int from, int to) {
        int* next = &counts[size_t(b) * kBuckets];
        for (int c = from; c < to; ++c) {
            const uint32_t h = hashes[size_t(c)];
            if (h == kNoMatch)
                firstOf[size_t(c)] = c;
            else
                order[size_t(next[h >> (32 - kBucketBits)]++)] = c;
        }
    });

    tbb::parallel_for(tbb::blocked_range<int>(0, kBuckets, 1), [&](const tbb::blocked_range<int>& r) {
        std::vector<int> table;
        for (int k = r.begin(); k != r.end(); ++k) {
            const int from = bucketStart[size_t(k)], to = bucketStart[size_t(k) + 1];
            size_t size = 16;
            while (size < 2 * size_t(to - from))
                size *= 2;
            const size_t mask = size - 1;
            table.assign(size, -1);
            for (int i = from; i < to; ++i) {
                const int c = order[size_t(i)];
                const uint32_t h = hashes[size_t(c)];
                size_t slot = h & mask;
                for (;;) {
                    const int seen = table[slot];
                    if (seen < 0) {
                        table[slot] = c;
                        firstOf[size_t(c)] = c;
                        break;
                    }
                    if (hashes[size_t(seen)] == h && soup.equal(seen, c)) {
                        firstOf[size_t(c)] = seen;
                        break;
                    }
                    slot = (slot + 1) & mask;
                }
            }
        }
    });

    // Vertices are numbered in order of first appearance.
    std::vector<int> newBefore(static_cast<size_t>(blocks) + 1);
    forBlocks([&](int b, int from, int to) {
        int fresh = 0;
        for (int c = from; c < to; ++c)
            fresh += firstOf[size_t(c)] == c;
        newBefore[size_t(b) + 1] = fresh;
    });
    for (int b = 0; b < blocks; ++b)
        newBefore[size_t(b) + 1] += newBefore[size_t(b)];
    vertices.SetSize(newBefore[size_t(blocks)]);
    triangles.SetSize(n);
    float* xyz = vertices.Data();
    int* idx = triangles.Data();
    forBlocks([&](int b, int from, int to) {
        int next = newBefore[size_t(b)];
        for (int c = from; c < to; ++c) {
            if (firstOf[size_t(c)] == c) {
                std::memcpy(xyz + 3 * size_t(next), soup.at(c), 12);
                idx[c] = next++;
            }
        }
    });
    // A repeated corner's first appearance is earlier and already numbered.
    forBlocks([&](int, int from, int to) {
        for (int c = from; c < to; ++c) {
            const int f = firstOf[size_t(c)];
            if (f != c)
                idx[c] = idx[f];
        }
    });
}

size_t MeshVertexMerge::KeyHash::operator()(const Key& k) const
{
    return static_cast<size_t>(mixKey(k.x, k.y, k.z));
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
