#pragma once
#include "ChartLayout.h"
#include "LineShape.h"

#include <map>
#include <QObject>
#include <QTransform>
#include <QVector>

#include <memory>

class QPainter;

// The curves of a line chart, keyed by curve id in increasing order. The
// first curve added to an empty chart is the main curve; its extremes set
// the chart's scales.
class LineShapeManage : public QObject {
    Q_OBJECT
public:
    explicit LineShapeManage(QObject* parent = nullptr);
    ~LineShapeManage() override;

    bool isEmpty() const { return m_lines.empty(); }
    qint64 addLine(const QVector<QPointF>& values);
    void removeLine(qint64 id);
    void clearLines();
    void setLineValue(qint64 id, const QVector<QPointF>& values);
    bool getLineValue(qint64 id, QVector<QPointF>* out) const;
    void changeMainLine(qint64 id);
    bool getMainLineId(qint64* id) const;
    void setCurveColor(qint64 id, const QColor& color);
    void setCurveLineWidth(qint64 id, int width);
    // The main curve's values; null without curves.
    const QVector<QPointF>* mainValues() const;

    // The main curve's extremes into the layout; false when it has no point.
    bool updateExtents(ChartLayout& layout) const;
    // Rebuilds every curve's path; the kept positions only when asked.
    void updateCurvePaths(const ChartLayout& layout, const QTransform& sceneToViewport, bool toViewportPixels,
                          bool keepPoints);
    void paintCurves(QPainter* painter) const;
    void paintPoints(QPainter* painter) const;

private:
    std::map<qint64, std::unique_ptr<LineShape>> m_lines;
    qint64 m_mainLineId = -1;
};
