/*
 * Keeps a list of vertices and a flat parameter vector in step, so that vertex i sits at values 2i
 * and 2i + 1. Edits to the vertices write through to the vector, and applyParams carries changes
 * the other way. Handles are rebuilt from the vertices on selection. A subclass must hand over its
 * item and tool tip through adoptItem before moveBy or the tool tip calls, since those use the tip
 * directly.
 */
#include "ODVertexShape.h"

#include "AbstractCtrlscene.h"
#include "GeometryHelpers.h"
#include "GraphicsHandleItem.h"
#include "GraphicsToolTipItem.h"
#include "ODShapeLayer.h"

ODVertexShape::ODVertexShape(AbstractCtrlscene* scene, int kind) : ODShape(scene, kind)
{
}

void ODVertexShape::adoptItem(QGraphicsItem* item, GraphicsToolTipItem* tip, ShapeItemTag* tag)
{
    m_drawn = item;
    m_tip = tip;
    tagItem(tag);
    m_scene->addItem(item);
    setToBottom();
    setZValue(m_z);
}

ODVertexShape::~ODVertexShape()
{
    deleteItem(m_handleItem);
    // Without an adopted item there is no tip to remove either, as adoptItem sets both.
    if (m_drawn) {
        m_tip->remove();
        m_scene->removeItem(m_drawn);
        delete m_drawn;
    }
}

void ODVertexShape::updateHandles()
{
    m_handleRects.clear();
    // Rectangles are keyed from 0, while moveHandle numbers the same vertices from 1.
    for (int i = 0; i < m_points.size(); ++i)
        m_handleRects.insert(i, handleRect(m_points[i]));
}

void ODVertexShape::select(bool)
{
    if (!m_layer || !m_layer->moveable() || !m_movable)
        handleItem()->setCursor(Qt::ArrowCursor);
    updateHandles();
    showHandles();
}

void ODVertexShape::unselect()
{
    // The handle item is kept and only emptied, ready for the next select.
    if (m_handleItem)
        m_handleItem->setHandleRects({});
}

int ODVertexShape::hitTest(const QPointF& point, bool onHandles)
{
    if (onHandles)
        return m_handleItem ? m_handleItem->handleAt(point) : 0;
    return itemHit(point) ? 1 : 0;
}

void ODVertexShape::moveHandle(int handle, const QPointF& point)
{
    // Handle 3 moves vertex 2, and updateParams(3) then writes values 4 and 5.
    if (handle >= 1 && handle - 1 < m_points.size())
        m_points[handle - 1] = point;
    updateParams(handle);
}

void ODVertexShape::moveBy(const QPointF& delta)
{
    for (QPointF& p : m_points)
        p += delta;
    updateParams(0);
    m_tip->onOwnerMoved(delta);
}

void ODVertexShape::updateParams(int part)
{
    // The vector keeps two values per vertex; write only what exists.
    const auto write = [this](int i) {
        if (2 * i + 1 < m_params.size()) {
            m_params[2 * i] = m_points[i].x();
            m_params[2 * i + 1] = m_points[i].y();
        }
    };
    if (part == 0) {
        for (int i = 0; i < m_points.size(); ++i)
            write(i);
    } else if (part >= 1 && part <= m_points.size()) {
        write(part - 1);
    }
}

void ODVertexShape::applyParams()
{
    // Three vertices need exactly six values; with any other count the vertices stay as they are.
    if (m_params.size() != 2 * m_points.size())
        return;
    for (int i = 0; i < m_points.size(); ++i)
        m_points[i] = QPointF(m_params[2 * i], m_params[2 * i + 1]);
}

void ODVertexShape::setZValue(int z)
{
    m_z = z;
    if (m_handleItem)
        m_handleItem->setZValue(z);
    if (m_drawn)
        m_drawn->setZValue(z);
}

void ODVertexShape::setToolTip(QString text)
{
    m_tip->setVisible(true);
    m_tip->setText(std::move(text));
}

bool ODVertexShape::toolTip(QString* text)
{
    return m_tip->text(text);
}

void ODVertexShape::showToolTip(bool show)
{
    m_tip->setVisible(show);
}

void ODVertexShape::isShowToolTip(bool* show)
{
    m_tip->isVisible(show);
}

void ODVertexShape::setPoints(const QVector<QPointF>& points)
{
    m_points = points;
    m_params.clear();
    m_params.reserve(2 * points.size());
    for (const QPointF& p : points)
        m_params << p.x() << p.y();
}

void ODVertexShape::setParams(const QVector<double>& pairs)
{
    setPoints(pointsFromPairs(pairs));
}

bool ODVertexShape::getPoints(KivPointArray& out) const
{
    out.Clear();
    // Reads the vector, not m_points, and drops an unpaired last value: five values give two
    // points.
    for (int i = 0; i + 1 < m_params.size(); i += 2)
        out.Append(KivPoint(m_params[i], m_params[i + 1]));
    return true;
}

void ODVertexShape::addPoint(const QPointF& point)
{
    m_params << point.x() << point.y();
    m_points.append(point);
}

void ODVertexShape::removePoint(int index)
{
    if (index < 0 || index >= m_points.size())
        return;
    m_points.remove(index);
    // Rebuilds the vector from the shortened list; passing m_points itself works because setPoints
    // empties only the vector, not the list it reads.
    setPoints(m_points);
    // Later vertices have moved down one index, so the handles are laid out again.
    select(true);
}

void ODVertexShape::setLastPoint(const QPointF& point)
{
    if (m_points.isEmpty())
        return;
    m_points.last() = point;
    updateParams(0);
}
