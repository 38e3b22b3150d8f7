#pragma once

#include <QBrush>
#include <QPen>
#include <QVector>

// Hands out pens and brushes that share their data with an equal one handed
// out before. Tens of thousands of shape items mostly draw with a handful of
// styles: sharing them keeps the painter's comparisons and copies on a few
// hot objects instead of one cold copy per item.
class PaintStyleCache
{
public:
    QPen pen(const QPen& pen);
    QBrush brush(const QBrush& brush);

private:
    static constexpr int kSize = 32;
    QVector<QPen> m_pens;
    QVector<QBrush> m_brushes;
    int m_nextPen = 0;
    int m_nextBrush = 0;
};
