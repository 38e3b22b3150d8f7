#include "MeshVertexMerge.h"

#include "KivGrowAllocator.h"
#include "KivParallel.h"
#include "KivThreadLocal.h"

#include <tbb/blocked_range.h>
#include <tbb/partitioner.h>

#include <climits>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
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
// order, so the result does not depend on the thread count. Each corner
// goes to its bucket with its coordinates: the soup is then read only in
// order, and a bucket's keys and table stay in cache.
constexpr int kBucketBits = 10;
constexpr int kBuckets = 1 << kBucketBits;
// Whole triangles per block, as a block's records are read together.
constexpr int kBlock = 3 << 13;
// Each pass ends only when its last task does. Tasks of one block, or of a
// few buckets, are taken one at a time, so that a thread the system puts
// aside while other programs run holds up no more than one of them, where
// the default partitioner hands out long runs that the others then wait on.
constexpr int kBucketsPerTask = 4;
// A closed triangle mesh has each vertex in about six triangles; a block's
// table starts with room for a quarter of its corners.
constexpr size_t kRepeatsExpected = 4;

// A corner's coordinates as compared (-0 as 0) and its place in the soup.
struct CornerKey {
    uint32_t x, y, z;
    int corner;

    bool sameAs(const CornerKey& o) const { return x == o.x && y == o.y && z == o.z; }
    uint64_t hash() const { return mixKey(x, y, z); }
};

// A digest of the corners of count records: a block read again must read
// as it did the first time.
uint64_t cornersDigest(const char* first, size_t stride, size_t count)
{
    uint64_t h = 0x84222325CBF29CE4ull;
    for (size_t t = 0; t < count; ++t) {
        uint32_t words[9];
        std::memcpy(words, first + t * stride, sizeof words);
        for (uint32_t w : words)
            h = (h ^ w) * 0x100000001B3ull;
    }
    return h;
}

// The corners of a block's records, numbered as in the whole soup from
// origin (a first corner) on.
class CornerSoup {
public:
    CornerSoup(const char* first, size_t stride, int origin) : m_first(first), m_stride(stride), m_origin(origin) {}

    const char* at(int c) const
    {
        const int local = c - m_origin;
        return m_first + size_t(local / 3) * m_stride + size_t(local % 3) * 12;
    }

    // Runs each(c, key) for the corners c of the whole triangles [from, to),
    // key null for a corner with a NaN coordinate: it equals no other corner.
    template <typename Each>
    void forEachKey(int from, int to, Each&& each) const
    {
        const char* record = at(from);
        for (int c = from; c < to; c += 3, record += m_stride) {
            for (int k = 0; k < 3; ++k) {
                CornerKey key;
                each(c + k, keyAt(record + 12 * k, c + k, key) ? &key : nullptr);
            }
        }
    }

private:
    // The key of the corner at p, on the float bits: NaN is an exponent of
    // all ones with a mantissa, and -0 becomes 0 as the two compare equal.
    static bool keyAt(const char* p, int c, CornerKey& key)
    {
        uint32_t bits[3];
        std::memcpy(bits, p, sizeof bits);
        for (uint32_t& b : bits) {
            if ((b & 0x7fffffffu) > 0x7f800000u)
                return false;
            if ((b << 1) == 0)
                b = 0;
        }
        key = CornerKey{bits[0], bits[1], bits[2], c};
        return true;
    }

    const char* m_first;
    size_t m_stride;
    int m_origin;
};

int bucketOf(uint64_t hash)
{
    return static_cast<int>(hash >> (64 - kBucketBits));
}

// The first appearances of coordinates among keys taken in file order (a
// block's corners, or a bucket's), by open addressing, kept at most half
// full. Sized for what the keys are expected to hold and grown when they
// hold more distinct ones: a table sized for every key would be mostly
// empty for a mesh, and clearing it would cost more than the lookups.
class FirstAppearances {
public:
    // Empty, for about expected distinct coordinates.
    void reset(size_t expected)
    {
        size_t size = 16;
        while (size < 2 * expected)
            size *= 2;
        m_slots.assign(size, kEmpty);
        m_used = 0;
    }

    // The first corner with key's coordinates: key's own when none came before.
    int firstOf(const CornerKey& key)
    {
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        CornerKey& slot = find(key);
        if (slot.corner < 0) {
            slot = key;
            ++m_used;
        }
        return slot.corner;
    }

private:
    static constexpr CornerKey kEmpty{0, 0, 0, -1};

    CornerKey& find(const CornerKey& key)
    {
        const size_t mask = m_slots.size() - 1;
        size_t slot = key.hash() & mask;
        while (m_slots[slot].corner >= 0 && !m_slots[slot].sameAs(key))
            slot = (slot + 1) & mask;
        return m_slots[slot];
    }

    void grow()
    {
        m_spare.swap(m_slots);
        m_slots.assign(2 * m_spare.size(), kEmpty);
        for (const CornerKey& seen : m_spare) {
            if (seen.corner >= 0)
                find(seen) = seen;
        }
    }

    std::vector<CornerKey> m_slots;
    // The slots before the last growth, kept for the next one.
    std::vector<CornerKey> m_spare;
    size_t m_used = 0;
};

// Where one block's first appearances lie among the staged keys.
struct StagedBlock {
    size_t begin = 0, end = 0;
};

// Finds first appearances among the keys of buckets [first, end), laid out
// bucket after bucket from keys on: each corner's index entry becomes its
// own number, or ~f for the first appearance f of its coordinates.
void findFirstAppearances(const CornerKey* keys, const std::vector<int>& bucketStart, int first, int end, int* idx,
                          kiv::ThreadLocal<FirstAppearances>& tables)
{
    const int base = bucketStart[size_t(first)];
    kiv::parallelFor(
        tbb::blocked_range<int>(first, end, kBucketsPerTask),
        [&](const tbb::blocked_range<int>& r) {
            FirstAppearances& table = tables.local();
            for (int k = r.begin(); k != r.end(); ++k) {
                const int from = bucketStart[size_t(k)] - base, to = bucketStart[size_t(k) + 1] - base;
                // A block's first appearances seldom repeat another block's.
                table.reset(size_t(to - from));
                for (int i = from; i < to; ++i) {
                    const CornerKey& key = keys[size_t(i)];
                    const int seen = table.firstOf(key);
                    idx[key.corner] = seen == key.corner ? seen : ~seen;
                }
            }
        },
        tbb::simple_partitioner());
}

} // namespace

bool mergeCorners(const TriangleRecords& records, size_t recordStride, size_t triangleCount,
                  KIVNS::KivVector3dArray& vertices, KIVNS::Kiv3DIntArray& triangles, size_t keyBudget)
{
    if (triangleCount > size_t(INT_MAX) / 3)
        throw std::length_error("more corners than indices");
    const int n = static_cast<int>(3 * triangleCount);
    const int blocks = (n + kBlock - 1) / kBlock;
    auto forBlocks = [blocks, n](auto&& body) {
        kiv::parallelFor(
            tbb::blocked_range<int>(0, blocks, 1),
            [&](const tbb::blocked_range<int>& r) {
                for (int b = r.begin(); b != r.end(); ++b)
                    body(b, b * kBlock, std::min(b * kBlock + kBlock, n));
            },
            tbb::simple_partitioner());
    };
    // Passes over the soup itself get each block's records read once. A
    // block that reads otherwise than in the first pass (the file was
    // rewritten meanwhile) would not fit the counts made from it: it ends
    // the merge as a block that cannot be read does.
    kiv::ThreadLocal<std::vector<char>> buffers;
    std::atomic<bool> unread{false};
    std::vector<uint64_t> digests(static_cast<size_t>(blocks));
    bool firstPass = true;
    auto forSoupBlocks = [&](auto&& body) {
        forBlocks([&](int b, int from, int to) {
            const size_t count = size_t((to - from) / 3);
            const char* first = unread ? nullptr : records(size_t(from / 3), count, buffers.local());
            const uint64_t digest = first != nullptr ? cornersDigest(first, recordStride, count) : 0;
            if (first != nullptr && firstPass)
                digests[size_t(b)] = digest;
            if (first == nullptr || digest != digests[size_t(b)]) {
                unread = true;
                return;
            }
            body(b, from, to, CornerSoup(first, recordStride, from));
        });
        firstPass = false;
        return !unread;
    };

    // Until the corners are numbered, the index array says for each corner
    // whether it is a first appearance (its own number) or repeats the
    // first appearance f (stored as ~f): no other array of one word per
    // corner is taken, as fresh memory is dear at this size.
    triangles.SetSizeForOverwrite(n);
    int* idx = triangles.Data();
    // A table per thread, kept from block to block and bucket to bucket:
    // fresh memory for each would cost more than the lookups.
    kiv::ThreadLocal<FirstAppearances> tables;
    // First appearances within each block, found while its records are in
    // cache: a mesh's neighbouring triangles share most corners, so only
    // the block's own first appearances are sorted into buckets, and a
    // soup of millions of triangles keeps its keys in one group.
    std::vector<int> counts(static_cast<size_t>(blocks) * kBuckets);
    // Each block's first appearances are kept as found while they fit half
    // the budget, so that the buckets are filled from them rather than from
    // the records read again. The room is claimed block by block, and only
    // the pages written are ever given memory.
    const size_t budget = std::max(keyBudget, sizeof(CornerKey));
    std::vector<CornerKey, KIVNS::KivGrowAllocator<CornerKey>> staged(budget / 2 / sizeof(CornerKey));
    std::vector<StagedBlock> stagedBlocks(static_cast<size_t>(blocks));
    std::atomic<size_t> stagedKeys{0};
    std::atomic<bool> staging{true};
    kiv::ThreadLocal<std::vector<CornerKey>> found;
    const bool counted = forSoupBlocks([&](int b, int from, int to, const CornerSoup& soup) {
        int* count = &counts[size_t(b) * kBuckets];
        FirstAppearances& table = tables.local();
        table.reset(size_t(to - from) / kRepeatsExpected);
        std::vector<CornerKey>& mine = found.local();
        mine.clear();
        soup.forEachKey(from, to, [&](int c, const CornerKey* k) {
            if (k == nullptr) {
                idx[c] = c;
                return;
            }
            const int seen = table.firstOf(*k);
            idx[c] = seen == c ? c : ~seen;
            if (seen == c) {
                ++count[bucketOf(k->hash())];
                mine.push_back(*k);
            }
        });
        if (!staging)
            return;
        const size_t begin = stagedKeys.fetch_add(mine.size());
        if (begin + mine.size() > staged.size()) {
            staging = false;
            return;
        }
        std::copy(mine.begin(), mine.end(), staged.begin() + std::ptrdiff_t(begin));
        stagedBlocks[size_t(b)] = {begin, begin + mine.size()};
    });
    if (!counted)
        return false;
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

    // The keys of a group of buckets at a time, when all of them would
    // take more than the budget: each group costs one more pass over the
    // soup, but the peak memory stays near the output's.
    const size_t groups =
        std::clamp<size_t>((size_t(placed) * sizeof(CornerKey) + budget - 1) / budget, 1, size_t(kBuckets));
    std::vector<CornerKey, KIVNS::KivGrowAllocator<CornerKey>> keys;
    if (staging) {
        // Every block's first appearances are staged: one group.
        keys.resize(size_t(placed));
        forBlocks([&](int b, int, int) {
            int* next = &counts[size_t(b) * kBuckets];
            const StagedBlock& run = stagedBlocks[size_t(b)];
            for (size_t j = run.begin; j != run.end; ++j)
                keys[size_t(next[bucketOf(staged[j].hash())]++)] = staged[j];
        });
        findFirstAppearances(keys.data(), bucketStart, 0, kBuckets, idx, tables);
    }
    staged = {};
    for (size_t g = 0; g < groups && !staging; ++g) {
        const int firstBucket = static_cast<int>(g * kBuckets / groups);
        const int endBucket = static_cast<int>((g + 1) * kBuckets / groups);
        const int base = bucketStart[size_t(firstBucket)];
        keys.clear();
        keys.resize(size_t(bucketStart[size_t(endBucket)] - base));
        const bool scattered = forSoupBlocks([&](int b, int from, int to, const CornerSoup& soup) {
            int* next = &counts[size_t(b) * kBuckets];
            soup.forEachKey(from, to, [&](int c, const CornerKey* k) {
                // A block's first appearances only, their buckets not
                // looked at yet.
                if (k == nullptr || idx[c] != c)
                    return;
                const int bucket = bucketOf(k->hash());
                if (bucket >= firstBucket && bucket < endBucket)
                    keys[size_t(next[bucket]++ - base)] = *k;
            });
        });
        if (!scattered)
            return false;
        findFirstAppearances(keys.data(), bucketStart, firstBucket, endBucket, idx, tables);
    }
    keys = {};

    // Vertices are numbered in order of first appearance.
    std::vector<int> newBefore(static_cast<size_t>(blocks) + 1);
    forBlocks([&](int b, int from, int to) {
        int fresh = 0;
        for (int c = from; c < to; ++c)
            fresh += idx[c] >= 0;
        newBefore[size_t(b) + 1] = fresh;
    });
    for (int b = 0; b < blocks; ++b)
        newBefore[size_t(b) + 1] += newBefore[size_t(b)];
    vertices.SetSizeForOverwrite(newBefore[size_t(blocks)]);
    float* xyz = vertices.Data();
    const bool copied = forSoupBlocks([&](int b, int from, int to, const CornerSoup& soup) {
        int next = newBefore[size_t(b)];
        for (int c = from; c < to; ++c) {
            if (idx[c] >= 0) {
                std::memcpy(xyz + 3 * size_t(next), soup.at(c), 12);
                idx[c] = next++;
            }
        }
    });
    if (!copied)
        return false;
    // A repeated corner names an earlier corner: a first appearance, never
    // rewritten, or a block's first appearance that repeats an earlier
    // block's, which lies in the same block and was rewritten just before.
    forBlocks([&](int, int from, int to) {
        for (int c = from; c < to; ++c) {
            if (idx[c] < 0)
                idx[c] = idx[~idx[c]];
        }
    });
    return true;
}

void mergeCorners(const char* first, size_t recordStride, size_t triangleCount, KIVNS::KivVector3dArray& vertices,
                  KIVNS::Kiv3DIntArray& triangles)
{
    mergeCorners([&](size_t from, size_t, std::vector<char>&) { return first + recordStride * from; }, recordStride,
                 triangleCount, vertices, triangles);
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
