/*
 * Supplies the polygon that the base tool builds up, and reports the finished id as a template
 * event or through the base class, depending on a flag set at construction.
 */
#include "ODPolygonTool.h"

#include "AbstractCtrlscene.h"
#include "EventThread.h"
#include "ODPolygon.h"

ODPolygonTool::ODPolygonTool(bool isTemplate) : m_template(isTemplate) {}

ODPolygonTool::~ODPolygonTool() = default;

ODVertexShape* ODPolygonTool::createShape(AbstractCtrlscene* scene) const { return new ODPolygon(scene); }

void ODPolygonTool::reportFinished(AbstractCtrlscene* scene, long id) const
{
    if (m_template)
        scene->getEventThread()->pushTemplateShapeClicked(id);
    else
        ODVertexShapeTool::reportFinished(scene, id);
}
