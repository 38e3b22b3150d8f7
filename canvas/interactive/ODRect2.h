#pragma once

#include "ODShape.h"

#include <QPainterPath>
#include <QRectF>

class GraphicsRectItem2;
class QGraphicsPathItem;

// A rectangle of a centre, a width, a height and a rotation (degrees,
// counter-clockwise on the screen), with the eight handles of a rectangle
// in its own frame and a rotation handle above its top edge. As a rake
// rectangle (kind 27) it also draws a row of arrow lines that turn with it.
class ODRect2 : public ODShape
{
public:
    explicit ODRect2(AbstractCtrlscene* scene);
    // A zero-size rectangle at the press point, sized by dragging handle 1.
    ODRect2(AbstractCtrlscene* scene, const QPointF& pressPoint);
    ~ODRect2() override;

    void updateHandles() override;
    void updateItem() override;
    void clearItem() override;
    void select(bool fromItem) override;
    void unselect() override;
    int hitTest(const QPointF& point, bool onHandles) override;
    bool intersects(const QRectF& rect, bool flag) override;
    void moveHandle(int handle, const QPointF& point) override;
    void moveBy(const QPointF& delta) override;
    void updateParams(int handle) override;
    void applyParams() override;
    void setZValue(int z) override;
    void normalize() override;
    bool isEmpty() override;
    void mapValueToScene(int mode) override;

    void setRect(double cx, double cy, double width, double height);
    // Stored as given, not reduced to [0, 360).
    void setAngle(double degrees) { m_angle = degrees; }
    // The items turn about the centre held in the parameter vector.
    void syncRotationCentre();
    // Direction 0 down, 1 up, 2 right, 3 left in the rectangle's own frame.
    void setRakeCounts(int direction, int count);
    bool getParams(double* cx, double* cy, double* width, double* height, double* angle);
    bool getRakeParams(double* cx, double* cy, double* width, double* height, double* angle, int* direction,
                       int* count);
    void setRake(bool rake);

    double angle() const { return m_angle; }
    QPointF centre() const { return m_centre; }
    QPointF rotationCentre() const { return m_rotationCentre; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    GraphicsRectItem2* item() const { return m_item; }
    // Rake lines in the unturned frame; the rake item turns them.
    QPainterPath rakePath() const;
    // A point of the unturned frame where it shows on the screen.
    QPointF rotateAboutCentre(const QPointF& point) const;

protected:
    GraphicsHandleItem* createHandleItem() const override;

private:
    void init(bool fromPress, const QPointF& pressPoint);
    // Centre, width and height as an unturned, not normalised rectangle.
    QRectF frameRect() const;
    void setFrameRect(const QRectF& rect);
    void refillParams();

    QRectF m_rect;
    QPointF m_centre;
    double m_width = 0.0;
    double m_height = 0.0;
    int m_rakeDirection = 2;
    int m_rakeCount = 0;
    bool m_rotationCentreFollows = true;
    double m_angle = 0.0;
    QPointF m_rotationCentre;
    GraphicsRectItem2* m_item = nullptr;
    QGraphicsPathItem* m_rakeItem = nullptr;
};
