/*
 * Gives shape tests a scene that answers the AbstractCtrlscene queries from plain members, so a
 * test changes an answer by setting hasBackground or solidPen, or by passing lineChart. Shapes go
 * into the one ShaperLayer the scene owns. sendToTool skips the view and calls a tool's handlers
 * itself, so a test can drive a tool without Qt's event delivery.
 */
#pragma once

#include "AbstractCtrlscene.h"
#include "KivImage.h"
#include "ShaperLayer.h"

#include "ODShapeTool.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>

#include <memory>

// A scene whose shape layer is a ShaperLayer, with a view and a background
// image (or none, or a line chart's answer) as a test needs.
class ShapeTestScene : public AbstractCtrlscene
{
public:
    // The layer is built first, so getView() returns null until the view exists.
    explicit ShapeTestScene(int layerIndex = 0, bool lineChart = false)
        : background(640, 480, KIV_IMAGE_8U, 1), chart(lineChart)
    {
        setSceneRect(0, 0, 640, 480);
        layer = std::make_unique<ShaperLayer>(this, layerIndex);
        view = std::make_unique<QGraphicsView>(this);
        // Without scroll bars or a frame the viewport is the full 640 x 480 of the scene
        // rectangle, so scene points and viewport pixels coincide.
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view->setFrameShape(QFrame::NoFrame);
        view->resize(640, 480);
    }

    ~ShapeTestScene() override
    {
        // Members would die in reverse order, view before layer; the resets take the layer first,
        // while view and background still exist.
        layer.reset();
        view.reset();
    }

    QGraphicsView* getView() override { return view.get(); }
    QList<ODShapeLayer*> getLayers() override { return {layer.get()}; }
    void addShape(ODShape* shape) override { layer->addShape(shape); }
    bool isLineChart() override { return chart; }
    void getViewSize(double& width, double& height) override
    {
        width = view->viewport()->width();
        height = view->viewport()->height();
    }
    void setLimitMouse(bool) override {}
    ODShapeLayer* getShapeLayer() override { return layer.get(); }
    void setDrawCursor(int) override {}
    KivImage* backgroundImage() override { return hasBackground ? &background : nullptr; }
    bool penIsSolidLine() override { return solidPen; }

    ShaperLayer& shaper() { return *layer; }

    std::unique_ptr<ShaperLayer> layer;
    std::unique_ptr<QGraphicsView> view;
    KivImage background;
    bool hasBackground = true;
    bool solidPen = false;
    bool chart;
};

// Hands one left-button mouse event at a scene point straight to a tool.
inline void sendToTool(ODShapeTool& tool, AbstractCtrlscene& scene, QEvent::Type type, QPointF p)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(p);
    // As in Qt, a move names no changed button but still holds the left one, and a release names
    // it but no longer holds it.
    event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    if (type == QEvent::GraphicsSceneMousePress)
        tool.mousePressEvent(&scene, &event, nullptr);
    else if (type == QEvent::GraphicsSceneMouseMove)
        tool.mouseMoveEvent(&scene, &event, nullptr);
    else
        tool.mouseReleaseEvent(&scene, &event, nullptr);
}
