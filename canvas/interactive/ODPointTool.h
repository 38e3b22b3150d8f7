#pragma once

#include "ODShapeTool.h"

class ODPoint;

// Places a point with a single click: the point goes where the button comes
// up, and is reported as a shape or, in the template mode, as a template
// shape.
class ODPointTool : public ODShapeTool
{
    Q_OBJECT

public:
    explicit ODPointTool(bool templateShapes);
    ~ODPointTool() override;

    void mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void reset() override;
    void forgetShape(ODShape* shape) override;

    bool placesTemplates() const { return m_template; }

private:
    ODPoint* m_point = nullptr;
    const bool m_template;
};
