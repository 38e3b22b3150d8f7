#pragma once

#include "ODAnyLineTool.h"

// Draws a closed free line by dragging; it keeps the cosmetic pen.
class ODAnyCloseLineTool : public ODAnyLineTool
{
    Q_OBJECT

public:
    ODAnyCloseLineTool();
    ~ODAnyCloseLineTool() override;
};
