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
        scene->setLimitMouse(true);
        m_shape = shape;
        ToolRegistry::instance()->selectionTool()->mousePressEvent(scene, event, shape);
    }

    void mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*) override
    {
        m_currentPoint = event->scenePos();
        if (m_shape)
            ToolRegistry::instance()->selectionTool()->mouseMoveEvent(scene, event, nullptr);
    }

    void mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape*) override
    {
        if (T* shape = std::exchange(m_shape, nullptr)) {
            shape->setDrawing(false);
            ODShapeLayer* layer = shape->layer();
            if (m_currentPoint == m_pressPoint) {
                layer->discardDrawnShape(shape);
            } else {
                // Only a kept shape replaces the earlier shapes of a layer
                // type that allows one, so a plain click deletes nothing.
                const int layerType = scene->getActiveLayerType();
                layer->clearLayerTypeUnlessMulti(layerType);
                scene->addLayerShapeId(shape->id(), layerType);
            }
        }
        scene->setLimitMouse(false);
        ODSelectTool* selectTool = ToolRegistry::instance()->selectionTool();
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

    void reset() override { abandonShape(std::exchange(m_shape, nullptr)); }

    void forgetShape(ODShape* shape) override
    {
        if (shape == m_shape)
            m_shape = nullptr;
    }

    T* shapeInProgress() const { return m_shape; }

private:
    T* m_shape = nullptr;
};
