#pragma once
#include "AbstractCtrlscene.h"

#include <QList>

#include <memory>

class ChartShapeRecords;
class ImageWndShape;
class LineChartView;
class ShaperLayer;

// The graphics scene of a line chart. Its positions are chart positions:
// the scene rectangle is the view's area, so at zoom 1 they are viewport
// pixels.
class LineChartScene : public AbstractCtrlscene {
    Q_OBJECT
public:
    explicit LineChartScene(LineChartView* parent);
    ~LineChartScene() override;

    void setLineChartView(LineChartView* view) { m_lineChartView = view; }
    LineChartView* getLineChartView() const { return m_lineChartView; }
    void setViewLimits(float width, float height);
    // Creates the holder of the drawn records and the layer of the
    // interactive shapes; the view calls it once it shows the scene.
    void initShapeHolders();
    ChartShapeRecords* shapeRecords() const { return m_shapeRecords.get(); }
    ShaperLayer* shaperLayer() const { return m_shapeLayer.get(); }

    QGraphicsView* getView() override;
    QList<ODShapeLayer*> getLayers() override;
    void addShape(ODShape* shape) override;
    bool isLineChart() override { return true; }
    void getViewSize(double& width, double& height) override;
    void setLimitMouse(bool) override {}
    ODShapeLayer* getShapeLayer() override;
    void setDrawCursor(int) override {}

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    // The view paints the chart's background itself.
    void drawBackground(QPainter*, const QRectF&) override {}

private:
    LineChartView* m_lineChartView = nullptr;
    float m_viewLimitWidth = 0.0f;
    float m_viewLimitHeight = 0.0f;
    std::unique_ptr<ChartShapeRecords> m_shapeRecords;
    std::unique_ptr<ShaperLayer> m_shapeLayer;
    QList<ODShapeLayer*> m_layers;
};
