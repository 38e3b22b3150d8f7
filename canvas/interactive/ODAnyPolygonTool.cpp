/*
 * Builds a polygon from clicks, with m_shape pointing to the one in progress and null otherwise.
 * The first press adds a new shape to the layer and sets its start, later presses add segments,
 * moves preview the next segment at the cursor, and a double click ends the polygon. The shape
 * sits in its layer from the first press, so forgetShape has to drop the pointer when the shape is
 * taken away.
 */
#include "ODAnyPolygonTool.h"

#include "AbstractCtrlscene.h"
#include "EventThread.h"
#include "ODAnyPolygon.h"
#include "ODShapeLayer.h"

#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>

#include <utility>

ODAnyPolygonTool::ODAnyPolygonTool() = default;

ODAnyPolygonTool::~ODAnyPolygonTool() = default;

void ODAnyPolygonTool::keyPressEvent(AbstractCtrlscene* scene, QKeyEvent* event)
{
    if (event->key() != Qt::Key_Control)
        return;
    // The flag changes even with no polygon in progress, so Ctrl pressed before the first click is
    // remembered for the first segment.
    m_straight = false;
    if (m_shape) {
        m_shape->setCurveMode(1);
        m_shape->select(false);
        scene->updateView();
    }
}

void ODAnyPolygonTool::keyReleaseEvent(AbstractCtrlscene* scene, QKeyEvent* event)
{
    if (event->key() != Qt::Key_Control)
        return;
    m_straight = true;
    if (m_shape) {
        m_shape->setCurveMode(0);
        m_shape->updateItem();
        m_shape->select(false);
        scene->updateView();
    }
}

void ODAnyPolygonTool::mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    ODShapeTool::mousePressEvent(scene, event, nullptr);
    m_scene = scene;
    m_clickPoint = event->scenePos();
    placePoint();
}

void ODAnyPolygonTool::placePoint()
{
    const bool starts = !m_shape;
    if (starts) {
        ODShapeLayer* layer = m_scene->getShapeLayer();
        if (!layer)
            return;
        auto* shape = new ODAnyPolygon(m_scene);
        shape->setPenColor(m_penColor);
        shape->setPenWidth(m_lineWidth);
        shape->setBrushColor(m_fillColor);
        // The earlier shapes of a single-shape layer type go only when this
        // polygon is finished, so a discarded one deletes nothing.
        layer->addShape(shape);
        layer->selectShape(shape, layer->keepSelectionOnDraw());
        m_scene->addLayerShapeId(shape->id(), m_scene->getActiveLayerType());
        shape->startAt(m_clickPoint);
        m_shape = shape;
    } else {
        // Clicks at A, B and C with Ctrl down only for C give startAt(A), addPoint(B, 0) and
        // addPoint(C, 1).
        m_shape->addPoint(m_clickPoint, segmentType());
    }
    m_shape->select(false);
    m_scene->updateView();
    // Last, as its listeners may take the polygon away.
    if (starts)
        m_scene->setLimitMouse(true);
}

void ODAnyPolygonTool::mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    ODShapeTool::mouseMoveEvent(scene, event, nullptr);
    if (!m_shape)
        return;
    m_shape->setCursorPoint(event->scenePos(), segmentType());
    m_shape->updateItem();
    m_shape->select(false);
    scene->updateView();
}

// Releases between clicks do nothing; the base class gets its release from the double click that
// keeps a polygon.
void ODAnyPolygonTool::mouseReleaseEvent(AbstractCtrlscene*, QGraphicsSceneMouseEvent*, ODShape*) {}

void ODAnyPolygonTool::mouseDoubleClickEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event)
{
    if (!m_shape)
        return;
    // The member is emptied first, so a forgetShape or reset during the finish finds no polygon in
    // progress. No point is added here; the last one came from an earlier press.
    ODAnyPolygon* shape = std::exchange(m_shape, nullptr);
    if (shape->segmentCount() == 0) {
        // A double click before any segment showed: nothing to keep, and the
        // draw mode stays armed.
        shape->layer()->discardDrawnShape(shape);
        scene->setLimitMouse(false);
        scene->getEventThread()->pushShapeResized(-1);
        return;
    }
    // Straight mode returns here even if Ctrl is still held.
    m_straight = true;
    shape->updateItem();
    shape->select(false);
    scene->updateView();
    // The id is copied while the shape is still there; once the mouse limit is lifted, only the
    // copy is used.
    const long id = shape->id();
    shape->layer()->clearLayerTypeUnlessMulti(scene->getActiveLayerType(), id);
    scene->setDrawMode(0);
    // Done with the polygon: listeners of the mouse limit may take it away.
    scene->setLimitMouse(false);
    scene->getEventThread()->pushShapeClicked(id);
    ODShapeTool::mouseReleaseEvent(scene, event, nullptr);
}

void ODAnyPolygonTool::cancelDraw(AbstractCtrlscene* scene)
{
    if (!m_shape)
        ODShapeTool::cancelDraw(scene);
}

void ODAnyPolygonTool::reset() { clearShape(); }

void ODAnyPolygonTool::clearShape() { abandonShape(std::exchange(m_shape, nullptr)); }

void ODAnyPolygonTool::forgetShape(ODShape* shape)
{
    if (shape == m_shape)
        m_shape = nullptr;
}
