/*
 * Gives the drawing tools their shared behaviour: a press captures the point and the scene's pen,
 * brush and line width, moves keep the current point up to date, and a release returns the scene
 * to draw mode 0. Cancelling and abandoning are the two ways out early, and both free the mouse
 * limit.
 */
#include "ODShapeTool.h"

#include "AbstractCtrlscene.h"
#include "EventThread.h"
#include "ODShape.h"
#include "ODShapeLayer.h"

#include <QGraphicsSceneMouseEvent>

ODShapeTool::ODShapeTool() = default;
ODShapeTool::~ODShapeTool() = default;

void ODShapeTool::keyPressEvent(AbstractCtrlscene*, QKeyEvent*) {}
void ODShapeTool::keyReleaseEvent(AbstractCtrlscene*, QKeyEvent*) {}

void ODShapeTool::mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    m_currentPoint = event->scenePos();
    m_pressPoint = m_currentPoint;
    m_penColor = scene->getPen();
    m_fillColor = scene->getBrush();
    m_lineWidth = scene->getLineWidth();
}

void ODShapeTool::mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent*, ODShape*)
{
    scene->setDrawMode(0);
}

void ODShapeTool::mouseMoveEvent(AbstractCtrlscene*, QGraphicsSceneMouseEvent* event, ODShape*)
{
    m_currentPoint = event->scenePos();
}

void ODShapeTool::mouseDoubleClickEvent(AbstractCtrlscene*, QGraphicsSceneMouseEvent*) {}

void ODShapeTool::cancelDraw(AbstractCtrlscene* scene)
{
    // Read before the mode is reset below, since it picks the report that carries the -1: mode 14
    // takes the template one, mode 13 the other.
    const int mode = scene->getDrawMode();
    if (isTemplateDrawMode(mode))
        scene->getEventThread()->pushTemplateShapeClicked(-1);
    else
        scene->getEventThread()->pushShapeClicked(-1);
    // The scene refuses draw mode 0 while continuous drawing is on.
    scene->setContinuousDrawMode(false);
    scene->setDrawMode(0);
    scene->setLimitMouse(false);
}

void ODShapeTool::forgetShape(ODShape*) {}

void ODShapeTool::abandonShape(ODShape* shape)
{
    if (!shape)
        return;
    // Fetched first, because the shape must not be read once its layer has removed it.
    AbstractCtrlscene* scene = shape->scene();
    if (ODShapeLayer* layer = shape->layer()) {
        scene->removeLayerShapeId(shape->id());
        layer->unselectShape(shape);
        layer->removeShape(shape);
    }
    // The pointer was held inside the image for the drawing.
    scene->setLimitMouse(false);
}
