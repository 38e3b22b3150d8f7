#pragma once

#include "ODShapeTool.h"

#include <QPointF>
#include <QPointer>

class ODARC;

// The tool of draw mode 11: the first click fixes one end of an arc, the
// pointer then drags the half circle whose diameter runs from that end to
// the pointer, and the second click fixes the other end. The arc belongs to
// its layer, booked under the active layer type, from the first click on;
// the tool finds it again by id, so an arc that the layer drops between the
// clicks is simply forgotten. An arc left unfinished leaves its layer.
class ODARCTool : public ODShapeTool
{
    Q_OBJECT

public:
    ODARCTool();
    ~ODARCTool() override;

    void mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    // A right-button press between the clicks is ignored.
    void cancelDraw(AbstractCtrlscene* scene) override;
    void reset() override;

    // The arc being drawn, null when idle.
    ODARC* arcInProgress() const;

public slots:
    void singleMouseClicked(AbstractCtrlscene* pScene);

private:
    QPointer<AbstractCtrlscene> m_scene;
    int m_arcId = -1;
    bool m_finished = false;
    QPointF m_clickPoint;
    QPointF m_anchor;
};
