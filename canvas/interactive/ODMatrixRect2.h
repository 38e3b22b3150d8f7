#pragma once

#include "KivPointArray.h"
#include "ODShape.h"

#include <QPointF>
#include <QVector>

class GraphicsPathsItem;

// A display shape: equal rotated rectangles, one around each centre of a
// list, each marked by a small cross. It has no handles and is never hit,
// picked, moved or resized; it changes only with new parameters.
class ODMatrixRect2 : public ODShape
{
public:
    explicit ODMatrixRect2(AbstractCtrlscene* scene);
    ~ODMatrixRect2() override;

    void updateHandles() override {}
    void updateItem() override;
    void clearItem() override;
    void select(bool) override {}
    int hitTest(const QPointF&, bool) override { return 0; }
    void moveHandle(int, const QPointF&) override {}
    void moveBy(const QPointF&) override {}
    void updateParams(int) override {}
    void applyParams() override {}
    void setZValue(int z) override;

    // Centres from x, y pairs (an odd last value is ignored). A count of -1
    // draws every centre, any other the first min(count, centres), so 0 or
    // another negative count draws none.
    void setParams(const QVector<double>& xy, double width, double height, int count);
    // Degrees, counter-clockwise on the screen, for every rectangle.
    void setAngle(double degrees) { m_angle = static_cast<float>(degrees); }
    // False, with nothing written but the cleared array, without centres.
    bool getParams(KivPointArray* centres, double* width, double* height, double* angle, int* count);

    QVector<QPointF> centres() const { return m_centres; }
    GraphicsPathsItem* item() const { return m_item; }

private:
    double m_width = 0.0;
    double m_height = 0.0;
    int m_count = -1;
    float m_angle = 0.0f;
    QVector<QPointF> m_centres;
    GraphicsPathsItem* m_item = nullptr;
};
