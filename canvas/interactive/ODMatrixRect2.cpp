/*
 * Turns stored centres, size, angle and count into one painter path per rectangle, all held by a
 * single graphics item. setParams and setAngle only store values, so updateItem must run before a
 * change shows. The shape owns its item from construction to destruction.
 */
#include "ODMatrixRect2.h"

#include "AbstractCtrlscene.h"
#include "GeometryHelpers.h"
#include "GraphicsHandleItem.h"
#include "GraphicsPathsItem.h"
#include "KivPointArray.h"
#include "ODShapeLayer.h"

#include <algorithm>

ODMatrixRect2::ODMatrixRect2(AbstractCtrlscene* scene) : ODShape(scene, 24)
{
    m_item = new GraphicsPathsItem();
    tagItem(m_item);
    m_scene->addItem(m_item);
    setToBottom();
    setZValue(m_z);
}

ODMatrixRect2::~ODMatrixRect2()
{
    deleteItem(m_handleItem);
    // removeItem hands ownership back from the scene, so the item has to leave it before the
    // delete.
    m_scene->removeItem(m_item);
    delete m_item;
}

void ODMatrixRect2::updateItem()
{
    const int n = m_count == -1 ? m_centres.size() : std::clamp(m_count, 0, m_centres.size());
    const double w = m_width / 2;
    const double h = m_height / 2;
    QList<QPainterPath> paths;
    paths.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QPointF c = m_centres[i];
        const QPointF corners[4] = {{c.x() - w, c.y() - h}, {c.x() - w, c.y() + h}, {c.x() + w, c.y() + h},
                                    {c.x() + w, c.y() - h}};
        QPainterPath path;
        path.moveTo(rotatePoint(corners[0], c, -m_angle));
        for (int k = 1; k < 4; ++k)
            path.lineTo(rotatePoint(corners[k], c, -m_angle));
        // Closing draws the fourth edge back to the first corner; the cross then starts its own
        // subpaths.
        path.closeSubpath();
        // The centre mark stays upright and keeps its size in scene units.
        path.moveTo(c.x() - 5, c.y());
        path.lineTo(c.x() + 5, c.y());
        path.moveTo(c.x(), c.y() - 5);
        path.lineTo(c.x(), c.y() + 5);
        paths.append(path);
    }
    m_pen.setColor(m_penColor);
    // The cast truncates: 1.8 becomes 1, and 0.5 becomes 0, which Qt draws as a one-pixel cosmetic
    // line.
    m_pen.setWidth(static_cast<int>(m_penWidth));
    m_item->setPen(m_pen);
    m_item->setBrush(QBrush(m_brushColor, Qt::SolidPattern));
    m_item->setPaths(std::move(paths));
}

// Empties only the drawing; the stored centres stay, so a later updateItem brings the rectangles
// back.
void ODMatrixRect2::clearItem()
{
    m_item->setPaths({});
}

void ODMatrixRect2::setZValue(int z)
{
    m_z = z;
    if (m_handleItem)
        m_handleItem->setZValue(z);
    m_item->setZValue(z);
}

void ODMatrixRect2::setParams(const QVector<double>& xy, double width, double height, int count)
{
    m_centres = pointsFromPairs(xy);
    m_width = width;
    m_height = height;
    m_count = count;
}

bool ODMatrixRect2::getParams(KivPointArray* centres, double* width, double* height, double* angle, int* count)
{
    // A null output returns here, before the caller's array is cleared.
    if (!centres || !width || !height || !angle || !count)
        return false;
    centres->Clear();
    if (m_centres.isEmpty())
        return false;
    for (const QPointF& c : qAsConst(m_centres))
        centres->Append(KivPoint(c.x(), c.y()));
    *width = m_width;
    *height = m_height;
    *angle = static_cast<double>(m_angle);
    *count = m_count;
    return true;
}
