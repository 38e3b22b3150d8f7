#include "PaintStyleCache.h"

namespace {

// The kept value equal to wanted, or wanted itself, then kept in place of
// the oldest once the list is full.
template <class Style>
Style shared(QVector<Style>& kept, int& next, int size, const Style& wanted)
{
    for (const Style& style : qAsConst(kept)) {
        if (style == wanted)
            return style;
    }
    if (kept.size() < size) {
        kept.append(wanted);
    } else {
        kept[next] = wanted;
        next = (next + 1) % size;
    }
    return wanted;
}

} // namespace

QPen PaintStyleCache::pen(const QPen& pen) { return shared(m_pens, m_nextPen, kSize, pen); }
QBrush PaintStyleCache::brush(const QBrush& brush) { return shared(m_brushes, m_nextBrush, kSize, brush); }
