#pragma once

#include "GraphicsHoverItem.h"

#include <QGraphicsPathItem>
#include <QVector>

// The drawn item of a free polygon, which also holds its geometry: a start
// point, then per segment its end point (straight, type 0) or its middle
// and end points (an arc through them, type 1). The edit operations change
// the working lists; a commit copies them into the committed lists, which
// are drawn, hit-tested and handed out.
class GraphicsAnyPolygonItem : public GraphicsHoverItem<QGraphicsPathItem>
{
public:
    explicit GraphicsAnyPolygonItem(QGraphicsItem* parent = nullptr);
    ~GraphicsAnyPolygonItem() override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void startAt(const QPointF& p);
    // Places a segment ending at p and commits.
    void addPoint(const QPointF& p, int type);
    // Shows the rubber-band segment from the last placed point to p.
    void setCursorPoint(const QPointF& p, int type);
    void setCurveMode(int type);
    void movePoint(int index, const QPointF& p);
    void movePoints(const QPointF& delta);
    // The record reader: keeps every segment whose points are all there.
    void setPoints(const QVector<QPointF>& points, const QVector<int>& types);
    void getPoints(QVector<QPointF>& points, QVector<int>& types) const;
    int segmentCount() const { return m_types.size(); }
    QVector<QPointF> vertices() const { return m_points; }
    int workingPointCount() const { return m_workPoints.size(); }
    void setShowNumbers(bool show);
    bool showNumbers() const { return m_showNumbers; }
    // Rebuilds the outline from the committed lists; empty while hidden.
    void rebuildPath();

private:
    void commit();
    // The middle point of the half circle over the chord from `from` to `to`.
    static QPointF arcMiddle(const QPointF& from, const QPointF& to);

    QVector<QPointF> m_points;
    QVector<int> m_types;
    QVector<QPointF> m_workPoints;
    QVector<int> m_workTypes;
    QPointF m_cursor;
    bool m_showNumbers = false;
    // Type of the last segment; 1 means the working points end with a
    // pending point that the next rubber band replaces.
    int m_lastType = 0;
};
