#pragma once
#include "ChartAxis.h"
#include "KivExport.h"
#include "KivFont.h"

#include <QColor>
#include <QLabel>
#include <QPointF>
#include <QStringList>
#include <QVector>

#include <memory>

class ImageWndShape;
class LineChartView;

// A line chart: curves given as points in chart values inside a plot
// rectangle with frame, ticks, scale texts, axis titles and a dotted grid.
// The wheel zooms around the mouse, the right mouse button drags the chart.
// A point whose y is the largest finite double is a gap in its curve.
// Every call belongs on the GUI thread.
class KIV_EXPORT LineChartLabel : public QLabel {
    Q_OBJECT
public:
    // Where a shape goes: 0 the drawn shape records, 1 the interactive shapes.
    enum Layer { ShapeRecordLayer = 0, InteractiveShapeLayer = 1 };

    LineChartLabel();
    explicit LineChartLabel(QWidget* parent);
    ~LineChartLabel() override;

    // Curves. The first curve of an empty chart is its main curve: the
    // scales follow it.
    qint64 addLine(QVector<QPointF>& points);
    void removeLine(qint64 id);
    void clearLines();
    void setLineValue(qint64 id, QVector<QPointF>& points);
    void getLineValue(qint64 id, QVector<QPointF>* out);
    void changeMainLine(qint64 id);
    bool getMainLineId(qint64* id);
    void setCurveColor(qint64 id, int r, int g, int b, int a);
    void setCurveLineWidth(qint64 id, int width);

    // Shapes over the curves, given in chart values. The record layer draws
    // points, rectangles, circles, rotated rectangles, lines, texts and
    // arrows; the interactive layer takes points, rectangles and lines that
    // the user can select, move and resize. The result is the new shape id,
    // or -1.
    qint64 displayShape(ImageWndShape shape, LineChartLabel::Layer layer);
    long getShape(qint64 id, ImageWndShape* out);
    void removeShape(qint64 id);
    void clearShape(LineChartLabel::Layer layer);
    void setShapeSelectAble(qint64 id, bool on);
    long enableShapeMove(qint64 id, bool on);
    long enableShapeResize(qint64 id, bool on);
    void setShapeColor(qint64 id, QColor color, unsigned long width);
    // Pins a rectangle's top and bottom edges to the plot's top and bottom.
    void setRectShapeFix(qint64 id, bool fix);
    // Pins a line's ends to the left and right sides of the plot.
    void setLineShapeFix(qint64 id, bool fix);
    void setLineShapeOrientation(qint64 id, Orientation orientation);
    void setLineShapeAutoTip(qint64 id, bool on);
    void showShapeToolTip(qint64 id, bool on);
    void setShapeToolTip(qint64 id, QString text);
    void setShapeToolTipDirect(qint64 id, Edge edge);

    // Default style of shapes shown on the chart.
    void setPen(QColor color);
    QColor getPen();
    void setBrush(QColor color);
    QColor getBrush();
    void setLineWidth(float width);
    float getLineWidth();
    void setArrowSize(int size);
    int getArrowSize();
    void setCrossSize(int size);
    int getCrossSize();
    void setFont(KivFont font);
    KivFont getFont();

    // Axes, scales, titles and grid.
    void setTitleText(Axis axis, QString text);
    void setScaleNum(Axis axis, int count);
    void setScaleLength(int length);
    void setAxisSpace(Axis axis, int space);
    void setViewSpace(Axis axis, int space);
    void setScaleTitlePrecision(Axis axis, int precision);
    void setUserScaleTitle(Axis axis, QStringList& texts);
    void enableUserScaleTitle(Axis axis, bool on);
    void getScaleTitle(Axis axis, QStringList* out);
    void getScaleTitle(Axis axis, QVector<double>* out);
    void setAxisStyle(AxisStyle style);
    void setGriddingColor(int r, int g, int b, int a);
    void setBackgroundColor(int r, int g, int b, int a);

    // Switches; each takes effect at the next update or repaint.
    void enableAxis(bool on);
    void enableScale(bool on);
    void enableTitle(bool on);
    void enableGridding(bool on);
    void enableAxisTransform(bool on);
    void enableFixValueScale(bool on);
    void enableAutoResizeAxis(bool on);
    void enableClip(bool on);
    void enableCurverTranform(bool on);
    void enableGriddingTranform(bool on);

    // Highlighted points and point information.
    void highLightPoint(bool all);
    void highLightPoint(long first, long last);
    void setHightLightPointColor(int r, int g, int b, int a);
    void setHightLightPointStyle(HightLightPointStyle style);
    void setMouseHightLightPoint(bool on);
    void enablePointInfo(bool all);
    void enablePointInfo(long first, long last);

    // Repaints the chart at once.
    void Repaint();

signals:
    void shapeClicked(long id);
    void shapeMoved(long id);
    void shapeResized(long id);
    void wheelSig();

private:
    struct Form;
    std::unique_ptr<Form> m_form;
};
