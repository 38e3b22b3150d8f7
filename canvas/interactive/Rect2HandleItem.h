#pragma once

#include "GraphicsHandleItem.h"

// Handles of a rotated rectangle or ellipse: the eight of a rectangle in the
// shape's own frame and the rotation handle.
class Rect2HandleItem : public GraphicsHandleItem
{
public:
    explicit Rect2HandleItem(QGraphicsItem* parent = nullptr);
    ~Rect2HandleItem() override;
};
