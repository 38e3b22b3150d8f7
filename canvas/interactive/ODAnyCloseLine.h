#pragma once

#include "ODAnyLine.h"

// A closed free line: drawn joined back to its first point and filled.
class ODAnyCloseLine : public ODAnyLine
{
public:
    explicit ODAnyCloseLine(AbstractCtrlscene* scene);
    ~ODAnyCloseLine() override;

    void updateItem() override;
    void clearItem() override;
    // While drawing: the path closed by closeSubpath, the brush untouched.
    void updateDrawingPath() override;
    void updateClosedPath();
};
