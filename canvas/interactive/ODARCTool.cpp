/*
 * Draws an arc with two clicks, keeping its state in m_arcId and m_finished. The first press
 * creates the arc and stores its id, moves reshape it from the anchor, the second press sets the
 * other end, and the release after that reports the shape and ends the drawing. The handlers look
 * the arc up through arcInProgress instead of holding a pointer, so they must cope with null.
 */
#include "ODARCTool.h"

#include "AbstractCtrlscene.h"
#include "EventThread.h"
#include "ODARC.h"
#include "ODShapeLayer.h"

#include <QGraphicsSceneMouseEvent>

ODARCTool::ODARCTool() = default;
ODARCTool::~ODARCTool() = default;

// Null also when the scene is gone, it has no shape layer, or the id now belongs to no arc.
ODARC* ODARCTool::arcInProgress() const
{
    if (m_arcId < 0 || !m_scene)
        return nullptr;
    ODShapeLayer* layer = m_scene->getShapeLayer();
    return layer ? dynamic_cast<ODARC*>(layer->shapeById(m_arcId)) : nullptr;
}

void ODARCTool::mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    ODShapeTool::mousePressEvent(scene, event, nullptr);
    // A press in another scene starts over there.
    if (m_scene != scene)
        m_arcId = -1;
    m_finished = false;
    // Stored after the comparison above, which needs the earlier scene, and before
    // singleMouseClicked, whose lookup searches m_scene.
    m_scene = scene;
    m_clickPoint = event->scenePos();
    singleMouseClicked(scene);
}

// Serves both clicks: an arc in progress makes this the second one. The id is kept until the
// release, which still has to find the arc.
void ODARCTool::singleMouseClicked(AbstractCtrlscene* pScene)
{
    ODARC* arc = arcInProgress();
    const bool starts = !arc;
    if (arc) {
        arc->setFromTwoPoints(m_anchor, m_clickPoint);
        m_finished = true;
    } else {
        ODShapeLayer* layer = pScene->getShapeLayer();
        if (!layer)
            return;
        arc = new ODARC(pScene);
        arc->setPenColor(m_penColor);
        arc->setPenWidth(m_lineWidth);
        arc->setBrushColor(m_fillColor);
        // The earlier shapes of a single-shape layer type go only when this
        // arc is finished, so an abandoned one deletes nothing.
        layer->addShape(arc);
        layer->selectShape(arc, layer->keepSelectionOnDraw());
        pScene->addLayerShapeId(arc->id(), pScene->getActiveLayerType());
        m_arcId = arc->id();
        m_anchor = m_clickPoint;
        // Both ends start on the anchor, an arc of radius 0 until the pointer moves.
        arc->setFromTwoPoints(m_anchor, m_anchor);
        m_finished = false;
    }
    arc->updateItem();
    arc->select(true);
    pScene->updateView();
    // Last, as its listeners may take the arc away.
    if (starts)
        pScene->setLimitMouse(true);
}

void ODARCTool::mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    ODShapeTool::mouseMoveEvent(scene, event, nullptr);
    if (scene != m_scene)
        return;
    if (ODARC* arc = arcInProgress()) {
        arc->setFromTwoPoints(m_anchor, event->scenePos());
        arc->updateItem();
        arc->select(true);
        scene->updateView();
    }
}

void ODARCTool::mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    // The release of the first click ends here, as m_finished is still false, and the drawing goes
    // on.
    if (!m_finished || scene != m_scene)
        return;
    ODARC* arc = arcInProgress();
    m_arcId = -1;
    m_finished = false;
    if (!arc)
        return;
    // Copied now because the id is still needed after setLimitMouse, when the arc may no longer
    // exist.
    const long id = arc->id();
    arc->layer()->clearLayerTypeUnlessMulti(scene->getActiveLayerType(), id);
    // Done with the arc: listeners of the mouse limit may take it away.
    scene->setLimitMouse(false);
    scene->getEventThread()->pushShapeResized(id);
    ODShapeTool::mouseReleaseEvent(scene, event, nullptr);
}

void ODARCTool::cancelDraw(AbstractCtrlscene* scene)
{
    if (!arcInProgress())
        ODShapeTool::cancelDraw(scene);
}

void ODARCTool::reset()
{
    ODARC* arc = arcInProgress();
    // Cleared before the arc is abandoned, so a lookup made meanwhile finds none. The pointer was
    // fetched first, as arcInProgress needs the id.
    m_arcId = -1;
    m_finished = false;
    abandonShape(arc);
}
