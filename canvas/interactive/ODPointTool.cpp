/*
 * Creates, styles, adds, selects, draws and reports a point within one mouse release. m_point is
 * set only during that handling, so it also keeps a nested release from placing a second point,
 * and forgetShape clears it if the point is removed meanwhile.
 */
#include "ODPointTool.h"

#include "AbstractCtrlscene.h"
#include "EventThread.h"
#include "ODPoint.h"
#include "ODSelectTool.h"
#include "ODShapeLayer.h"
#include "ToolRegistry.h"

#include <QGraphicsSceneMouseEvent>

ODPointTool::ODPointTool(bool templateShapes) : m_template(templateShapes) {}

ODPointTool::~ODPointTool() = default;

void ODPointTool::reset() { m_point = nullptr; }

void ODPointTool::forgetShape(ODShape* shape)
{
    if (shape == m_point)
        m_point = nullptr;
}

void ODPointTool::mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    ODShapeLayer* layer = scene->getShapeLayer();
    if (m_point || !layer)
        return;
    ToolRegistry::instance()->selectionTool()->setCurrentShape(nullptr);

    m_point = new ODPoint(scene, event->scenePos());
    m_point->setPenColor(m_penColor);
    m_point->setPenWidth(m_lineWidth);
    m_point->setBrushColor(m_fillColor);
    m_point->setSize(scene->getCrossSize());
    // Copies the position into the parameters, which updateItem reads back below.
    m_point->normalize();

    layer->clearLayerTypeUnlessMulti(scene->getActiveLayerType());
    layer->addShape(m_point);
    layer->selectShape(m_point, layer->keepSelectionOnDraw());
    scene->addLayerShapeId(m_point->id(), scene->getActiveLayerType());

    m_point->updateItem();
    m_point->select(true);
    scene->updateView();
    // Releasing the mouse limit and leaving the draw mode may reach
    // listeners that remove the point at once: only its id is read after.
    const long id = m_point->id();
    scene->setLimitMouse(false);
    ODShapeTool::mouseReleaseEvent(scene, event, nullptr);
    if (m_template)
        scene->getEventThread()->pushTemplateShapeClicked(id);
    else
        scene->getEventThread()->pushShapeClicked(id);
    // The point is not deleted here; the tool only lets go of it, ready for the next click.
    m_point = nullptr;
}
