/*
 * Supplies a new polyline for the base vertex tool to build up.
 */
#include "ODPolylineTool.h"

#include "ODPolyline.h"

ODPolylineTool::ODPolylineTool() = default;

ODPolylineTool::~ODPolylineTool() = default;

ODVertexShape* ODPolylineTool::createShape(AbstractCtrlscene* scene) const { return new ODPolyline(scene); }
