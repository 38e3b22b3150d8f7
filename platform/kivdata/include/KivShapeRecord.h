#pragma once

#include "KivFont.h"
#include "KivPoint.h"
#include "KivPointArray.h"
#include "KivRegion.h"
#include "KivVar.h"

#include <initializer_list>

namespace KIVNS {

class KivOverlay;
class KivROI;

// The geometry of one region of interest or one overlay: a kind code and the
// fields that kind uses. Both value types keep their fields in the same
// places, so one store and one load per field layout serve every kind of
// either. Only those two types reach it.
class KivShapeRecord {
    friend class KivOverlay;
    friend class KivROI;

    explicit KivShapeRecord(int kind);

    // A store replaces the whole record: nothing of an earlier kind is left.
    void store(int kind, const KivPoint& p1, std::initializer_list<double> values);
    void store(int kind, const KivPoint& p1, const KivPoint& p2);
    void store(int kind, const KivPointArray& points);
    void store(int kind, const KivRegion& region);
    void store(int kind, const KivPoint& p1, const KivVar& text, const KivFont& font);

    // A load of another kind than the record's writes nothing and answers
    // false; null outputs are skipped.
    bool load(int kind, KivPoint* p1, std::initializer_list<double*> values) const;
    bool load(int kind, KivPoint* p1, KivPoint* p2) const;
    bool load(int kind, KivPointArray* points) const;
    bool load(int kind, KivRegion* region) const;
    bool load(int kind, KivPoint* p1, KivVar* text, KivFont* font) const;

    static constexpr int kValueCount = 4;

    int m_kind;
    KivPoint m_p1;
    KivPoint m_p2;
    double m_values[kValueCount] = {0.0, 0.0, 0.0, 0.0};
    KivPointArray m_points;
    KivRegion m_region;
    KivVar m_text;
    KivFont m_font;
};

} // namespace KIVNS
