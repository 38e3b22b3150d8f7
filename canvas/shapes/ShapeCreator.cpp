#include "ShapeCreator.h"

#include "AbstractCtrlscene.h"
#include "ODArrowLine.h"
#include "ODCircle.h"
#include "ODEllipse.h"
#include "ODImage.h"
#include "ODItemRegion.h"
#include "ODLine.h"
#include "ODMatrixRect2.h"
#include "ODPoint.h"
#include "ODPolygon.h"
#include "ODPolyline.h"
#include "ODRect1.h"
#include "ODRect2.h"
#include "ShaperLayer.h"

ShapeCreator::ShapeCreator(AbstractCtrlscene* scene, ShaperLayer* layer) : m_scene(scene), m_layer(layer) {}

void ShapeCreator::reloadStyle()
{
    m_penColor = m_scene->getPen();
    m_penWidth = static_cast<int>(m_scene->getLineWidth());
    m_fillColor = m_scene->getBrush();
}

long ShapeCreator::place(ODShape* shape, int z)
{
    shape->setZValue(z);
    return place(shape);
}

long ShapeCreator::place(ODShape* shape)
{
    shape->setPenColor(m_penColor);
    shape->setPenWidth(static_cast<float>(m_penWidth));
    shape->setBrushColor(m_fillColor);
    m_layer->addShape(shape);
    shape->updateItem();
    return shape->id();
}

long ShapeCreator::createLine(double x1, double y1, double x2, double y2, int z)
{
    auto* line = new ODLine(m_scene);
    line->setLine(x1, y1, x2, y2);
    return place(line, z);
}

long ShapeCreator::createArrowLine(double x1, double y1, double x2, double y2, int z)
{
    auto* arrow = new ODArrowLine(m_scene);
    arrow->setParams(x1, y1, x2, y2);
    return place(arrow, z);
}

long ShapeCreator::createPoint(double x, double y, double crossSize, int z)
{
    auto* point = new ODPoint(m_scene);
    point->setPos(x, y);
    point->setSize(crossSize);
    return place(point, z);
}

long ShapeCreator::createCircle(double cx, double cy, double radius, int z)
{
    auto* circle = new ODCircle(m_scene);
    circle->setParams(cx, cy, radius);
    return place(circle, z);
}

long ShapeCreator::createEllipse(double cx, double cy, double a, double b, double angle, int z)
{
    auto* ellipse = new ODEllipse(m_scene);
    ellipse->setParams(cx, cy, a, b, angle);
    return place(ellipse, z);
}

long ShapeCreator::createPolygon(const QVector<double>& pairs, int z)
{
    auto* polygon = new ODPolygon(m_scene);
    polygon->setParams(pairs);
    return place(polygon, z);
}

long ShapeCreator::createPolyline(const QVector<double>& pairs, int z)
{
    auto* polyline = new ODPolyline(m_scene);
    polyline->setParams(pairs);
    return place(polyline, z);
}

long ShapeCreator::createRect1(double x1, double y1, double x2, double y2, int z)
{
    auto* rect = new ODRect1(m_scene);
    rect->setRect(x1, y1, x2, y2);
    return place(rect, z);
}

long ShapeCreator::createRakeRect1(double x1, double y1, double x2, double y2, int direction, int count)
{
    auto* rect = new ODRect1(m_scene);
    rect->setRect(x1, y1, x2, y2);
    rect->setRakeCounts(direction, count);
    rect->setRake(true);
    return place(rect);
}

long ShapeCreator::createRect2(double cx, double cy, double width, double height, double angle, int z)
{
    auto* rect = new ODRect2(m_scene);
    rect->setRect(cx, cy, width, height);
    rect->setAngle(angle);
    rect->syncRotationCentre();
    return place(rect, z);
}

long ShapeCreator::createRakeRect2(double cx, double cy, double width, double height, double angle, int direction,
                                   int count)
{
    auto* rect = new ODRect2(m_scene);
    rect->setRect(cx, cy, width, height);
    rect->setAngle(angle);
    rect->setRakeCounts(direction, count);
    rect->syncRotationCentre();
    rect->setRake(true);
    return place(rect);
}

long ShapeCreator::createImage(const KivImage* image, const KivPoint& topLeft, int z)
{
    if (!image)
        return -1;
    auto* shape = new ODImage(m_scene);
    shape->setRect(topLeft.x, topLeft.y, topLeft.x + image->Width(), topLeft.y + image->Height());
    shape->setImage(image);
    return place(shape, z);
}

long ShapeCreator::createMatrixRect2(const QVector<double>& centres, double width, double height, double angle,
                                     int count)
{
    auto* matrix = new ODMatrixRect2(m_scene);
    matrix->setParams(centres, width, height, count);
    matrix->setAngle(angle);
    return place(matrix);
}

long ShapeCreator::createRegion(const KivRegion& region, int z)
{
    if (m_scene->isLineChart())
        return -1;
    auto* item = new ODItemRegion(m_scene);
    item->setRegion(region);
    item->setZValue(z);
    m_layer->addRegionItem(item);
    item->setColor();
    item->updateRegion();
    return item->id();
}
