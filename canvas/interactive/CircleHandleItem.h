#pragma once

#include "GraphicsHandleItem.h"

// Handles of a circle: top, right, bottom, left.
class CircleHandleItem : public GraphicsHandleItem
{
public:
    explicit CircleHandleItem(QGraphicsItem* parent = nullptr);
    ~CircleHandleItem() override;
};
