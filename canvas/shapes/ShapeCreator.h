#pragma once

#include "KivImage.h"
#include "KivPoint.h"
#include "KivRegion.h"
#include "KivVar.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QVector>

class AbstractCtrlscene;
class ODShape;
class ShaperLayer;

// Turns plain geometry into a styled interactive shape in one call: the
// shape takes the creator's style (copied from the scene by reloadStyle),
// is handed to the creator's layer and its id is returned.
class ShapeCreator
{
public:
    ShapeCreator(AbstractCtrlscene* scene, ShaperLayer* layer);

    // Pen colour, whole pen width and fill colour from the scene.
    void reloadStyle();

    long createLine(double x1, double y1, double x2, double y2, int z);
    long createArrowLine(double x1, double y1, double x2, double y2, int z);
    long createPoint(double x, double y, double crossSize, int z);
    long createCircle(double cx, double cy, double radius, int z);
    long createEllipse(double cx, double cy, double a, double b, double angle, int z);
    long createPolygon(const QVector<double>& pairs, int z);
    long createPolyline(const QVector<double>& pairs, int z);
    long createRect1(double x1, double y1, double x2, double y2, int z);
    // Rake forms keep the z their constructor gave them.
    long createRakeRect1(double x1, double y1, double x2, double y2, int direction, int count);
    long createAnyLine(const QVector<double>& pairs, int z);
    long createAnyPolygon(const QVector<QPointF>& points, const QVector<int>& types, int z);
    long createRect2(double cx, double cy, double width, double height, double angle, int z);
    long createRakeRect2(double cx, double cy, double width, double height, double angle, int direction, int count);
    // The shape keeps its own copy of the image.
    long createImage(const KivImage* image, const KivPoint& topLeft, int z);
    // Matrix forms keep the z their constructor gave them.
    long createMatrixRect2(const QVector<double>& centres, double width, double height, double angle, int count);
    // -1 on a chart scene, which shows no region items.
    long createRegion(const KivRegion& region, int z);
    // `sweep` is the negated extent, as ODAnnular stores it.
    long createAnnular(double cx, double cy, double innerRadius, double outerRadius, double startAngle,
                       double sweep, int z);
    long createSpokeAnnular(double cx, double cy, double innerRadius, double outerRadius, double startAngle,
                            double sweep, int mode, int count, int z);
    long createARC(double cx, double cy, double radius, double startAngle, double span, int z);
    // Matrix forms keep the z their constructor gave them.
    long createMatrixCircle(const QVector<double>& pairs, double firstRadius, double secondRadius, int count);
    // Takes the pen colour only; a wide text is read as wide, a narrow one
    // as UTF-8.
    long createText(double x, double y, const KivVar& text, const QFont& font, int z);

    QColor penColor() const { return m_penColor; }
    QColor fillColor() const { return m_fillColor; }
    int penWidth() const { return m_penWidth; }

private:
    // Styles, stacks at z, hands to the layer and draws a shape whose
    // geometry is set.
    long place(ODShape* shape, int z);
    long place(ODShape* shape);

    AbstractCtrlscene* m_scene;
    // The layer that owns what this creator makes (not necessarily the
    // scene's first layer).
    ShaperLayer* m_layer;
    QColor m_penColor{0, 255, 0, 255};
    QColor m_fillColor{0, 255, 0, 0};
    int m_penWidth = 1;
};
