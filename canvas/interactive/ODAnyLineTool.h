#pragma once

#include "ODShapeTool.h"

class ODAnyLine;

// Draws an open free line by dragging: the press places the first point,
// every move appends the pointer position. The selection tool takes the
// press and the release and reports the line.
class ODAnyLineTool : public ODShapeTool
{
    Q_OBJECT

public:
    ODAnyLineTool();
    ~ODAnyLineTool() override;

    void mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    // A right-button press during the drag is ignored.
    void cancelDraw(AbstractCtrlscene* scene) override;
    void reset() override;
    void forgetShape(ODShape* shape) override;

    ODAnyLine* lineInProgress() const { return m_line; }

protected:
    explicit ODAnyLineTool(bool closed);

private:
    ODAnyLine* m_line = nullptr;
    // The line in progress left its layer before the release.
    bool m_taken = false;
    bool m_closed;
};
