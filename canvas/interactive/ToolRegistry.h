#pragma once

#include <QVector>

class AbstractCtrlscene;
class ODSelectTool;
class ODShape;
class ODShapeTool;
class QGraphicsSceneMouseEvent;
class QKeyEvent;

// The tools of the 24 draw modes, shared by every scene of the process; the
// index is the draw mode. Scene events go to the tool of the scene's
// current draw mode. Made on first use and torn down while the application
// object still exists, since tools may own widgets.
class ToolRegistry
{
public:
    static constexpr int kToolCount = 24;

    static ToolRegistry* instance();
    // The registry when it exists; never makes one.
    static ToolRegistry* existing();

    ODShapeTool* tool(int drawMode) const;
    ODShapeTool* selectTool() const;
    ODSelectTool* selectionTool() const { return m_selectTool; }
    ODShape* currentShape() const;
    void releaseShape(ODShape* shape);
    void resetTools();
    void clearPendingShapes();
    // A layer is deleting the shape: every tool lets go of it.
    void forgetShape(ODShape* shape);

    void mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event);
    void mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event);
    void mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event);
    void mouseDoubleClickEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event);
    void keyPressEvent(AbstractCtrlscene* scene, QKeyEvent* event);
    void keyReleaseEvent(AbstractCtrlscene* scene, QKeyEvent* event);
    void cancelDraw(AbstractCtrlscene* scene);

private:
    ToolRegistry();
    ~ToolRegistry();
    ToolRegistry(const ToolRegistry&) = delete;
    ToolRegistry& operator=(const ToolRegistry&) = delete;

    // Frees the registry at the application's end; as the library unloads
    // (or the process exits) the routine is taken back and this done then.
    static void destroy();
    friend struct ToolRegistryReturned;
    // The tool of the scene's draw mode; null for a mode that has no tool.
    ODShapeTool* toolFor(AbstractCtrlscene* scene) const;

    QVector<ODShapeTool*> m_tools;
    ODSelectTool* m_selectTool = nullptr;
};
