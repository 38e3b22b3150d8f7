/*
 * Stores a chart's curves by id and takes them from values through extremes and paths to painting.
 * New values leave the built path as it was, so updateCurvePaths has to run before paintCurves
 * shows them. An unknown id changes nothing. The main id is -1 exactly while the map is empty and
 * otherwise names a stored curve, a rule that adding, removing and clearing all keep.
 */
#include "LineShapeManage.h"

#include "CurveGeometry.h"

#include <atomic>

namespace {
// Curve ids of every chart of the process; separate from shape ids.
std::atomic<qint64> lineIdCounter{1};
} // namespace

LineShapeManage::LineShapeManage(QObject* parent) : QObject(parent) {}

LineShapeManage::~LineShapeManage() = default;

qint64 LineShapeManage::addLine(const QVector<QPointF>& values)
{
    // fetch_add returns the value before the increment, so the first id is 1 and -1 stays free to
    // mean no curve.
    const qint64 id = lineIdCounter.fetch_add(1);
    // Tested before the insert below, while an empty map still shows that this is the first curve.
    if (m_lines.empty())
        m_mainLineId = id;
    auto line = std::make_unique<LineShape>();
    line->setValues(values);
    m_lines.emplace(id, std::move(line));
    return id;
}

void LineShapeManage::removeLine(qint64 id)
{
    if (m_lines.erase(id) == 0)
        return;
    // Losing the main curve passes the role to the lowest id left: with curves 3, 5 and 8 and main
    // curve 5, removing 5 makes 3 the main one, while removing 8 keeps 5.
    if (m_lines.empty())
        m_mainLineId = -1;
    else if (id == m_mainLineId)
        m_mainLineId = m_lines.begin()->first;
}

void LineShapeManage::clearLines()
{
    m_lines.clear();
    m_mainLineId = -1;
}

void LineShapeManage::setLineValue(qint64 id, const QVector<QPointF>& values)
{
    const auto it = m_lines.find(id);
    if (it != m_lines.end())
        it->second->setValues(values);
}

bool LineShapeManage::getLineValue(qint64 id, QVector<QPointF>* out) const
{
    const auto it = m_lines.find(id);
    if (it == m_lines.end() || !out)
        return false;
    *out = it->second->getValues();
    return true;
}

void LineShapeManage::changeMainLine(qint64 id)
{
    if (m_lines.count(id))
        m_mainLineId = id;
}

bool LineShapeManage::getMainLineId(qint64* id) const
{
    if (m_mainLineId == -1)
        return false;
    if (id)
        *id = m_mainLineId;
    return true;
}

void LineShapeManage::setCurveColor(qint64 id, const QColor& color)
{
    const auto it = m_lines.find(id);
    if (it != m_lines.end())
        it->second->setColor(color);
}

void LineShapeManage::setCurveLineWidth(qint64 id, int width)
{
    const auto it = m_lines.find(id);
    if (it != m_lines.end())
        it->second->setLineWidth(static_cast<float>(width));
}

const QVector<QPointF>* LineShapeManage::mainValues() const
{
    const auto it = m_lines.find(m_mainLineId);
    // Points into the stored curve, so the pointer dangles once that curve is removed or the chart
    // is cleared.
    return it == m_lines.end() ? nullptr : &it->second->getValues();
}

bool LineShapeManage::updateExtents(ChartLayout& layout) const
{
    const QVector<QPointF>* values = mainValues();
    return values && layout.computeExtents(*values);
}

void LineShapeManage::updateCurvePaths(const ChartLayout& layout, const QTransform& sceneToViewport,
                                       bool toViewportPixels, bool keepPoints)
{
    for (auto& entry : m_lines) {
        LineShape& line = *entry.second;
        CurveGeometry::buildPath(line.getValues(), layout, sceneToViewport, toViewportPixels, &line.path(),
                                 keepPoints ? &line.points() : nullptr, &line.pathCache());
        // Positions kept by an earlier call would otherwise still be drawn by paintPoints.
        if (!keepPoints)
            line.points().clear();
    }
}

void LineShapeManage::paintCurves(QPainter* painter) const
{
    // Ids grow with each added curve, so map order paints later curves over earlier ones.
    for (const auto& entry : m_lines)
        entry.second->draw(painter);
}

void LineShapeManage::paintPoints(QPainter* painter) const
{
    for (const auto& entry : m_lines)
        entry.second->drawPoints(painter);
}
