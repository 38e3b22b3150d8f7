#pragma once

#include "ODShape.h"

#include "KivPointArray.h"

#include <QVector>

class GraphicsPathsItem;

// A display shape of equal rings, one about each of a list of centres, each
// ring between two radii and marked with a centre cross. It is never hit,
// selected, moved or resized; only its owner changes it, through setParams.
class ODMatrixCircle : public ODShape
{
public:
    explicit ODMatrixCircle(AbstractCtrlscene* scene);
    ~ODMatrixCircle() override;

    void updateHandles() override;
    void updateItem() override;
    void clearItem() override;
    void select(bool fromItem) override;
    int hitTest(const QPointF& point, bool onHandles) override;
    void moveHandle(int handle, const QPointF& point) override;
    void moveBy(const QPointF& delta) override;
    void updateParams(int part) override;
    void applyParams() override;
    void setZValue(int z) override;

    // xy holds x, y pairs (a trailing x without its y is ignored). A count
    // of -1 draws every centre, any other the first `count` of them.
    void setParams(const QVector<double>& xy, double firstRadius, double secondRadius, int count);
    // False, with `out` emptied, while there are no centres.
    bool getParams(KivPointArray* out, double* firstRadius, double* secondRadius, int* count);

    QVector<QPointF> centres() const { return m_centres; }
    GraphicsPathsItem* item() const { return m_item; }

private:
    double m_firstRadius = 0.0;
    double m_secondRadius = 0.0;
    int m_count = -1;
    QVector<QPointF> m_centres;
    GraphicsPathsItem* m_item = nullptr;
};
