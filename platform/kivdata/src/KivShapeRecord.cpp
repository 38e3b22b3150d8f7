/*
 * Common storage behind KivOverlay and KivROI: one kind tag and a field for each sort of geometry
 * a shape may need. Each store() first resets the record to a fresh one of the new kind and then
 * fills the fields it uses, so the reset has to stay ahead of the assignments. Each load() checks
 * the kind before it writes, which makes a failed call leave the outputs untouched.
 */
#include "KivShapeRecord.h"

#include "KivOptionalOut.h"

#include <cassert>

namespace KIVNS {

KivShapeRecord::KivShapeRecord(int kind) : m_kind(kind) {}

void KivShapeRecord::store(int kind, const KivPoint& p1, std::initializer_list<double> values)
{
    // The list must fit the fixed value slots; the assert tests this in debug builds only.
    assert(values.size() <= static_cast<size_t>(kValueCount));
    *this = KivShapeRecord(kind);
    m_p1 = p1;
    int i = 0;
    for (const double value : values)
        m_values[i++] = value;
}

void KivShapeRecord::store(int kind, const KivPoint& p1, const KivPoint& p2)
{
    *this = KivShapeRecord(kind);
    m_p1 = p1;
    m_p2 = p2;
}

void KivShapeRecord::store(int kind, const KivPointArray& points)
{
    *this = KivShapeRecord(kind);
    m_points = points;
}

void KivShapeRecord::store(int kind, const KivRegion& region)
{
    *this = KivShapeRecord(kind);
    m_region = region;
}

void KivShapeRecord::store(int kind, const KivPoint& p1, const KivVar& text, const KivFont& font)
{
    *this = KivShapeRecord(kind);
    m_p1 = p1;
    m_text = text;
    m_font = font;
}

bool KivShapeRecord::load(int kind, KivPoint* p1, std::initializer_list<double*> values) const
{
    assert(values.size() <= static_cast<size_t>(kValueCount));
    if (m_kind != kind)
        return false;
    putIfGiven(p1, m_p1);
    int i = 0;
    // The slot index advances for null entries too: {nullptr, &height} still reads height from
    // slot 1.
    for (double* value : values)
        putIfGiven(value, m_values[i++]);
    return true;
}

bool KivShapeRecord::load(int kind, KivPoint* p1, KivPoint* p2) const
{
    if (m_kind != kind)
        return false;
    putIfGiven(p1, m_p1);
    putIfGiven(p2, m_p2);
    return true;
}

bool KivShapeRecord::load(int kind, KivPointArray* points) const
{
    if (m_kind != kind)
        return false;
    putIfGiven(points, m_points);
    return true;
}

bool KivShapeRecord::load(int kind, KivRegion* region) const
{
    if (m_kind != kind)
        return false;
    putIfGiven(region, m_region);
    return true;
}

bool KivShapeRecord::load(int kind, KivPoint* p1, KivVar* text, KivFont* font) const
{
    if (m_kind != kind)
        return false;
    putIfGiven(p1, m_p1);
    putIfGiven(text, m_text);
    putIfGiven(font, m_font);
    return true;
}

} // namespace KIVNS
