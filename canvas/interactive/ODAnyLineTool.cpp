#include "ODAnyLineTool.h"

#include "AbstractCtrlscene.h"
#include "ODAnyCloseLine.h"
#include "ODSelectTool.h"
#include "ODShapeLayer.h"
#include "ToolRegistry.h"

#include <QGraphicsSceneMouseEvent>

#include <utility>

ODAnyLineTool::ODAnyLineTool() : ODAnyLineTool(false) {}

ODAnyLineTool::ODAnyLineTool(bool closed) : m_closed(closed) {}

ODAnyLineTool::~ODAnyLineTool() = default;

void ODAnyLineTool::mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    ODShapeTool::mousePressEvent(scene, event, nullptr);
    if (!m_line) {
        ODShapeLayer* layer = scene->getShapeLayer();
        if (!layer)
            return;
        ODAnyLine* line = m_closed ? new ODAnyCloseLine(scene) : new ODAnyLine(scene);
        line->setPenColor(m_penColor);
        line->setBrushColor(m_fillColor);
        // The closed line keeps the cosmetic one-pixel pen.
        if (!m_closed)
            line->setPenWidth(scene->getLineWidth());
        // The earlier shapes of a single-shape layer type go at the release.
        layer->addShape(line);
        layer->selectShape(line, layer->keepSelectionOnDraw());
        scene->setLimitMouse(true);
        line->addPoint(event->scenePos());
        line->select(false);
        scene->updateView();
        m_line = line;
    }
    ToolRegistry::instance()->selectionTool()->mousePressEvent(scene, event, m_line);
}

void ODAnyLineTool::mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    ODShapeTool::mouseMoveEvent(scene, event, nullptr);
    if (!m_line)
        return;
    m_line->addPoint(event->scenePos());
    m_line->updateDrawingPath();
    m_line->select(false);
    scene->updateView();
}

void ODAnyLineTool::mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    if (!m_line)
        return;
    ODAnyLine* line = m_line;
    m_line = nullptr;
    const int layerType = scene->getActiveLayerType();
    if (ODShapeLayer* layer = scene->getShapeLayer())
        layer->clearLayerTypeUnlessMulti(layerType);
    scene->addLayerShapeId(line->id(), layerType);
    line->updateDrawingPath();
    line->select(false);

    // The selection tool reports the line with the drawing tool's mode,
    // then goes back to mode 0 for later clicks.
    ODSelectTool* selectTool = ToolRegistry::instance()->selectionTool();
    selectTool->setDrawMode(scene->getDrawMode());
    selectTool->mouseReleaseEvent(scene, event, nullptr);
    selectTool->setDrawMode(0);
    scene->setLimitMouse(false);
    scene->updateView();
    scene->setDrawMode(0);
}

void ODAnyLineTool::cancelDraw(AbstractCtrlscene* scene)
{
    if (!m_line)
        ODShapeTool::cancelDraw(scene);
}

void ODAnyLineTool::reset()
{
    abandonShape(std::exchange(m_line, nullptr));
}

void ODAnyLineTool::forgetShape(ODShape* shape)
{
    if (shape == m_line)
        m_line = nullptr;
}
