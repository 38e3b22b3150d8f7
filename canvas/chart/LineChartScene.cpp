/*
 * Feeds mouse input on a line chart to the tools and to the event thread, and owns the two holders
 * of its shapes. Presses and releases reach ToolRegistry before Qt's own handling unless the
 * button is the right one, while moves are passed on whatever is held. Right releases instead look
 * for a shape to select. The view hands itself over and calls initShapeHolders before shapes are
 * added or looked up.
 */
#include "LineChartScene.h"

#include "ChartShapeRecords.h"
#include "EventThread.h"
#include "LineChartView.h"
#include "ODShape.h"
#include "ODShapeLayer.h"
#include "ShapeHitKey.h"
#include "ShaperLayer.h"
#include "ToolRegistry.h"

#include <QGraphicsSceneMouseEvent>

#include <algorithm>

LineChartScene::LineChartScene(LineChartView* parent) : AbstractCtrlscene(parent)
{
    QFont font = getFont();
    font.setFamily(QStringLiteral("Times"));
    font.setPointSize(18);
    setFont(font);
}

LineChartScene::~LineChartScene()
{
    // The list holds plain pointers into m_shapeLayer, so it is emptied before the layer it points
    // to goes.
    m_layers.clear();
    m_shapeLayer.reset();
    m_shapeRecords.reset();
}

void LineChartScene::initShapeHolders()
{
    m_shapeRecords = std::make_unique<ChartShapeRecords>(this);
    m_shapeLayer = std::make_unique<ShaperLayer>(this, 0);
    m_layers = {m_shapeLayer.get()};
}

void LineChartScene::setViewLimits(float width, float height)
{
    m_viewLimitWidth = width;
    m_viewLimitHeight = height;
}

QGraphicsView* LineChartScene::getView()
{
    return m_lineChartView;
}

QList<ODShapeLayer*> LineChartScene::getLayers()
{
    return m_layers;
}

void LineChartScene::addShape(ODShape* shape)
{
    if (ODShapeLayer* layer = getShapeLayer())
        layer->addShape(shape);
}

ODShapeLayer* LineChartScene::getShapeLayer()
{
    return m_shapeLayer.get();
}

void LineChartScene::getViewSize(double& width, double& height)
{
    float w = 0.0f, h = 0.0f;
    if (m_lineChartView) {
        w = static_cast<float>(m_lineChartView->viewport()->width());
        h = static_cast<float>(m_lineChartView->viewport()->height());
    }
    // The limits start at 0, so the size is 0 by 0 until setViewLimits has run. A viewport 640
    // wide with a limit of 638 gives 638.
    width = std::min(w, m_viewLimitWidth);
    height = std::min(h, m_viewLimitHeight);
}

void LineChartScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
        ToolRegistry::instance()->mousePressEvent(this, event);
    QGraphicsScene::mousePressEvent(event);
}

void LineChartScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    ToolRegistry::instance()->mouseMoveEvent(this, event);
    const QPointF pos = event->scenePos();
    getEventThread()->pushMouseMove(static_cast<float>(pos.x()), static_cast<float>(pos.y()));
    QGraphicsScene::mouseMoveEvent(event);
}

void LineChartScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        ToolRegistry::instance()->mouseReleaseEvent(this, event);
        QGraphicsScene::mouseReleaseEvent(event);
        return;
    }
    QGraphicsScene::mouseReleaseEvent(event);
    // A right click on exactly one shape selects it alone and tells the client.
    ShapeHitMap hits;
    for (ODShapeLayer* layer : getLayers()) {
        const ShapeHitMap found = layer->selectableShapesAt(event->scenePos());
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            hits.insert(it.key(), it.value());
    }
    // The map is keyed by hit key, so an empty spot and a spot shared by several shapes both end
    // here with the selection untouched.
    if (hits.size() != 1)
        return;
    ODShape* shape = hits.first();
    ODShapeLayer* layer = shape->layer();
    layer->clearSelection();
    layer->selectShape(shape, false);
    layer->updateShapes(true, true);
    getEventThread()->pushRightShapeClicked(shape->id());
}
