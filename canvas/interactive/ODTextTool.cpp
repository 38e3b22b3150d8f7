/*
 * Places a text shape on mouse release, while presses and drags are handed on to the selection
 * tool. The release builds, books and draws the shape, then leaves the draw mode and reports the
 * new id. m_text is set only during that work, which lets forgetShape clear it if a listener
 * removes the shape meanwhile.
 */
#include "ODTextTool.h"

#include "AbstractCtrlscene.h"
#include "EventThread.h"
#include "ODSelectTool.h"
#include "ODShapeLayer.h"
#include "ODText.h"
#include "ToolRegistry.h"

#include <QGraphicsSceneMouseEvent>

ODTextTool::ODTextTool() = default;
ODTextTool::~ODTextTool() = default;

void ODTextTool::mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    ODShapeTool::mousePressEvent(scene, event, nullptr);
    ToolRegistry::instance()->selectionTool()->mousePressEvent(scene, event, nullptr);
}

void ODTextTool::mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    ODShapeTool::mouseMoveEvent(scene, event, nullptr);
    ToolRegistry::instance()->selectionTool()->mouseMoveEvent(scene, event, nullptr);
}

void ODTextTool::mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    ODShapeLayer* layer = scene->getShapeLayer();
    // A text still held means a release is already under way, so a nested one is ignored.
    if (m_text || !layer)
        return;
    // This release is not passed on to the selection tool, so a shape its press picked is let go
    // here.
    ToolRegistry::instance()->selectionTool()->setCurrentShape(nullptr);
    m_text = new ODText(scene, event->scenePos());
    m_text->setText(scene->getDrawText());
    scene->clearDrawText();
    m_text->setPenColor(scene->getPen());
    m_text->updateParams(0);
    // Runs before the new text is booked, so no id has to be spared.
    layer->clearLayerTypeUnlessMulti(scene->getActiveLayerType());
    layer->addShape(m_text);
    layer->selectShape(m_text, layer->keepSelectionOnDraw());
    scene->addLayerShapeId(m_text->id(), scene->getActiveLayerType());
    m_text->updateItem();
    m_text->select(true);
    scene->updateView();
    // Releasing the mouse limit and leaving the draw mode may reach
    // listeners that remove the text at once: only its id is read after.
    const long id = m_text->id();
    scene->setLimitMouse(false);
    ODShapeTool::mouseReleaseEvent(scene, event, nullptr);
    scene->getEventThread()->pushShapeClicked(id);
    m_text = nullptr;
}

void ODTextTool::reset()
{
    m_text = nullptr;
}

void ODTextTool::forgetShape(ODShape* shape)
{
    if (shape == m_text)
        m_text = nullptr;
}
