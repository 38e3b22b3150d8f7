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
    const bool starts = !m_line;
    if (starts) {
        ODShapeLayer* layer = scene->getShapeLayer();
        if (!layer)
            return;
        m_taken = false;
        ODAnyLine* line = m_closed ? new ODAnyCloseLine(scene) : new ODAnyLine(scene);
        line->setPenColor(m_penColor);
        line->setBrushColor(m_fillColor);
        // The closed line keeps the cosmetic one-pixel pen.
        if (!m_closed)
            line->setPenWidth(scene->getLineWidth());
        // The earlier shapes of a single-shape layer type go at the release.
        layer->addShape(line);
        layer->selectShape(line, layer->keepSelectionOnDraw());
        scene->addLayerShapeId(line->id(), scene->getActiveLayerType());
        line->addPoint(event->scenePos());
        line->select(false);
        scene->updateView();
        m_line = line;
    }
    ToolRegistry::instance()->selectionTool()->mousePressEvent(scene, event, m_line);
    // Last, as its listeners may take the line away.
    if (starts)
        scene->setLimitMouse(true);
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
    ODSelectTool* selectTool = ToolRegistry::instance()->selectionTool();
    if (std::exchange(m_taken, false)) {
        // The line left its layer mid-drag: the drawing is over, with
        // nothing to report.
        selectTool->endDrawing(scene);
        scene->setLimitMouse(false);
        scene->setDrawMode(0);
        return;
    }
    if (!m_line)
        return;
    ODAnyLine* line = std::exchange(m_line, nullptr);
    line->layer()->clearLayerTypeUnlessMulti(scene->getActiveLayerType(), line->id());
    line->updateDrawingPath();
    line->select(false);

    // The selection tool reports the line with the drawing tool's mode,
    // then goes back to mode 0 for later clicks.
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
    m_taken = false;
    abandonShape(std::exchange(m_line, nullptr));
}

void ODAnyLineTool::forgetShape(ODShape* shape)
{
    if (shape && shape == m_line) {
        m_line = nullptr;
        m_taken = true;
    }
}
