#pragma once

#include "ODVertexShape.h"

class GraphicsAnylineItem;

// An open free line: the points of a drag, with one handle on each end.
// Dragging an end handle extends the line from that end.
class ODAnyLine : public ODVertexShape
{
public:
    explicit ODAnyLine(AbstractCtrlscene* scene);
    ~ODAnyLine() override;

    void updateHandles() override;
    void updateItem() override;
    void clearItem() override;
    void select(bool fromItem) override;
    bool intersects(const QRectF& rect, bool flag) override;
    void moveHandle(int handle, const QPointF& point) override;
    void moveBy(const QPointF& delta) override;
    void updateParams(int part) override;

    // The refresh of the item while the tool draws the line.
    virtual void updateDrawingPath();

    GraphicsAnylineItem* item() const { return m_item; }

protected:
    ODAnyLine(AbstractCtrlscene* scene, int kind);
    bool itemHit(const QPointF& point) override;
    // moveTo the first point, lineTo every point in order.
    QPainterPath openPath() const;
    bool paramsInStep() const { return m_params.size() == 2 * m_points.size(); }

    GraphicsAnylineItem* m_item;
};
