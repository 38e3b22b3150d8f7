#pragma once

#include "ODVertexShapeTool.h"

// Draws a polygon click by click; the template tool reports the finished
// polygon as a template shape.
class ODPolygonTool : public ODVertexShapeTool
{
    Q_OBJECT

public:
    explicit ODPolygonTool(bool isTemplate);
    ~ODPolygonTool() override;

protected:
    ODVertexShape* createShape(AbstractCtrlscene* scene) const override;
    int minDistinctVertices() const override { return 3; }
    void reportFinished(AbstractCtrlscene* scene, long id) const override;

private:
    bool m_template;
};
