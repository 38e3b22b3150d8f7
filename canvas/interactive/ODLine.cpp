/*
 * Handles a two-ended line that lives in scene coordinates and, on a line chart, also in chart
 * values. The end points, the parameter vector and m_valueLine must agree: each edit moves the
 * ends, recomputes the value line and then refills the vector, and updateItem draws from the
 * vector. mapValueToScene runs when values are set or the plot changes, and places the ends again.
 * Orientation and pinned edges are applied to the ends before they are stored.
 */
#include "ODLine.h"

#include "AbstractCtrlscene.h"
#include "GraphicsHandleItem.h"
#include "GraphicsLineItem.h"
#include "LineChartScene.h"
#include "LineChartView.h"
#include "ODShapeLayer.h"

#include <QCursor>

#include <cmath>

namespace {
LineChartView* chartViewOf(AbstractCtrlscene* scene)
{
    if (!scene->isLineChart())
        return nullptr;
    auto* chart = dynamic_cast<LineChartScene*>(scene);
    return chart ? chart->getLineChartView() : nullptr;
}

// y at x on the line through p1 and p2, or the fallback for a vertical line.
double yOnLineAt(const QPointF& p1, const QPointF& p2, double x, double fallback)
{
    // Guards the division below against a run of nearly zero.
    if (std::abs(p1.x() - p2.x()) < 1e-6)
        return fallback;
    return (p2.y() - p1.y()) / (p2.x() - p1.x()) * (x - p1.x()) + p1.y();
}
}

ODLine::ODLine(AbstractCtrlscene* scene)
    : ODShape(scene, 2)
{
    init(false);
}

ODLine::ODLine(AbstractCtrlscene* scene, const QPointF& pressPoint)
    : ODShape(scene, 2)
{
    m_p1 = pressPoint;
    m_p2 = pressPoint;
    init(true);
}

void ODLine::init(bool fromPress)
{
    m_item = new GraphicsLineItem();
    tagItem(m_item);
    m_scene->addItem(m_item);
    m_toolTipItem = m_item;
    if (!fromPress)
        m_item->setNormalPen(QPen(m_scene->getPen()));

    // Four zeros, so a line built without a press has a valid vector but counts as empty until its
    // ends differ.
    m_params.resize(4);
    m_justCreated = false;
    if (fromPress) {
        refillParams();
        updateHandles();
        m_justCreated = true;
    }
    setToBottom();
    setZValue(m_z);
    m_valueLine = QLineF(m_p1, m_p2);
}

ODLine::~ODLine()
{
    deleteItem(m_handleItem);
    m_item->remove();
    m_scene->removeItem(m_item);
    delete m_item;
}

GraphicsHandleItem* ODLine::createHandleItem() const
{
    GraphicsHandleItem* item = prepareHandleItem(new GraphicsHandleItem());
    item->setBrush(QBrush(Qt::red, Qt::SolidPattern));
    return item;
}

void ODLine::updateHandles()
{
    m_handleRects.clear();
    m_handleRects.insert(0, handleRect(m_p1));
    m_handleRects.insert(1, handleRect(m_p2));
}

// Takes the drawn line, whose ends are rounded to whole units, so the handles sit exactly on what
// is shown. A hidden line uses its own end points instead.
void ODLine::updateHandlesFromItem()
{
    if (!m_visible) {
        updateHandles();
        return;
    }
    const QLineF line = m_item->line();
    m_handleRects.clear();
    m_handleRects.insert(0, handleRect(line.p1()));
    m_handleRects.insert(1, handleRect(line.p2()));
}

void ODLine::updateItem()
{
    applyParams();
    m_pen.setColor(m_penColor);
    m_pen.setWidth(int(m_penWidth));
    m_item->setPen(m_pen);
    // The drawn line snaps to whole scene units; the geometry keeps fractions.
    m_item->setLine(QLineF(m_p1.toPoint(), m_p2.toPoint()));
    m_item->setNormalPen(m_pen);
    refreshAutoTip();
}

void ODLine::clearItem()
{
    m_item->setLine(QLineF());
    m_item->clearHover();
}

void ODLine::select(bool fromItem)
{
    selectHandles(fromItem);
    refreshAutoTip();
}

int ODLine::hitTest(const QPointF& point, bool onHandles)
{
    const int hit = hitItemOrHandle(m_item, point, onHandles);
    // A line made at a press answers the next handle once, so the drag
    // that draws it moves its second end.
    if (onHandles && hit > 0 && m_justCreated) {
        // Both handles lie on the press point at first, so a hit of 1 is answered as 2. Clearing
        // the flag lets later hits report the handle really found.
        m_justCreated = false;
        return hit + 1;
    }
    return hit;
}

bool ODLine::intersects(const QRectF& rect, bool) { return itemIntersects(m_item, rect); }

void ODLine::moveHandle(int handle, const QPointF& point)
{
    if (handle == 1) {
        m_p1 = point;
        // Orientation 1 keeps the line horizontal and 2 vertical; the end that was not dragged
        // follows the one that was.
        if (m_orientation == 1)
            m_p2.setY(m_p1.y());
        else if (m_orientation == 2)
            m_p2.setX(m_p1.x());
    } else if (handle == 2) {
        m_p2 = point;
        if (m_orientation == 1)
            m_p1.setY(m_p2.y());
        else if (m_orientation == 2)
            m_p1.setX(m_p2.x());
    }
    // Comes after the orientation step, so a pinned x wins over both the mouse and the other end.
    // Only x is held; y stays free.
    if (m_pinned[1])
        m_p1.setX(m_pinValues[1]);
    if (m_pinned[3])
        m_p2.setX(m_pinValues[3]);
    updateValueLine();
    updateParams(handle);
}

void ODLine::moveBy(const QPointF& delta)
{
    // With both ends held at the plot's edges the line can only go up or down, and by whole units:
    // a delta of 2.7 moves it 2, and -2.7 moves it -2.
    if (m_pinned[1] && m_pinned[3]) {
        const QPointF vertical(0, double(qint64(delta.y())));
        m_p1 += vertical;
        m_p2 += vertical;
    } else {
        m_p1 += delta;
        m_p2 += delta;
    }
    if (m_orientation == 1)
        m_p1.setY(m_p2.y());
    else if (m_orientation == 2)
        m_p1.setX(m_p2.x());
    updateValueLine();
    updateParams(1);
    updateParams(2);
}

void ODLine::refillParams()
{
    m_params = {m_p1.x(), m_p1.y(), m_p2.x(), m_p2.y()};
}

void ODLine::updateParams(int part)
{
    // Either end's number refills all four values, because orientation may have shifted the other
    // end as well.
    if (m_params.size() != 4 || part == 1 || part == 2)
        refillParams();
}

void ODLine::applyParams()
{
    if (m_params.size() != 4)
        return;
    m_p1 = QPointF(m_params[0], m_params[1]);
    m_p2 = QPointF(m_params[2], m_params[3]);
}

void ODLine::setZValue(int z)
{
    m_z = z;
    if (m_handleItem)
        m_handleItem->setZValue(z);
    m_item->setZValue(z);
}



bool ODLine::isEmpty()
{
    return m_params.size() != 4 || (m_params[0] == m_params[2] && m_params[1] == m_params[3]);
}

void ODLine::setToolTipDirect(int mode) { m_item->setPosMode(mode); }

// On a chart the numbers are chart values and the line is redrawn at once. On an image scene they
// are scene coordinates and only the ends and the vector change, so updateItem must follow.
void ODLine::setLine(double x1, double y1, double x2, double y2)
{
    m_valueLine = QLineF(x1, y1, x2, y2);
    mapValueToScene(1);
}

bool ODLine::getLine(double* x1, double* y1, double* x2, double* y2)
{
    if (m_params.size() != 4)
        return false;
    // A chart scene answers in chart values, other scenes in scene coordinates. The four pointers
    // must not be null, as they are written unchecked.
    if (m_scene->isLineChart()) {
        *x1 = m_valueLine.x1();
        *y1 = m_valueLine.y1();
        *x2 = m_valueLine.x2();
        *y2 = m_valueLine.y2();
    } else {
        *x1 = m_params[0];
        *y1 = m_params[1];
        *x2 = m_params[2];
        *y2 = m_params[3];
    }
    return true;
}

void ODLine::setFixEdge(int edge, bool pinned)
{
    // Edge 1 holds the x of the first end and edge 3 that of the second; numbers outside 0 to 3
    // are ignored.
    if (edge >= 0 && edge <= 3)
        m_pinned[edge] = pinned;
}

void ODLine::setFixValue(int edge, double value)
{
    if (edge >= 1 && edge <= 3)
        m_pinValues[edge] = value;
}

void ODLine::setAutoTip(bool on)
{
    m_autoTip = on;
    refreshAutoTip();
}

void ODLine::refreshAutoTip()
{
    // A horizontal line shows its y value and a vertical one its x value, cut to a whole number:
    // 12.8 reads 12. With another orientation the text stays as it was.
    if (m_autoTip) {
        if (m_orientation == 1)
            m_item->setText(QString::number(qint64(m_valueLine.y1())));
        else if (m_orientation == 2)
            m_item->setText(QString::number(qint64(m_valueLine.x1())));
    }
    m_item->updateToolTipPos();
}

void ODLine::updateValueLine()
{
    m_valueLine = QLineF(m_p1, m_p2);
    if (LineChartView* view = chartViewOf(m_scene)) {
        QPointF v1;
        QPointF v2;
        // Despite its name, mapFromValue is given a scene point here and fills in the chart value;
        // mapToValue goes the other way in mapValueToScene.
        view->mapFromValue(m_p1, v1);
        view->mapFromValue(m_p2, v2);
        m_valueLine = QLineF(v1, v2);
    }
}

// The new y is worked out before x moves, or the slope would be lost. For (2, 2) to (8, 8) in a
// plot from 0 to 10, the first end goes to (0, 0) and the second, still on the same line, to (10,
// 10). A vertical line keeps its x and is stretched from the plot's top to its bottom.
void ODLine::pinToPlot(const QRectF& plot, bool first, bool second)
{
    if (first) {
        m_pinValues[1] = plot.left();
        m_p1.setY(yOnLineAt(m_p1, m_p2, plot.left(), plot.top()));
        if (std::abs(m_p1.x() - m_p2.x()) >= 1e-6)
            m_p1.setX(m_pinValues[1]);
    }
    if (second) {
        m_pinValues[3] = plot.right();
        m_p2.setY(yOnLineAt(m_p1, m_p2, plot.right(), plot.bottom()));
        if (std::abs(m_p1.x() - m_p2.x()) >= 1e-6)
            m_p2.setX(m_pinValues[3]);
    }
}

void ODLine::mapValueToScene(int reason)
{
    LineChartView* view = chartViewOf(m_scene);
    if (!view) {
        // On an image scene the value line is the scene line itself.
        if (reason == 1 && !m_scene->isLineChart()) {
            m_p1 = m_valueLine.p1();
            m_p2 = m_valueLine.p2();
            refillParams();
        }
        return;
    }
    // Reason 1 starts from the stored values and finds the scene ends. Reasons 0 and 2 keep the
    // scene ends, fit them to the plot again and read new values from them. Other reasons change
    // nothing.
    if (reason == 1) {
        view->mapToValue(m_valueLine.p1(), m_p1);
        view->mapToValue(m_valueLine.p2(), m_p2);
        if (m_pinned[1] && m_pinned[3]) {
            pinToPlot(view->plotSceneRect(), true, true);
            updateValueLine();
        }
    } else if (reason == 0 || reason == 2) {
        const QRectF plot = view->plotSceneRect();
        if (plot.width() > 0 || plot.height() > 0) {
            if (m_orientation == 1)
                m_p1.setY(m_p2.y());
            else if (m_orientation == 2)
                m_p1.setX(m_p2.x());
            pinToPlot(plot, m_pinned[1], m_pinned[3]);
            updateValueLine();
        }
    } else {
        return;
    }
    // Must come before updateItem, which begins by loading the ends from the vector and would
    // otherwise bring the old ones back.
    refillParams();
    updateItem();
    unselect();
}
