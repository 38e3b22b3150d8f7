/*
 * Leaves the clicking to the base tool and adds the shape to create and a minimum of two distinct
 * vertices.
 */
#pragma once

#include "ODVertexShapeTool.h"

// Draws a polyline click by click.
class ODPolylineTool : public ODVertexShapeTool
{
    Q_OBJECT

public:
    ODPolylineTool();
    ~ODPolylineTool() override;

protected:
    ODVertexShape* createShape(AbstractCtrlscene* scene) const override;
    int minDistinctVertices() const override { return 2; }
};
