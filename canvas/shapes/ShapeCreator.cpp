/*
 * Builds scene items from plain numbers, adds them to the layer and returns their ids. Most create
 * methods allocate an item, set its geometry and pass it to place(), which applies the style, adds
 * the item and refreshes it; regions and texts do these steps themselves. The style is a copy
 * taken by reloadStyle(), so that must run after the scene's pen, line width or brush changes and
 * before the next shape is created.
 */
#include "ShapeCreator.h"

#include "AbstractCtrlscene.h"
#include "ODARC.h"
#include "ODAnnular.h"
#include "ODAnyLine.h"
#include "ODAnyPolygon.h"
#include "ODArrowLine.h"
#include "ODCircle.h"
#include "ODEllipse.h"
#include "ODImage.h"
#include "ODItemRegion.h"
#include "ODLine.h"
#include "ODMatrixCircle.h"
#include "ODMatrixRect2.h"
#include "ODPoint.h"
#include "ODPolygon.h"
#include "ODPolyline.h"
#include "ODRect1.h"
#include "ODText.h"
#include "ODRect2.h"
#include "ShaperLayer.h"
#include "TextVarConversion.h"

ShapeCreator::ShapeCreator(AbstractCtrlscene* scene, ShaperLayer* layer) : m_scene(scene), m_layer(layer) {}

// Copies the scene's style into the members. Shapes already placed keep the style they were given.
void ShapeCreator::reloadStyle()
{
    m_penColor = m_scene->getPen();
    // The width is held as an integer, so a fraction is dropped: 2.7 would be kept as 2.
    m_penWidth = static_cast<int>(m_scene->getLineWidth());
    m_fillColor = m_scene->getBrush();
}

// Sets the stacking value before the shared steps, so the item enters the layer with its z already
// in place.
long ShapeCreator::place(ODShape* shape, int z)
{
    shape->setZValue(z);
    return place(shape);
}

// Leaves the z value alone, so the rake and matrix items that come here directly keep the one they
// were constructed with. Style goes on before the layer receives the item, and updateItem() runs
// last, when geometry, style and layer are all set.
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
    // The counts go in before the rake is switched on, so the item is never in rake mode without
    // them.
    rect->setRakeCounts(direction, count);
    rect->setRake(true);
    return place(rect);
}

long ShapeCreator::createAnyLine(const QVector<double>& pairs, int z)
{
    auto* line = new ODAnyLine(m_scene);
    line->setParams(pairs);
    return place(line, z);
}

long ShapeCreator::createAnyPolygon(const QVector<QPointF>& points, const QVector<int>& types, int z)
{
    auto* polygon = new ODAnyPolygon(m_scene);
    polygon->setPoints(points, types);
    return place(polygon, z);
}

long ShapeCreator::createRect2(double cx, double cy, double width, double height, double angle, int z)
{
    auto* rect = new ODRect2(m_scene);
    rect->setRect(cx, cy, width, height);
    rect->setAngle(angle);
    // Runs after both the rectangle and the angle are set, so the centre is taken from the final
    // geometry.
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
    // The centre is synchronised while the item is still a plain rectangle; rake mode follows once
    // geometry and counts are complete.
    rect->syncRotationCentre();
    rect->setRake(true);
    return place(rect);
}

long ShapeCreator::createImage(const KivImage* image, const KivPoint& topLeft, int z)
{
    // Checked before anything is allocated, so a null image adds nothing to the layer and the
    // caller gets -1 instead of an id.
    if (!image)
        return -1;
    auto* shape = new ODImage(m_scene);
    // The opposite corner comes from the image size, one scene unit per pixel: a 640 by 480 image
    // at (10, 20) spans to (650, 500).
    shape->setRect(topLeft.x, topLeft.y, topLeft.x + image->Width(), topLeft.y + image->Height());
    shape->setImage(image);
    return place(shape, z);
}

long ShapeCreator::createMatrixRect2(const QVector<double>& centres, double width, double height, double angle,
                                     int count)
{
    // One item stands for the whole set of rectangles, so the caller gets a single id and the one
    // size and angle apply to all centres.
    auto* matrix = new ODMatrixRect2(m_scene);
    matrix->setParams(centres, width, height, count);
    matrix->setAngle(angle);
    return place(matrix);
}

long ShapeCreator::createRegion(const KivRegion& region, int z)
{
    // A line chart scene takes no regions; -1 is returned before an item is created.
    if (m_scene->isLineChart())
        return -1;
    auto* item = new ODItemRegion(m_scene);
    item->setRegion(region);
    item->setZValue(z);
    // Regions enter the layer by their own call and bypass place(), so the cached pen, width and
    // fill are not applied. Colour and outline are refreshed only once the item is in the layer.
    m_layer->addRegionItem(item);
    item->setColor();
    item->updateRegion();
    return item->id();
}

long ShapeCreator::createAnnular(double cx, double cy, double innerRadius, double outerRadius, double startAngle,
                                 double sweep, int z)
{
    auto* annulus = new ODAnnular(m_scene);
    annulus->setParams(cx, cy, innerRadius, outerRadius, startAngle, sweep);
    const long id = place(annulus, z);
    // Only an annulus drawn with the mouse is sized from its first hit.
    annulus->setFirstHitPending(false);
    return id;
}

long ShapeCreator::createSpokeAnnular(double cx, double cy, double innerRadius, double outerRadius,
                                      double startAngle, double sweep, int mode, int count, int z)
{
    auto* annulus = new ODAnnular(m_scene);
    annulus->setParams(cx, cy, innerRadius, outerRadius, startAngle, sweep);
    // Mode and count precede the switch to spokes, and both precede place(), so its updateItem()
    // call already sees a spoked annulus.
    annulus->setSpokeCounts(mode, count);
    annulus->setSpoke(true);
    const long id = place(annulus, z);
    // Cleared for the same reason as in createAnnular: the size is already given by the
    // parameters.
    annulus->setFirstHitPending(false);
    return id;
}

long ShapeCreator::createARC(double cx, double cy, double radius, double startAngle, double span, int z)
{
    auto* arc = new ODARC(m_scene);
    arc->setParams(cx, cy, radius, startAngle, span);
    return place(arc, z);
}

long ShapeCreator::createMatrixCircle(const QVector<double>& pairs, double firstRadius, double secondRadius,
                                      int count)
{
    // As with the rectangle matrix, all circles share one item and one id.
    auto* matrix = new ODMatrixCircle(m_scene);
    matrix->setParams(pairs, firstRadius, secondRadius, count);
    return place(matrix);
}

// Does the work of place() by hand because a text takes only the cached pen colour, not the pen
// width or fill. Text and font are both set before updateItem(), so the refresh works on the final
// content.
long ShapeCreator::createText(double x, double y, const KivVar& text, const QFont& font, int z)
{
    auto* shape = new ODText(m_scene);
    shape->setPenColor(m_penColor);
    shape->setPos(QPointF(x, y));
    shape->setText(qStringOfVar(text));
    shape->setFont(font);
    shape->setZValue(z);
    m_layer->addShape(shape);
    shape->updateItem();
    return shape->id();
}
