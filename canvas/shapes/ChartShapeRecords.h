#pragma once
#include "ShapeDrawRecord.h"

#include <QColor>
#include <QMap>
#include <QMutex>

class ImageWndShape;
class LineChartScene;

// The shapes a client draws on a line chart, given in chart values. Each is
// kept twice: as built from the client's shape (the value record) and
// rebuilt in the chart scene's positions (the view record), which the chart
// view draws. The maps are guarded by one lock, so a record is never changed
// while another thread reads it.
class ChartShapeRecords
{
public:
    explicit ChartShapeRecords(LineChartScene* scene);

    // Id of the new record, or -1 when the shape builds no record.
    qint64 addShape(const ImageWndShape& shape);
    // Rebuilds the view records after the value-to-position mapping changed.
    void updateViewRecords();
    // The id, or -1 when no record has it.
    int setShapeVisible(qint64 id, bool visible);
    void setShapeColor(qint64 id, const QColor& color, int width);
    void removeShape(qint64 id);
    void clear();

    // A snapshot of the view records in id order, for drawing.
    QMap<qint64, ShapeDrawRecord> viewRecords() const;
    // A snapshot of one value record; false when no record has the id.
    bool valueRecord(qint64 id, ShapeDrawRecord* out) const;

private:
    // Whether mapToView gives the kind a view record.
    static bool isMappedKind(int kind);

    LineChartScene* m_scene;
    mutable QMutex m_lock;
    QMap<qint64, ShapeDrawRecord> m_valueRecords;
    QMap<qint64, ShapeDrawRecord> m_viewRecords;
};
