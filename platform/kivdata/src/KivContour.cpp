/*
 * Copies a contour's points out to and in from a KivPointArray, replacing what the target held; a
 * null output is skipped.
 */
#include "KivContour.h"

namespace KIVNS {

KivContour::KivContour() = default;
KivContour::KivContour(const KivContour& other) = default;
KivContour& KivContour::operator=(const KivContour& other) = default;
KivContour::~KivContour() = default;

void KivContour::ToPointArray(KivPointArray* out) const
{
    if (out != nullptr)
        *out = m_points;
}

void KivContour::FromPointArray(const KivPointArray& points)
{
    m_points = points;
}

} // namespace KIVNS
