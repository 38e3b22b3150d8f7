/*
 * Holds the shapes added to a chart in two maps keyed by the same id. addShape fills both;
 * updateViewRecords throws the view map away and derives it again from the value map. Style edits
 * therefore have to reach the value record as well, or the next rebuild would lose them. One mutex
 * covers both maps.
 */
#include "ChartShapeRecords.h"

#include "ImageWndShape.h"
#include "LineChartScene.h"
#include "ShapeIdCounter.h"

#include <QMutexLocker>

ChartShapeRecords::ChartShapeRecords(LineChartScene* scene) : m_scene(scene) {}

bool ChartShapeRecords::isMappedKind(int kind)
{
    switch (kind) {
    case ImageWndShape::Point:
    case ImageWndShape::Rect1:
    case ImageWndShape::Circle:
    case ImageWndShape::Rect2:
    case ImageWndShape::Line:
    case ImageWndShape::Text:
    case ImageWndShape::Arrow:
        return true;
    default:
        return false;
    }
}

qint64 ChartShapeRecords::addShape(const ImageWndShape& shape)
{
    // Built outside the lock: building reads the scene and the chart view.
    ShapeDrawRecord record(shape, m_scene);
    record.setPenColor(m_scene->getPen());
    record.setBrushColor(m_scene->getBrush());
    // Checked before takeShapeId, so a rejected shape uses up no id.
    if (!record.isValid())
        return -1;
    ShapeDrawRecord view = record;
    view.mapToView(record);
    const qint64 id = takeShapeId();
    // Both inserts happen under one lock, so no other thread finds the id in just one of the maps.
    QMutexLocker locker(&m_lock);
    m_valueRecords.insert(id, record);
    m_viewRecords.insert(id, view);
    return id;
}

void ChartShapeRecords::updateViewRecords()
{
    // Held for the whole rebuild: a thread calling viewRecords() waits instead of getting a
    // half-filled map.
    QMutexLocker locker(&m_lock);
    m_viewRecords.clear();
    for (auto it = m_valueRecords.cbegin(); it != m_valueRecords.cend(); ++it) {
        if (!isMappedKind(it->shapeType()))
            continue;
        ShapeDrawRecord view = it.value();
        view.mapToView(it.value());
        m_viewRecords.insert(it.key(), view);
    }
}

int ChartShapeRecords::setShapeVisible(qint64 id, bool visible)
{
    QMutexLocker locker(&m_lock);
    const auto view = m_viewRecords.find(id);
    // An id without a view record ends here, and its value record, if there is one, keeps its old
    // visibility.
    if (view == m_viewRecords.end())
        return -1;
    view->setVisible(visible);
    // Kept in the value record too, so a rebuild of the views keeps it.
    const auto value = m_valueRecords.find(id);
    if (value != m_valueRecords.end())
        value->setVisible(visible);
    return static_cast<int>(id);
}

void ChartShapeRecords::setShapeColor(qint64 id, const QColor& color, int width)
{
    QMutexLocker locker(&m_lock);
    // Each map is searched on its own, so a shape without a view record still has its value record
    // restyled.
    for (QMap<qint64, ShapeDrawRecord>* records : {&m_viewRecords, &m_valueRecords}) {
        const auto it = records->find(id);
        if (it == records->end())
            continue;
        it->setPenColor(color);
        it->setLineWidth(static_cast<float>(width));
    }
}

void ChartShapeRecords::removeShape(qint64 id)
{
    QMutexLocker locker(&m_lock);
    m_valueRecords.remove(id);
    m_viewRecords.remove(id);
}

void ChartShapeRecords::clear()
{
    QMutexLocker locker(&m_lock);
    m_valueRecords.clear();
    m_viewRecords.clear();
}

QMap<qint64, ShapeDrawRecord> ChartShapeRecords::viewRecords() const
{
    QMutexLocker locker(&m_lock);
    // A deep copy: a shared one would be copied on the caller's first write
    // outside the lock, while another thread changes the records in place.
    QMap<qint64, ShapeDrawRecord> copy = m_viewRecords;
    copy.detach();
    return copy;
}

bool ChartShapeRecords::valueRecord(qint64 id, ShapeDrawRecord* out) const
{
    QMutexLocker locker(&m_lock);
    const auto it = m_valueRecords.find(id);
    // A null out also gives false, even when the record exists.
    if (it == m_valueRecords.end() || !out)
        return false;
    *out = it.value();
    return true;
}
