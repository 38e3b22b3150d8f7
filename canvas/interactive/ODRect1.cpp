/*
 * Keeps a rectangle in scene coordinates together with its chart values, and draws it with an
 * optional row of arrows. m_params mirrors m_rect, and updateItem loads it back first, so a change
 * to m_rect has to reach m_params before the next redraw. Handle drags and moves change the scene
 * rectangle, hold pinned edges in place and derive the values from it; setRect goes the other way,
 * from values to scene. Without a chart view the two rectangles are plain copies of each other.
 */
#include "ODRect1.h"

#include "AbstractCtrlscene.h"
#include "GeometryHelpers.h"
#include "GraphicsRectItem.h"
#include "LineChartScene.h"
#include "LineChartView.h"
#include "ODShapeLayer.h"
#include "Rect1HandleItem.h"

#include <QGraphicsPathItem>

#include <cmath>

namespace {

LineChartView* chartViewOf(AbstractCtrlscene* scene)
{
    if (!scene->isLineChart())
        return nullptr;
    auto* chart = dynamic_cast<LineChartScene*>(scene);
    return chart ? chart->getLineChartView() : nullptr;
}

// The corners are kept as mapped, without sorting, so the height comes out negative on a chart
// whose values grow upwards.
QRectF valueRectOf(LineChartView* view, const QPointF& a, const QPointF& b)
{
    QPointF va, vb;
    view->mapFromValue(a, va);
    view->mapFromValue(b, vb);
    return QRectF(va, vb);
}

} // namespace

ODRect1::ODRect1(AbstractCtrlscene* scene) : ODShape(scene, 3)
{
    init(false, QPointF());
}

ODRect1::ODRect1(AbstractCtrlscene* scene, const QPointF& pressPoint) : ODShape(scene, 3)
{
    init(true, pressPoint);
}

// A press starts a zero-size rectangle at the pressed point; otherwise m_rect keeps its initial
// value and no handles are laid out.
void ODRect1::init(bool fromPress, const QPointF& pressPoint)
{

    m_item = new GraphicsRectItem();
    m_toolTipItem = m_item;
    tagItem(m_item);
    m_scene->addItem(m_item);
    m_params.reserve(4);
    if (fromPress) {
        m_item->setPen(QPen(m_scene->getPen()));
        m_rect = QRectF(pressPoint.x(), pressPoint.y(), 0, 0);
        updateHandles();
    }
    setToBottom();
    setZValue(m_z);
    m_valueRect = m_rect;
}

ODRect1::~ODRect1()
{
    deleteItem(m_handleItem);
    m_item->remove();
    m_scene->removeItem(m_item);
    delete m_item;
    deleteItem(m_rakeItem);
}

GraphicsHandleItem* ODRect1::createHandleItem() const { return prepareHandleItem(new Rect1HandleItem()); }

// Keys run clockwise from the top left: even keys are corners and odd keys edge middles, so 4 is
// the bottom right and 7 the left middle.
void ODRect1::updateHandles()
{
    const QRectF& r = m_rect;
    const QPointF c = r.center();
    const QPointF points[8] = {r.topLeft(),     {c.x(), r.top()},    r.topRight(),   {r.right(), c.y()},
                               r.bottomRight(), {c.x(), r.bottom()}, r.bottomLeft(), {r.left(), c.y()}};
    m_handleRects.clear();
    for (int key = 0; key < 8; ++key)
        m_handleRects.insert(key, handleRect(points[key]));
}

void ODRect1::updateItem()
{
    // Loading has to come before normalizing, since it overwrites m_rect; the normalized corners
    // are not written back to m_params here.
    applyParams();
    normalizeRect(m_rect);
    if (!m_scene->isLineChart())
        m_valueRect = m_rect;
    m_item->setRect(m_rect);
    m_pen.setColor(m_penColor);
    m_pen.setWidth(static_cast<int>(m_penWidth));
    m_item->setPen(m_pen);
    m_item->setBrush(QBrush(m_brushColor, Qt::SolidPattern));
    setSidePath(m_rakeItem, rakePath());
    if (m_rakeItem)
        m_rakeItem->setPen(m_pen);
    m_item->setNormalPen(m_pen);
}

void ODRect1::clearItem()
{
    m_item->setRect(QRectF());
    setSidePath(m_rakeItem, QPainterPath());
    m_item->clearHover();
}

void ODRect1::select(bool)
{
    if (m_scene->isShapeHoverMode())
        handleItem()->setCursorEnabled(m_layer && m_layer->moveable() && m_movable);
    const double z = m_item->zValue();
    updateHandles();
    QPen handlePen(m_penColor);
    // Width 0 is a cosmetic pen in Qt, one pixel wide at every zoom.
    handlePen.setWidth(0);
    handleItem()->setPen(handlePen);
    // One level above the rectangle, so that its fill cannot cover the handles.
    handleItem()->setZValue(z + 1.0);
    handleItem()->setHandleRects(m_handleRects);
}

void ODRect1::unselect()
{
    if (m_handleItem)
        m_handleItem->setHandleRects({});
}

int ODRect1::hitTest(const QPointF& point, bool onHandles)
{
    if (onHandles)
        return m_handleItem ? m_handleItem->handleAt(point) : 0;
    if (m_scene->isShapeHoverMode())
        return m_item->contains(point) ? 1 : 0;
    return m_item->boundingRect().contains(point) ? 1 : 0;
}

bool ODRect1::intersects(const QRectF& rect, bool)
{
    return itemIntersects(m_item, rect);
}

void ODRect1::moveHandle(int handle, const QPointF& p)
{
    moveRectHandle(m_rect, handle, p);
    // Pins are applied after the handle has moved, so a pinned edge returns to its value even when
    // it was the one dragged.
    applyEdgePins();
    updateParams(handle);
}

// Pins are indexed 0 top, 1 left, 2 bottom, 3 right. Each setter moves one edge and leaves the
// opposite one alone, so the rectangle changes size instead of shifting.
void ODRect1::applyEdgePins()
{
    if (m_pinned[0])
        m_rect.setTop(m_pinValues[0]);
    if (m_pinned[1])
        m_rect.setLeft(m_pinValues[1]);
    if (m_pinned[2])
        m_rect.setBottom(m_pinValues[2]);
    if (m_pinned[3])
        m_rect.setRight(m_pinValues[3]);
    if (LineChartView* view = chartViewOf(m_scene))
        m_valueRect = valueRectOf(view, m_rect.topLeft(), m_rect.bottomRight());
    else
        m_valueRect = m_rect;
}

void ODRect1::moveBy(const QPointF& delta)
{
    // Pinned edges stay while the others move: with the top pinned at 20, the bottom at 60 and a
    // shift of 10 down, the result spans 20 to 70.
    QPointF a = m_rect.topLeft() + delta;
    QPointF b = m_rect.bottomRight() + delta;
    if (m_pinned[0])
        a.setY(m_pinValues[0]);
    if (m_pinned[1])
        a.setX(m_pinValues[1]);
    if (m_pinned[2])
        b.setY(m_pinValues[2]);
    if (m_pinned[3])
        b.setX(m_pinValues[3]);
    m_rect.setTopLeft(a);
    m_rect.setBottomRight(b);
    m_valueRect = m_rect;
    if (LineChartView* view = chartViewOf(m_scene))
        m_valueRect = valueRectOf(view, a, b);
    for (int handle : {1, 3, 5, 7})
        updateParams(handle);
    m_item->updateToolTipPos();
}

void ODRect1::refillParams()
{
    m_params = {m_rect.left(), m_rect.top(), m_rect.right(), m_rect.bottom()};
}

void ODRect1::updateParams(int handle)
{
    updateRectParams(m_params, m_rect, handle);
}

void ODRect1::applyParams()
{
    if (m_params.size() != 4)
        return;
    m_rect.setCoords(m_params[0], m_params[1], m_params[2], m_params[3]);
}

void ODRect1::setZValue(int z)
{
    m_z = z;
    if (m_handleItem)
        m_handleItem->setZValue(z);
    if (m_rakeItem)
        m_rakeItem->setZValue(z);
    m_item->setZValue(z);
}

void ODRect1::normalize()
{
    normalizeRect(m_rect);
    updateParams(1);
    updateParams(5);
}

bool ODRect1::isEmpty()
{
    // Both sides must be zero: corners 10, 10 and 10, 40 have no width but a height of 30, so that
    // rectangle is not empty.
    return m_params.size() != 4 || (m_params[0] == m_params[2] && m_params[1] == m_params[3]);
}

// Mode 1 recomputes the scene rectangle from the values. Modes 0 and 2 keep the scene rectangle,
// snap a pinned top or bottom to the plot area and recompute the values; without a chart view they
// do nothing.
void ODRect1::mapValueToScene(int mode)
{
    LineChartView* view = chartViewOf(m_scene);
    if (mode == 1) {
        if (!view) {
            m_rect = m_valueRect;
            refillParams();
            return;
        }
        QPointF a, b;
        view->mapToValue(m_valueRect.topLeft(), a);
        view->mapToValue(m_valueRect.bottomRight(), b);
        m_rect = QRectF(a, b);
        refillParams();
        updateItem();
        unselect();
        return;
    }
    if ((mode == 0 || mode == 2) && view) {
        const QRectF plot = view->plotSceneRect();
        if (m_pinned[0]) {
            m_pinValues[0] = plot.top();
            m_rect.setTop(m_pinValues[0]);
        }
        if (m_pinned[2]) {
            m_pinValues[2] = plot.bottom();
            m_rect.setBottom(m_pinValues[2]);
        }
        m_valueRect = valueRectOf(view, m_rect.topLeft(), m_rect.bottomRight());
        refillParams();
        updateItem();
        unselect();
    }
}

void ODRect1::setRect(double x1, double y1, double x2, double y2)
{
    m_valueRect.setCoords(x1, y1, x2, y2);
    mapValueToScene(1);
}

bool ODRect1::getRect(double* left, double* top, double* right, double* bottom)
{
    if (m_params.size() != 4 || !left || !top || !right || !bottom)
        return false;
    if (m_scene->isLineChart()) {
        m_valueRect.getCoords(left, top, right, bottom);
    } else {
        *left = m_params[0];
        *top = m_params[1];
        *right = m_params[2];
        *bottom = m_params[3];
    }
    return true;
}

void ODRect1::setRakeCounts(int direction, int count)
{
    m_rakeDirection = direction;
    m_rakeCount = count;
}

bool ODRect1::getRakeParams(double* left, double* top, double* right, double* bottom, int* direction, int* count)
{
    // Unlike getRect, this gives scene coordinates on a chart too.
    if (m_params.size() != 4 || !left || !top || !right || !bottom || !direction || !count)
        return false;
    *left = m_params[0];
    *top = m_params[1];
    *right = m_params[2];
    *bottom = m_params[3];
    *direction = m_rakeDirection;
    *count = m_rakeCount;
    return true;
}

void ODRect1::setRake(bool rake)
{
    // Changes only the kind number; arrows are drawn according to the rake count, whatever the
    // kind.
    m_kind = rake ? 26 : 3;
}

void ODRect1::setFixEdge(int edge, bool pinned)
{
    if (edge >= 0 && edge < 4)
        m_pinned[edge] = pinned;
}

void ODRect1::setFixValue(int edge, double value)
{
    if (edge >= 0 && edge < 4)
        m_pinValues[edge] = value;
}

QPainterPath ODRect1::rakePath() const
{
    QRectF r = m_rect.normalized();
    normalizeRect(r);
    return rakePath(r, m_rakeDirection, m_rakeCount);
}

QPainterPath ODRect1::rakePath(const QRectF& r, int direction, int n)
{
    QPainterPath path;
    // Fewer than two arrows draw nothing, which also keeps n - 1 from being zero below.
    if (n < 2 || direction < 0 || direction > 3)
        return path;
    // The n arrows leave n - 1 gaps, so the first and last lie on the edges: width 100 and n = 5
    // give steps of 25, at 0, 25, 50, 75 and 100 from the left.
    const float sx = static_cast<float>(r.width()) / static_cast<float>(n - 1);
    const float sy = static_cast<float>(r.height()) / static_cast<float>(n - 1);
    const auto whole = [](double v) { return static_cast<int>(v); };
    for (int i = 0; i < n; ++i) {
        const double x = r.left() + static_cast<double>(sx * static_cast<float>(i));
        const double y = r.top() + static_cast<double>(sy * static_cast<float>(i));
        QLine line;
        // The second point of each line carries the head: direction 0 points down, 1 up, 2 right
        // and 3 left.
        switch (direction) {
        case 0: line = QLine(whole(x), whole(r.top()), whole(x), whole(r.bottom())); break;
        case 1: line = QLine(whole(x), whole(r.bottom()), whole(x), whole(r.top())); break;
        case 2: line = QLine(whole(r.left()), whole(y), whole(r.right()), whole(y)); break;
        default: line = QLine(whole(r.right()), whole(y), whole(r.left()), whole(y)); break;
        }
        path.addPath(arrowLinePath(line));
    }
    return path;
}

QPainterPath ODRect1::arrowLinePath(const QLine& line)
{
    const QPointF p1 = line.p1();
    const QPointF p2 = line.p2();
    QPainterPath path;
    const float len = pointDistance(p1, p2);
    // A line without length has no direction: the shaft alone.
    if (len > 0.0f) {
        // The head is a fifteenth of the line's length, cut to a whole number: 150 gives 10, and
        // anything under 15 gives 0, which folds the head into the tip.
        const int h = static_cast<int>(len / 15.0f);
        // The arc cosine cannot tell up from down, as both give pi/2. A line straight down is
        // flipped to -pi/2, so with h = 10 its barbs end about 9.7 above the tip, each 0.25
        // radians off the shaft.
        float angle = std::acos(static_cast<float>(line.dx()) / len);
        if (line.y1() <= line.y2() && line.x1() >= line.x2())
            angle = -angle;
        const QPointF a1(p2.x() - h * std::cos(angle + 0.25f), p2.y() + h * std::sin(angle + 0.25f));
        const QPointF a2(p2.x() - h * std::cos(angle - 0.25f), p2.y() + h * std::sin(angle - 0.25f));
        path.moveTo(a1);
        path.lineTo(p2);
        path.lineTo(a2);
    }
    path.moveTo(p1);
    path.lineTo(p2);
    return path;
}
