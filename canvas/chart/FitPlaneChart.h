#pragma once
#include "KivRangeImage.h"

#include <QVector>
#include <QWidget>

#include <memory>

class AbstractCtrlscene;
class ODArrowLine;
class QGraphicsSceneMouseEvent;
class QGraphicsView;

// A small panel in the lower right corner of an image window that plots the
// heights of one image row of the shown range image. The row is chosen by a
// horizontal arrow line on the image that the user drags up and down.
// Missing samples are drawn on a level of their own, "Invalid"; the green
// "Fit Plane" line marks the middle level. A button in the panel's corner
// collapses it to the button alone and expands it again.
class FitPlaneChart : public QWidget {
    Q_OBJECT
public:
    // view: the image window's view, whose scene holds the row line;
    // parent: the image window.
    FitPlaneChart(QGraphicsView* view, QWidget* parent);
    ~FitPlaneChart() override;

    // Copies the image, puts the row in its middle and samples it.
    void setRangeImage(const KivRangeImage& image);
    void resampleRow();
    void setSampleCount(int count);
    void clearValues();
    const QVector<double>& values() const { return m_values; }
    double rowY() const { return m_rowY; }

    void expand();
    void collapse();
    bool isExpanded() const { return !m_collapsed; }
    // Places the panel and the row line for the current look.
    void relayout();
    int hitRowLine(const QPointF& scenePos, bool onHandles);
    ODArrowLine* rowLine() const { return m_rowLine.get(); }

    // Mouse events of the window's scene; true when the panel took them.
    bool sceneMousePress(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event);
    bool sceneMouseMove(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event);
    bool sceneMouseRelease(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Levels and margins of one paint, in panel pixels.
    struct Levels;
    Levels levels() const;
    QRect chartRect() const;
    int buttonSide() const;
    // Offset of the view inside the panel's parent.
    QPoint viewOffset() const;
    AbstractCtrlscene* scene() const;
    void placeRowLine(double y);
    void passToView(QMouseEvent* event);
    void drawCollapseButton(QPainter& painter);
    void drawProfile(QPainter& painter);
    void drawValueLabels(QPainter& painter, double min, double max);
    void drawPeakLabel(QPainter& painter, const QPointF& peak, double max);
    void drawFrame(QPainter& painter);

    QGraphicsView* m_view;
    QVector<double> m_values;
    std::unique_ptr<ODArrowLine> m_rowLine;
    double m_labelShift = 0.0;
    const double m_leftMarginRatio = 1.0 / 8;
    const double m_rightMarginRatio = 1.0 / 15;
    const double m_topMarginRatio = 1.0 / 6;
    const double m_bottomMarginRatio = 1.0 / 12;
    const double m_arrowLengthRatio = 1.0 / 20;
    const double m_arrowWidthRatio = 0.5;
    const int m_tickCount = 6;
    const double m_tickPitchRatio = 2.0 / 13;
    const double m_tickLengthRatio = 1.0 / 60;
    const double m_plotRightRatio = 2.0 / 11;
    int m_sampleCount = 300;
    bool m_collapsed = false;
    bool m_dragging = false;
    double m_rowY = -1.0;
    KivRangeImage m_rangeImage;
};
