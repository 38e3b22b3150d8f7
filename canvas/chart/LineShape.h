#pragma once
#include "CurveGeometry.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QVector>

class QPainter;
// One curve of a line chart: the client's values and what is drawn of them.
class LineShape {
public:
    void setValues(const QVector<QPointF>& values)
    {
        m_values = values;
        m_pathCache = CurveGeometry::PathCache();
    }
    const QVector<QPointF>& getValues() const { return m_values; }
    void setColor(const QColor& color) { m_color = color; }
    QColor color() const { return m_color; }
    // Stored for the client; curves are drawn with the painter's pen width.
    void setLineWidth(float width) { m_lineWidth = width; }
    float lineWidth() const { return m_lineWidth; }

    QPainterPath& path() { return m_path; }
    QVector<QPointF>& points() { return m_points; }
    CurveGeometry::PathCache& pathCache() { return m_pathCache; }

    // The path with the painter's pen in the curve's colour.
    void draw(QPainter* painter) const;
    // Every point that is not a gap as a dot with the painter's pen.
    void drawPoints(QPainter* painter) const;

private:
    QVector<QPointF> m_values;
    QPainterPath m_path;
    QVector<QPointF> m_points;
    CurveGeometry::PathCache m_pathCache;
    QColor m_color{0, 0, 0, 255};
    float m_lineWidth = 1.0f;
};
