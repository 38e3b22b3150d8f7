#pragma once

#include "PlanarKernels.h"

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiv3dio {

// The raw payload of a planar body (PCD, KPT, KTMT): planes of 32-bit
// words, one word per element, laid end to end. It is made a stretch at a
// time where a packer asks for it, so a packed body is written without the
// whole raw payload in memory. The sources must outlive it.
class PlanarPayload {
public:
    // Three planes: the x, y and z words of n float triples. With
    // invalidAsNaN a triple holding a NaN or an infinity is stored as three
    // missing-point marks, as scatterTriples stores it.
    void addTriples(const float* triples, int n, bool invalidAsNaN);
    // Three planes: the first, second and third index of n triangles. A
    // stretch holding an index outside [0, bound) is refused: its fill
    // fails and indicesOutOfRange() turns true. The indices are checked
    // here, as they are made, rather than in a pass of their own before.
    void addIndices(const int* triples, int n, int bound);
    // One plane: the colour words of the first n pixels, as packColors
    // makes them.
    void addColors(const cv::Mat& colors, int n, ColorWord rule);

    uint64_t size() const { return m_size; }

    // Whether a fill met an index outside its bound.
    bool indicesOutOfRange() const { return m_outOfRange.load(); }

    // Writes the payload's bytes [offset, offset + length) at out; false
    // when they do not lie inside it, do not start and end on a word or
    // hold an index out of range.
    bool fill(uint64_t offset, void* out, size_t length) const;

private:
    enum class Kind { Triple, Index, Color };
    struct Plane {
        Kind kind;
        const void* data;
        int component;
        int n;
        // Indices lie in [0, bound).
        int bound;
        bool invalidAsNaN;
        ColorWord rule;
        cv::Mat colors;
    };
    void add(Plane plane);
    bool fillPlane(const Plane& plane, int first, int count, char* out) const;

    std::vector<Plane> m_planes;
    uint64_t m_size = 0;
    mutable std::atomic<bool> m_outOfRange{false};
};

} // namespace kiv3dio
