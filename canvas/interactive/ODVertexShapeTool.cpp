#include "ODVertexShapeTool.h"

#include "AbstractCtrlscene.h"
#include "EventThread.h"
#include "ODShapeLayer.h"
#include "ODVertexShape.h"

#include <QGraphicsSceneMouseEvent>

#include <utility>

ODVertexShapeTool::~ODVertexShapeTool() = default;

void ODVertexShapeTool::mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    ODShapeTool::mousePressEvent(scene, event, nullptr);
    m_scene = scene;
    m_clickPoint = event->scenePos();
    singleMouseClicked(scene);
}

void ODVertexShapeTool::singleMouseClicked(AbstractCtrlscene*)
{
    if (QObject* source = sender())
        disconnect(source, nullptr, this, nullptr);
    if (!m_scene)
        return;
    const bool starts = !m_shape;
    if (starts) {
        ODShapeLayer* layer = m_scene->getShapeLayer();
        if (!layer)
            return;
        ODVertexShape* shape = createShape(m_scene);
        shape->setHandleCursorEnabled(false);
        shape->setPenColor(m_penColor);
        shape->setPenWidth(m_lineWidth);
        shape->setBrushColor(m_fillColor);
        // The earlier shapes of a single-shape layer type go only when this
        // one is finished, so an abandoned drawing deletes nothing.
        layer->addShape(shape);
        layer->selectShape(shape, layer->keepSelectionOnDraw());
        m_scene->addLayerShapeId(shape->id(), m_scene->getActiveLayerType());
        shape->addPoint(m_clickPoint);
        m_shape = shape;
    }
    m_shape->addPoint(m_clickPoint);
    m_shape->select(false);
    m_scene->updateView();
    // Last, as its listeners may take the shape away.
    if (starts)
        m_scene->setLimitMouse(true);
}

void ODVertexShapeTool::mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*)
{
    ODShapeTool::mouseMoveEvent(scene, event, nullptr);
    if (!m_shape)
        return;
    m_shape->setLastPoint(event->scenePos());
    m_shape->updateItem();
    m_shape->select(false);
    scene->updateView();
}

void ODVertexShapeTool::mouseReleaseEvent(AbstractCtrlscene*, QGraphicsSceneMouseEvent*, ODShape*) {}

void ODVertexShapeTool::mouseDoubleClickEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event)
{
    if (!m_shape)
        return;
    if (m_shape->pointCount() > 2) {
        finish(scene);
        ODShapeTool::mouseReleaseEvent(scene, event, nullptr);
        return;
    }
    // Too early to finish: the double click counts as one more click.
    m_shape->addPoint(m_clickPoint);
    m_shape->updateItem();
    m_shape->select(false);
    scene->updateView();
}

void ODVertexShapeTool::finish(AbstractCtrlscene* scene)
{
    ODVertexShape* shape = std::exchange(m_shape, nullptr);
    // The double click's own first press placed a vertex where the
    // rubber-band vertex already stands.
    shape->removePoint(shape->pointCount() - 2);
    shape->updateItem();
    shape->select(false);
    shape->setHandleCursorEnabled(true);
    scene->updateView();
    scene->setDrawMode(0);

    QVector<QPointF> distinct;
    for (const QPointF& p : shape->points()) {
        if (!distinct.contains(p))
            distinct.append(p);
        if (distinct.size() >= minDistinctVertices())
            break;
    }
    long id = -1;
    if (distinct.size() < minDistinctVertices()) {
        // A shape without extent is reported like any empty drawing.
        shape->layer()->discardDrawnShape(shape);
    } else {
        id = shape->id();
        shape->layer()->clearLayerTypeUnlessMulti(scene->getActiveLayerType(), id);
    }
    // Done with the shape: listeners of the mouse limit may take it away.
    scene->setLimitMouse(false);
    reportFinished(scene, id);
}

void ODVertexShapeTool::reportFinished(AbstractCtrlscene* scene, long id) const
{
    scene->getEventThread()->pushShapeClicked(id);
}

void ODVertexShapeTool::cancelDraw(AbstractCtrlscene* scene)
{
    if (!m_shape)
        ODShapeTool::cancelDraw(scene);
}

void ODVertexShapeTool::reset() { clearShape(); }

void ODVertexShapeTool::clearShape()
{
    abandonShape(std::exchange(m_shape, nullptr));
}

void ODVertexShapeTool::forgetShape(ODShape* shape)
{
    if (shape == m_shape)
        m_shape = nullptr;
}
