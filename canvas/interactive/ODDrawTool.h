#pragma once

#include "AbstractCtrlscene.h"
#include "ODSelectTool.h"
#include "ODShapeLayer.h"
#include "ODShapeTool.h"
#include "ToolRegistry.h"

#include <QGraphicsSceneMouseEvent>

#include <utility>

// Drag-to-draw tool of one shape kind: the press places a zero-size shape
// at the press point and hands it to the selection tool, which sizes it by
// its handle while the pointer moves and reports it at the release. The
// layer owns the shape from the press on.
template <class T>
class ODDrawTool : public ODShapeTool
{
public:
    ODDrawTool() = default;
    ~ODDrawTool() override = default;

    void mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*) override
    {
        ODShapeTool::mousePressEvent(scene, event, nullptr);
        // A second press during a drag gives the earlier shape up; it stays
        // in its layer.
        if (m_shape)
            m_shape->setDrawing(false);
        m_shape = nullptr;
        m_taken = false;

        ODShapeLayer* layer = scene->getShapeLayer();
        if (!layer)
            return;
        T* shape = new T(scene, event->scenePos());
        shape->setPenColor(m_penColor);
        shape->setPenWidth(scene->getLineWidth());
        shape->setBrushColor(m_fillColor);
        shape->setDrawing(true);
        layer->addShape(shape);
        layer->selectShape(shape, layer->keepSelectionOnDraw());
        scene->addLayerShapeId(shape->id(), scene->getActiveLayerType());
        m_shape = shape;
        ToolRegistry::instance()->selectionTool()->mousePressEvent(scene, event, shape);
        // Last, as its listeners may take the shape away.
        scene->setLimitMouse(true);
    }

    void mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*) override
    {
        m_currentPoint = event->scenePos();
        if (m_shape)
            ToolRegistry::instance()->selectionTool()->mouseMoveEvent(scene, event, nullptr);
    }

    void mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*) override
    {
        ODSelectTool* selectTool = ToolRegistry::instance()->selectionTool();
        if (std::exchange(m_taken, false)) {
            // The shape left its layer mid-drag: the drawing is over, with
            // nothing to report.
            scene->setLimitMouse(false);
            selectTool->endDrawing(scene);
            ODShapeTool::mouseReleaseEvent(scene, event, nullptr);
            return;
        }
        if (T* shape = std::exchange(m_shape, nullptr)) {
            shape->setDrawing(false);
            ODShapeLayer* layer = shape->layer();
            if (m_currentPoint == m_pressPoint) {
                layer->discardDrawnShape(shape);
            } else {
                // Only a kept shape replaces the earlier shapes of a layer
                // type that allows one, so a plain click deletes nothing.
                layer->clearLayerTypeUnlessMulti(scene->getActiveLayerType(), shape->id());
            }
        }
        scene->setLimitMouse(false);
        selectTool->setDrawMode(scene->getDrawMode());
        selectTool->mouseReleaseEvent(scene, event, nullptr);
        selectTool->setDrawMode(0);
        ODShapeTool::mouseReleaseEvent(scene, event, nullptr);
    }

    void cancelDraw(AbstractCtrlscene* scene) override
    {
        // A right-button press during a drag is ignored.
        if (!m_shape)
            ODShapeTool::cancelDraw(scene);
    }

    void reset() override
    {
        m_taken = false;
        abandonShape(std::exchange(m_shape, nullptr));
    }

    void forgetShape(ODShape* shape) override
    {
        if (shape && shape == m_shape) {
            m_shape = nullptr;
            m_taken = true;
        }
    }

    T* shapeInProgress() const { return m_shape; }

private:
    T* m_shape = nullptr;
    // The shape in progress left its layer before the release.
    bool m_taken = false;
};
