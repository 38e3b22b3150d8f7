/*
 * Describes a planar body as a list of planes and produces any word-aligned stretch of it on
 * request. The add calls only record source pointers and counts, and the order they are made in is
 * the order of the planes in the payload. fill then walks that list, and fillPlane converts just
 * the overlapping elements from the sources.
 */
#include "PlanarPayload.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kiv3dio {

void PlanarPayload::add(Plane plane)
{
    m_size += 4 * static_cast<uint64_t>(plane.n);
    m_planes.push_back(std::move(plane));
}

void PlanarPayload::addTriples(const float* triples, int n, bool invalidAsNaN)
{
    for (int k = 0; k < 3; ++k)
        add({Kind::Triple, triples, k, n, 0, invalidAsNaN, ColorWord::Pcd, cv::Mat()});
}

void PlanarPayload::addIndices(const int* triples, int n, int bound)
{
    for (int k = 0; k < 3; ++k)
        add({Kind::Index, triples, k, n, bound, false, ColorWord::Pcd, cv::Mat()});
}

void PlanarPayload::addColors(const cv::Mat& colors, int n, ColorWord rule)
{
    // Stretches of pixels are taken as views of one continuous row.
    add({Kind::Color, nullptr, 0, n, 0, false, rule, colors.isContinuous() ? colors : colors.clone()});
}

bool PlanarPayload::fillPlane(const Plane& plane, int first, int count, char* out) const
{
    switch (plane.kind) {
    case Kind::Triple: {
        const float* t = static_cast<const float*>(plane.data) + 3 * static_cast<size_t>(first);
        if (!plane.invalidAsNaN) {
            componentPlane(t, plane.component, count, out);
            break;
        }
        // All three components are tested although one is written, so the x, y and z planes mark
        // the same points missing even when they are filled by separate calls.
        for (int i = 0; i < count; ++i, t += 3) {
            if (!(std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2])))
                std::memcpy(out + 4 * static_cast<size_t>(i), &kMissingPointWord, 4);
            else
                std::memcpy(out + 4 * static_cast<size_t>(i), t + plane.component, 4);
        }
        break;
    }
    case Kind::Index:
        // Checked in the registers that take them out.
        if (!componentPlaneBelow(static_cast<const int*>(plane.data) + 3 * static_cast<size_t>(first),
                                 plane.component, count, plane.bound, out)) {
            // Nothing clears this flag, so it tells a bad index from a bad byte range after fill
            // has returned false for either.
            m_outOfRange.store(true);
            return false;
        }
        break;
    case Kind::Color: {
        // A header over the existing pixels, not a copy; the plain byte offset relies on addColors
        // having kept a continuous matrix.
        const cv::Mat row(1, count, plane.colors.type(),
                          const_cast<unsigned char*>(plane.colors.ptr<unsigned char>())
                              + static_cast<size_t>(first) * plane.colors.elemSize());
        packColors(row, count, plane.rule, out);
        break;
    }
    }
    return true;
}

bool PlanarPayload::fill(uint64_t offset, void* out, size_t length) const
{
    // Testing offset first keeps the subtraction from wrapping, and offset + length is never
    // formed before it is known to fit.
    if (offset % 4 != 0 || length % 4 != 0 || offset > m_size || length > m_size - offset)
        return false;
    char* at = static_cast<char*>(out);
    uint64_t planeStart = 0;
    const uint64_t end = offset + length;
    for (const Plane& plane : m_planes) {
        const uint64_t planeEnd = planeStart + 4 * static_cast<uint64_t>(plane.n);
        if (planeEnd > offset && planeStart < end) {
            // With two planes of 10 words, offset 36 and length 8 take element 9 of the first
            // plane, then element 0 of the second.
            const uint64_t from = std::max(offset, planeStart), to = std::min(end, planeEnd);
            const auto first = static_cast<int>((from - planeStart) / 4);
            const auto count = static_cast<int>((to - from) / 4);
            if (!fillPlane(plane, first, count, at))
                return false;
            at += to - from;
        }
        planeStart = planeEnd;
    }
    return true;
}

} // namespace kiv3dio
