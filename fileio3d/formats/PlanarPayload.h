#pragma once

#include "PlanarKernels.h"

#include <opencv2/core/mat.hpp>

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
    // Three planes: the first, second and third index of n triangles.
    void addIndices(const int* triples, int n);
    // One plane: the colour words of the first n pixels, as packColors
    // makes them.
    void addColors(const cv::Mat& colors, int n, ColorWord rule);

    uint64_t size() const { return m_size; }

    // Writes the payload's bytes [offset, offset + length) at out; false
    // when they do not lie inside it or do not start and end on a word.
    bool fill(uint64_t offset, void* out, size_t length) const;

private:
    enum class Kind { Triple, Index, Color };
    struct Plane {
        Kind kind;
        const void* data;
        int component;
        int n;
        bool invalidAsNaN;
        ColorWord rule;
        cv::Mat colors;
    };
    void add(Plane plane);
    void fillPlane(const Plane& plane, int first, int count, char* out) const;

    std::vector<Plane> m_planes;
    uint64_t m_size = 0;
};

} // namespace kiv3dio
