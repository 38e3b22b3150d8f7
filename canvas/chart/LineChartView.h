/*
 * Ties together one line chart's settings, geometry, curve store and painting in a graphics view.
 * The curves sit in a LineShapeManage, which writes the main curve's extremes into a ChartLayout
 * and builds the paths from that layout, so the extremes have to be in place before the paths are
 * built. Shapes and default styles belong to a separate chart scene reached through a plain
 * pointer. The inline switches just store a flag and ask for no repaint, so an update or repaint
 * has to follow before a change shows.
 */
#pragma once
#include "ChartAxis.h"
#include "ChartLayout.h"
#include "ChartScales.h"

#include "KivFont.h"

#include <QColor>
#include <QGraphicsView>
#include <QPointF>
#include <QStringList>
#include <QVector>

#include <memory>

class ImageWndShape;
class LineChartScene;
class LineShapeManage;

// The view of a line chart: keeps every chart setting, lays out the plot
// rectangle, converts between chart values and chart positions, and paints
// frame, scales, grid and curves around the scene's items. The wheel zooms
// around the mouse, the right button drags the chart.
class LineChartView : public QGraphicsView {
    Q_OBJECT
public:
    explicit LineChartView(QWidget* parent = nullptr);
    // Has to be defined where LineShapeManage is a complete type, because the unique_ptr member
    // deletes it there; with the forward declaration alone, an inline default would not compile.
    ~LineChartView() override;

    LineChartScene* lineChartScene() const { return m_chartScene; }

    // Chart value to chart position, and back.
    void mapToValue(const QPointF& value, QPointF& position) const;
    // In both conversions the first argument is read and the second receives the result, so
    // mapToValue yields a position and this one a value.
    void mapFromValue(const QPointF& position, QPointF& value) const;
    // The plot rectangle in chart positions.
    QRectF plotSceneRect() const;
    QRectF plotRect() const { return m_layout.plotRect; }
    // Hides QWidget::layout(), which returns a QLayout pointer and is still what a call through a
    // QWidget pointer reaches. The reference is bound to the view's own member: it shows later
    // layout changes and must not outlive the view.
    const ChartLayout& layout() const { return m_layout; }

    void updatePlotRect();
    void updateChart();
    void updateShapeRecords();
    void zoomAt(const QPointF& viewPos, float scale);
    void setAxisSpace(Axis axis, int space);
    void setViewSpace(Axis axis, int space);
    void setBackgroundColor(int r, int g, int b, int a);

    // Curves.
    qint64 addLine(const QVector<QPointF>& points);
    void removeLine(qint64 id);
    void clearLines();
    void setLineValue(qint64 id, const QVector<QPointF>& points);
    void getLineValue(qint64 id, QVector<QPointF>* out);
    void changeMainLine(qint64 id);
    bool getMainLineId(qint64* id);
    void setCurveColor(qint64 id, int r, int g, int b, int a);
    void setCurveLineWidth(qint64 id, int width);

    // Shapes over the curves, in chart values. Layer 0 holds drawn points,
    // rectangles, circles, rotated rectangles, lines, texts and arrows,
    // layer 1 interactive points, rectangles and lines; -1 for what cannot
    // be shown.
    qint64 displayShape(const ImageWndShape& shape, int layer);
    long getShape(qint64 id, ImageWndShape* out);
    void removeShape(qint64 id);
    void clearShape(int layer);
    void setShapeSelectAble(qint64 id, bool on);
    long enableShapeMove(qint64 id, bool on);
    long enableShapeResize(qint64 id, bool on);
    void setShapeColor(qint64 id, const QColor& color, unsigned long width);
    void setRectShapeFix(qint64 id, bool fix);
    void setLineShapeFix(qint64 id, bool fix);
    void setLineShapeOrientation(qint64 id, Orientation orientation);
    void setLineShapeAutoTip(qint64 id, bool on);
    void showShapeToolTip(qint64 id, bool on);
    void setShapeToolTip(qint64 id, const QString& text);
    void setShapeToolTipDirect(qint64 id, Edge edge);

    // Default style of new shapes, kept by the scene.
    void setPen(const QColor& color);
    QColor getPen();
    void setBrush(const QColor& color);
    QColor getBrush();
    void setLineWidth(float width);
    float getLineWidth();
    void setArrowSize(int size);
    int getArrowSize();
    void setCrossSize(int size);
    int getCrossSize();
    // Hides the non-virtual QWidget::setFont, so a call through a QWidget pointer sets the
    // widget's own font and leaves this style alone.
    void setFont(const KivFont& font);
    KivFont getFont();

    // Axes, scales, titles and grid.
    void setTitleText(Axis axis, const QString& text);
    void setScaleNum(Axis axis, int count);
    void setScaleLength(int length);
    void setScaleTitlePrecision(Axis axis, int precision);
    void setUserScaleTitle(Axis axis, const QStringList& texts);
    void enableUserScaleTitle(Axis axis, bool on);
    void getScaleTitle(Axis axis, QStringList* out);
    // The argument's pointer type picks the overload; a bare nullptr fits both and does not
    // compile.
    void getScaleTitle(Axis axis, QVector<double>* out);
    void setAxisStyle(AxisStyle) {}
    void setGriddingColor(int r, int g, int b, int a);
    void enableAxis(bool on) { m_axisVisible = on; }
    void enableScale(bool on) { m_titlesVisible = on; }
    void enableTitle(bool on) { m_scalesVisible = on; }
    void enableGridding(bool on) { m_griddingVisible = on; }
    void enableAxisTransform(bool on) { m_axisTransform = on; }
    void enableFixValueScale(bool on) { m_scaleSettings.fixValueScale = on; }
    void enableAutoResizeAxis(bool on) { m_autoResizeAxis = on; }
    void enableClip(bool on) { m_clipEnabled = on; }
    void enableCurverTranform(bool on) { m_curveTransform = on; }
    void enableGriddingTranform(bool on) { m_scaleSettings.griddingTransform = on; }

    // Highlighted points and point information.
    void highLightPoint(bool all);
    // A range needs both arguments: highLightPoint(5) converts 5 to true and picks the bool
    // overload instead of naming point 5. The same holds for enablePointInfo.
    void highLightPoint(long first, long last);
    void setHightLightPointColor(int r, int g, int b, int a);
    void setHightLightPointStyle(HightLightPointStyle) {}
    void setMouseHightLightPoint(bool on) { m_mouseHighLight = on; }
    void enablePointInfo(bool all);
    void enablePointInfo(long first, long last);

    // Where the mouse marker is drawn.
    QPointF mousePoint() const { return m_mousePoint; }
    // Differs from QWidget::repaint() by its capital letter, so it neither hides nor overrides
    // that function.
    void Repaint();

signals:
    void updateMousePosition(QPointF pos, bool isEmitMouseMove = true);
    void wheelSig();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // A graphics view is a scroll area and receives the paint events of its viewport here, so a
    // painter has to be opened on viewport() and not on the view itself.
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Since Qt 4.6 the view calls this hook only while the IndirectPainting optimization flag is
    // set; without the flag, items are painted without passing through here.
    void drawItems(QPainter* painter, int numItems, QGraphicsItem* items[],
                   const QStyleOptionGraphicsItem options[]) override;

private:
    void updateScales();
    // Painting draws stored paths and never looks at the values again, so this step has to come
    // after a change of values or layout and before the next paint.
    void updateCurvePaths();
    void updateMouseHighLight();
    void resetZoom();
    // Scene to viewport, with zoom and scroll.
    QTransform sceneToViewport() const;
    void setCurveClipAndTransform(QPainter& painter) const;
    void drawAxes(QPainter& painter);
    void drawTitles(QPainter& painter);
    void drawScales(QPainter& painter);
    void drawGridding(QPainter& painter);
    void drawCurves(QPainter& painter);
    void drawShapeRecords(QPainter& painter);
    void drawHighLightPoints(QPainter& painter);
    void drawMousePoint(QPainter& painter);

    QPointF m_panAnchor;
    // A raw pointer frees nothing when the view goes, and QGraphicsView does not take ownership of
    // the scene it shows, so the scene's lifetime rests on a parent or an explicit delete.
    LineChartScene* m_chartScene = nullptr;
    bool m_panning = false;
    bool m_axisTransform = false;
    bool m_axisVisible = true;
    bool m_titlesVisible = true;
    bool m_scalesVisible = true;
    bool m_griddingVisible = true;
    bool m_mouseHighLight = false;
    QPointF m_mousePoint;
    QPointF m_mouseScenePos;
    int m_highLightFirst = -2;
    int m_highLightLast = -2;
    bool m_clipEnabled = true;
    bool m_curveTransform = false;
    int m_pointInfoFirst = -2;
    int m_pointInfoLast = -2;
    // Equal parts of 153 out of 255 give a neutral grey at 60 percent brightness; alpha 255 makes
    // it opaque.
    QColor m_backgroundColor{153, 153, 153, 255};
    QColor m_highLightColor{Qt::red};
    QColor m_griddingColor{Qt::gray};
    QString m_xTitle{QStringLiteral("X")};
    QString m_yTitle{QStringLiteral("Y")};
    ChartLayout m_layout;
    int m_viewSpaceX = 110;
    int m_viewSpaceY = 80;
    // Holds the fixValueScale and griddingTransform switches too, which is why those two setters
    // write here and not to a flag of the view.
    ChartScaleSettings m_scaleSettings;
    ChartScales m_scales;
    bool m_autoResizeAxis = true;
    QPointF m_lastWheelPos;
    // Declared last and therefore destroyed first among the members; it can go before the layout
    // because it is handed the layout with each call and keeps no reference to it.
    std::unique_ptr<LineShapeManage> m_lineShapeManage;
};
