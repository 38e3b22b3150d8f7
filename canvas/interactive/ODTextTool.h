#pragma once

#include "ODShapeTool.h"

class ODText;

// The tool of draw mode 23: a press and a drag pick and move shapes as the
// selection tool does, and every release places a new text shape at the
// pointer carrying the scene's draw text, which is then cleared.
class ODTextTool : public ODShapeTool
{
    Q_OBJECT

public:
    ODTextTool();
    ~ODTextTool() override;

    void mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void reset() override;
    void forgetShape(ODShape* shape) override;

private:
    // Set and cleared within one release.
    ODText* m_text = nullptr;
};
