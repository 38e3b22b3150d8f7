#pragma once

#include "GraphicsHandleItem.h"

// Handles of an axis-aligned rectangle, clockwise from the top-left corner.
class Rect1HandleItem : public GraphicsHandleItem
{
public:
    explicit Rect1HandleItem(QGraphicsItem* parent = nullptr);
    ~Rect1HandleItem() override;
};

// Sets the map to the cursors of handles 1 to 8 of a rectangle, clockwise
// from top-left.
void presetRectangleCursors(QMap<int, QCursor>& cursors);
