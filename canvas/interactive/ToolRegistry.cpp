/*
 * Keeps one lazily made object that holds the tools and passes scene events on to them. The event
 * handlers ask toolFor, which reads the scene's mode and looks it up in m_tools; a null result
 * drops the event. Upkeep calls such as forgetShape and clearPendingShapes go by table index
 * instead, whatever mode is active. The end runs through destroy, called by Qt's post routine or
 * by the static destructor below, whichever comes first.
 */
#include "ToolRegistry.h"

#include "AbstractCtrlscene.h"
#include "ODARCTool.h"
#include "ODAnnular.h"
#include "ODAnyCloseLineTool.h"
#include "ODAnyLineTool.h"
#include "ODAnyPolygonTool.h"
#include "ODArrowLine.h"
#include "ODCircle.h"
#include "ODDrawTool.h"
#include "ODEllipse.h"
#include "ODLine.h"
#include "ODPolygonTool.h"
#include "ODPolylineTool.h"
#include "ODPointTool.h"
#include "ODRect1.h"
#include "ODRect2.h"
#include "ODSelectTool.h"
#include "ODTextTool.h"

#include <QCoreApplication>

namespace {
ToolRegistry* g_registry = nullptr;
}

// The application's end must not call into this library once it is
// unloaded: the routine is taken back, and the tools freed as it would
// have freed them.
struct ToolRegistryReturned {
    ~ToolRegistryReturned()
    {
        // Null when nothing was made or when the post routine has already run, so the tools are
        // not freed twice.
        if (!g_registry)
            return;
        qRemovePostRoutine(&ToolRegistry::destroy);
        ToolRegistry::destroy();
    }
};

namespace {
const ToolRegistryReturned g_registryReturned;
}

ToolRegistry* ToolRegistry::instance()
{
    if (!g_registry) {
        g_registry = new ToolRegistry();
        qAddPostRoutine(&ToolRegistry::destroy);
    }
    return g_registry;
}

ToolRegistry* ToolRegistry::existing() { return g_registry; }

void ToolRegistry::destroy()
{
    delete g_registry;
    // Nulling the pointer lets the static destructor return early, and a later instance() call
    // would build a new registry.
    g_registry = nullptr;
}

ToolRegistry::ToolRegistry()
    : m_tools(kToolCount, nullptr)
{
    m_selectTool = new ODSelectTool();
    // m_selectTool is a second pointer to entry 0. The table owns the tool, so it must not be
    // deleted separately.
    m_tools[0] = m_selectTool;
    m_tools[1] = new ODPointTool(false);
    m_tools[2] = new ODDrawTool<ODLine>();
    m_tools[3] = new ODDrawTool<ODRect1>();
    m_tools[4] = new ODDrawTool<ODRect2>();
    m_tools[5] = new ODDrawTool<ODEllipse>();
    m_tools[6] = new ODDrawTool<ODCircle>();
    m_tools[7] = new ODPolygonTool(false);
    m_tools[8] = new ODPolylineTool();
    m_tools[9] = new ODAnyLineTool();
    m_tools[10] = new ODDrawTool<ODAnnular>();
    m_tools[11] = new ODARCTool();
    m_tools[12] = new ODDrawTool<ODArrowLine>();
    m_tools[13] = new ODAnyCloseLineTool();
    // Modes that repeat a class still get their own object, so what the tool of mode 14 holds is
    // separate from that of mode 3.
    m_tools[14] = new ODDrawTool<ODRect1>();
    m_tools[15] = new ODDrawTool<ODRect2>();
    m_tools[16] = new ODPointTool(true);
    m_tools[17] = new ODDrawTool<ODEllipse>();
    m_tools[18] = new ODDrawTool<ODCircle>();
    m_tools[19] = new ODDrawTool<ODAnnular>();
    m_tools[20] = new ODPolygonTool(true);
    m_tools[21] = new ODAnyCloseLineTool();
    m_tools[22] = new ODAnyPolygonTool();
    m_tools[23] = new ODTextTool();
}

ToolRegistry::~ToolRegistry()
{
    qDeleteAll(m_tools);
    m_tools.clear();
}

ODShapeTool* ToolRegistry::tool(int drawMode) const
{
    // Draw modes beyond the table do occur: ToolCursorTable knows 24, 25, 999 and 1000, and for
    // these the result is null.
    if (drawMode < 0 || drawMode >= m_tools.size())
        return nullptr;
    return m_tools[drawMode];
}

ODShapeTool* ToolRegistry::selectTool() const { return m_selectTool; }
ODShape* ToolRegistry::currentShape() const { return m_selectTool->currentShape(); }
void ToolRegistry::releaseShape(ODShape* shape) { m_selectTool->releaseShape(shape); }

void ToolRegistry::resetTools()
{
    releaseShape(nullptr);
    // The text tool (the last entry) keeps its state.
    for (int mode = 0; mode < kToolCount - 1; ++mode) {
        if (m_tools[mode])
            m_tools[mode]->reset();
    }
}

void ToolRegistry::clearPendingShapes()
{
    // These indices follow the constructor's table and must change with it: 7 and 20 are the two
    // ODPolygonTool objects, 8 is ODPolylineTool and 22 is ODAnyPolygonTool.
    for (int mode : {7, 8, 20, 22}) {
        if (m_tools[mode])
            m_tools[mode]->reset();
    }
}

void ToolRegistry::forgetShape(ODShape* shape)
{
    for (ODShapeTool* t : qAsConst(m_tools)) {
        if (t)
            t->forgetShape(shape);
    }
}

ODShapeTool* ToolRegistry::toolFor(AbstractCtrlscene* scene) const
{
    // The mode is read afresh for each event, so if it changes between a press and its release,
    // the release goes to the new mode's tool.
    return tool(scene->getDrawMode());
}

void ToolRegistry::mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event)
{
    if (ODShapeTool* t = toolFor(scene))
        t->mousePressEvent(scene, event, nullptr);
}

void ToolRegistry::mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event)
{
    if (ODShapeTool* t = toolFor(scene))
        t->mouseReleaseEvent(scene, event, nullptr);
}

void ToolRegistry::mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event)
{
    if (ODShapeTool* t = toolFor(scene))
        t->mouseMoveEvent(scene, event, nullptr);
}

void ToolRegistry::mouseDoubleClickEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event)
{
    if (ODShapeTool* t = toolFor(scene))
        t->mouseDoubleClickEvent(scene, event);
}

void ToolRegistry::keyPressEvent(AbstractCtrlscene* scene, QKeyEvent* event)
{
    if (ODShapeTool* t = toolFor(scene))
        t->keyPressEvent(scene, event);
}

void ToolRegistry::keyReleaseEvent(AbstractCtrlscene* scene, QKeyEvent* event)
{
    if (ODShapeTool* t = toolFor(scene))
        t->keyReleaseEvent(scene, event);
}

void ToolRegistry::cancelDraw(AbstractCtrlscene* scene)
{
    // Reaches only the tool of the scene's current mode; a shape pending in another mode's tool is
    // left alone.
    if (ODShapeTool* t = toolFor(scene))
        t->cancelDraw(scene);
}
