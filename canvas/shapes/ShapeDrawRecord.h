#pragma once

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

#include <QPolygonF>

class AbstractCtrlscene;
class ImageWndShape;
class QPainter;
namespace KIVNS {
class KivPointArray;
}

// A shape that is only drawn: the record is turned into a ready path once,
// when it is built, so a repaint only strokes it.
class ShapeDrawRecord
{
public:
    ShapeDrawRecord() = default;
    ShapeDrawRecord(const ImageWndShape& shape, AbstractCtrlscene* scene);

    bool isValid() const { return m_built; }
    int shapeType() const { return m_kind; }

    void setPenColor(const QColor& color) { m_penColor = color; }
    QColor penColor() const { return m_penColor; }
    void setBrushColor(const QColor& color) { m_brushColor = color; }
    QColor brushColor() const { return m_brushColor; }
    void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }
    void setLineWidth(float width) { m_lineWidth = width; }
    float lineWidth() const { return m_lineWidth; }

    QPainterPath path() const { return m_path; }
    QList<QPainterPath> contourPaths() const { return m_contourPaths; }
    QPointF startPoint() const { return m_start; }
    QLineF line() const { return QLineF(m_start, m_end); }
    QRectF rect() const { return m_rect; }
    QString text() const { return m_text; }
    QFont font() const { return m_font; }
    double angle() const { return m_angle; }
    double crossSize() const { return m_crossSize; }
    QVector<QRectF> regionRuns() const { return m_runs; }

    // A point's cross is rebuilt with the new size while points keep their
    // size on the screen.
    void setCrossSize(double size);
    void paintRegionRuns(QPainter* painter) const;
    // Rebuilds the path of a line chart record from source, given in chart
    // values, in the chart scene's positions; source may be this record.
    // Points and texts keep their values: the chart view places them.
    void mapToView(const ShapeDrawRecord& source);
    // Draws the record with the painter's transform (scene coordinates).
    void draw(QPainter* painter) const;

private:
    void build(const ImageWndShape& shape);
    void buildText(const QPointF& anchor);

    QList<QPainterPath> m_contourPaths;
    bool m_built = false;
    QPainterPath m_path;
    QColor m_penColor;
    QColor m_brushColor;
    int m_kind = -1;
    QPointF m_start;
    QPointF m_end;
    double m_angle = 0.0;
    bool m_visible = true;
    double m_crossSize = 5.0;
    QFont m_font{QStringLiteral("Arial"), 60};
    QString m_text;
    QRectF m_rect;
    float m_lineWidth = 0.0f;
    double m_radius = 0.0;
    QVector<QRectF> m_runs;
    bool m_hasPath = true;
    AbstractCtrlscene* m_scene = nullptr;
};

// Path pieces shared by the drawn records of the image and overlay layers.
QPolygonF toQPolygon(const KIVNS::KivPointArray& points);
// moveTo the first point, then lineTo every point, the first included.
void addOpenPolyline(QPainterPath* path, const QPolygonF& points);
// An annulus sector: inner arc, radial edge, outer arc back, radial edge.
void addTorusPath(QPainterPath* path, const QPointF& centre, double inner, double outer, double start, double sweep);

// The head of an arrow from `from` to `to`: two barbs of length `size` at
// 30 degrees to the shaft, drawn as P, to, Q.
void addArrowHead(QPainterPath* path, const QPointF& from, const QPointF& to, double size);
