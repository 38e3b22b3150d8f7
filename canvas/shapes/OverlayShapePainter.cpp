/*
 * Keeps overlay records in a map by id and paints the visible ones in ascending id order. Adding,
 * recolouring, hiding or removing a shape changes the map or a record under the mutex, then asks
 * the scene to redraw its foreground. draw() holds the same mutex for the whole pass.
 */
#include "OverlayShapePainter.h"

#include "AbstractCtrlscene.h"
#include "ShapeIdCounter.h"

#include <QMutexLocker>
#include <QPainter>

OverlayShapePainter::OverlayShapePainter(AbstractCtrlscene* scene)
    : m_scene(scene)
{
}

OverlayShapePainter::~OverlayShapePainter() = default;

long OverlayShapePainter::addShape(const ImageWndShape& shape)
{
    // The path is built before the lock is taken, which keeps the locked section down to the
    // insert.
    auto record = std::make_shared<OverlayDrawRecord>(shape);
    record->setPenColor(m_scene->getPen());
    const long id = static_cast<long>(takeShapeId());
    {
        QMutexLocker lock(&m_mutex);
        m_records.insert(id, record);
    }
    invalidateForeground();
    return id;
}

int OverlayShapePainter::setShapeVisible(long id, bool visible)
{
    // Stays -1 when the id has no record, since value() then yields a null pointer.
    int result = -1;
    {
        QMutexLocker lock(&m_mutex);
        if (auto record = m_records.value(id)) {
            record->setVisible(visible);
            result = static_cast<int>(id);
        }
    }
    // Called after the lock is released: the mutex is not recursive, so a repaint reaching draw()
    // from here would otherwise block.
    invalidateForeground();
    return result;
}

void OverlayShapePainter::setShapeColor(long id, const QColor& color, int)
{
    {
        QMutexLocker lock(&m_mutex);
        if (auto record = m_records.value(id))
            record->setPenColor(color);
    }
    invalidateForeground();
}

void OverlayShapePainter::removeShape(long id)
{
    {
        QMutexLocker lock(&m_mutex);
        m_records.remove(id);
    }
    invalidateForeground();
}

void OverlayShapePainter::removeShapes(const QList<long>& ids)
{
    {
        QMutexLocker lock(&m_mutex);
        for (long id : ids)
            m_records.remove(id);
    }
    invalidateForeground();
}

void OverlayShapePainter::clear()
{
    QMutexLocker lock(&m_mutex);
    m_records.clear();
}

QList<long> OverlayShapePainter::shapeIds() const
{
    QMutexLocker lock(&m_mutex);
    return m_records.keys();
}

void OverlayShapePainter::draw(QPainter* painter) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto& record : m_records) {
        if (!record->isVisible())
            continue;
        QPen pen = painter->pen();
        // Width 0 is a cosmetic pen, one pixel wide under any painter transform.
        pen.setWidth(0);
        pen.setColor(record->penColor());
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        const int kind = record->shapeType();
        if (kind == 4 || kind == 6) {
            const QRectF bounds = record->path().boundingRect();
            painter->save();
            // The origin moves to the centre, cut to whole pixels (25.5 becomes 25), so the
            // rotation turns the shape about its own middle.
            painter->translate(int(bounds.center().x()), int(bounds.center().y()));
            painter->rotate(record->angle());
            const QRectF local(-bounds.width() / 2, -bounds.height() / 2, bounds.width(), bounds.height());
            if (kind == 4)
                painter->drawRect(local);
            else
                painter->drawEllipse(local);
            painter->restore();
        } else {
            painter->drawPath(record->path());
        }
    }
}

void OverlayShapePainter::invalidateForeground()
{
    // A null rectangle stands for the whole scene.
    m_scene->invalidate(QRectF(), QGraphicsScene::ForegroundLayer);
}
