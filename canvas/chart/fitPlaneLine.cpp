/*
 * Keeps, drags and paints one line across a range image, in scene coordinates. The image size is
 * asked of the scene at each use and not stored, so a new image takes effect at once. A press
 * picks an end, moves snap it to the border and a release drops it. Painting also repairs state: a
 * line with an end off the border is reset first.
 */
#include "fitPlaneLine.h"

#include "AbstractCtrlscene.h"
#include "AdvanceWidgetHost.h"
#include "GeometryHelpers.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

fitPlaneLine::fitPlaneLine(AbstractCtrlscene* scene, QObject* parent) : QObject(parent), m_scene(scene)
{
    // Reads the scene at once, so the constructor needs a valid scene pointer.
    loadStyle();
}

fitPlaneLine::~fitPlaneLine()
{
    m_scene = nullptr;
}

void fitPlaneLine::loadStyle()
{
    m_color = m_scene->getPen();
    m_lineWidth = static_cast<int>(m_scene->getLineWidth());
    // Measured on a horizontal line as long as the scene is wide and not on the real line, so
    // dragging an end leaves the arrow size alone.
    m_arrowSize = m_scene->arrowSizeForLine(QLineF(0, 0, m_scene->sceneRect().width(), 0));
}

bool fitPlaneLine::rangeImageSize(int* width, int* height) const
{
    auto* host = dynamic_cast<AdvanceWidgetHost*>(m_scene);
    // The order matters: each test guards the pointer the next one uses, and the outputs stay
    // untouched on failure.
    if (!host || !host->isRangeImageMode() || !host->getRangeImage() || !isRangeImageValid(*host->getRangeImage()))
        return false;
    *width = host->getRangeImage()->Width();
    *height = host->getRangeImage()->Height();
    return true;
}

void fitPlaneLine::resetLine()
{
    int w = 0, h = 0;
    if (rangeImageSize(&w, &h)) {
        // Integer division: a height of 481 gives row 240.
        m_start = QPointF(0, h / 2);
        m_end = QPointF(w, h / 2);
    } else {
        m_start = m_end = QPointF(-1, -1);
    }
    m_dragStart = m_dragEnd = false;
}

bool fitPlaneLine::isLineValid() const
{
    int w = 0, h = 0;
    if (!rangeImageSize(&w, &h))
        return false;
    const auto onBorder = [w, h](const QPointF& p) {
        // Exact comparison works because snapping and resetting assign 0, the width or the height
        // itself. If a 640 x 480 image becomes 320 x 480, an end at (640, 240) matches no edge and
        // the line is invalid.
        return p.x() == 0 || p.y() == 0 || p.x() == w || p.y() == h;
    };
    return onBorder(m_start) && onBorder(m_end);
}

bool fitPlaneLine::getLine(QPointF& start, QPointF& end) const
{
    if (!isLineValid())
        return false;
    start = m_start;
    end = m_end;
    return true;
}

void fitPlaneLine::paint(QPainter* painter)
{
    int w = 0, h = 0;
    if (!rangeImageSize(&w, &h))
        return;
    if (!isLineValid())
        resetLine();
    constexpr double pi = 3.1415927;
    // Scene y grows downwards, so the y difference is reversed to get the usual counter-clockwise
    // angle.
    const double theta = std::atan2(m_start.y() - m_end.y(), m_end.x() - m_start.x());
    const double s = m_arrowSize;
    QPainterPath path(m_start);
    path.lineTo(m_end);
    // The head's two strokes lie 30 degrees either side of the line. For a line pointing right
    // with s = 10, they start 8.66 left of the end, 5 above and 5 below it.
    path.moveTo(m_end.x() - s * std::cos(pi / 6 - theta), m_end.y() - s * std::sin(pi / 6 - theta));
    path.lineTo(m_end);
    path.lineTo(m_end.x() - s * std::cos(-pi / 6 - theta), m_end.y() - s * std::sin(-pi / 6 - theta));
    painter->save();
    QPen pen = painter->pen();
    pen.setWidth(m_lineWidth);
    pen.setColor(m_color);
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    // Filling closes the open head outline, which makes it a solid triangle.
    painter->setBrush(m_color);
    painter->drawPath(path);
    painter->restore();
}

bool fitPlaneLine::hitTest(const QPointF& point) const
{
    const float scale = m_scene->getScale();
    const double k = scale > 0 && scale < 1 ? scale : 1.0;
    // At scale 0.25 the reach is 40 scene units, which is 10 pixels on screen; at scale 2 it stays
    // 10 units, or 20 pixels.
    const double t = std::max(1.0 / k, 1.0) * 10.0;
    const auto near = [&point, t](const QPointF& p) {
        return std::fabs(point.x() - p.x()) <= t && std::fabs(point.y() - p.y()) <= t;
    };
    int w = 0, h = 0;
    if (rangeImageSize(&w, &h) && near(m_start))
        return true;
    return near(m_end);
}

void fitPlaneLine::mousePress(AbstractCtrlscene*, QGraphicsSceneMouseEvent* event)
{
    int w = 0, h = 0;
    if (!rangeImageSize(&w, &h))
        return;
    const QPointF p = event->scenePos();
    // Compares the sum of horizontal and vertical distance; a tie takes the start. No reach is
    // tested here, so a press anywhere grabs an end unless the caller asks hitTest first.
    const double dStart = std::fabs(m_start.x() - p.x()) + std::fabs(m_start.y() - p.y());
    const double dEnd = std::fabs(m_end.x() - p.x()) + std::fabs(m_end.y() - p.y());
    m_dragStart = m_dragEnd = false;
    if (dEnd < dStart)
        m_dragEnd = true;
    else
        m_dragStart = true;
}

void fitPlaneLine::mouseMove(AbstractCtrlscene*, QGraphicsSceneMouseEvent* event)
{
    int w = 0, h = 0;
    if (!rangeImageSize(&w, &h))
        return;
    const QPointF snapped = snapToBorder(event->scenePos(), w, h);
    if (m_dragStart)
        m_start = snapped;
    else if (m_dragEnd)
        m_end = snapped;
}

void fitPlaneLine::mouseRelease(AbstractCtrlscene*, QGraphicsSceneMouseEvent*)
{
    // Needs no image size, so a drag ends even if the image went away meanwhile.
    m_dragStart = m_dragEnd = false;
}

QPointF fitPlaneLine::snapToBorder(const QPointF& point, int width, int height)
{
    // Clamping first brings outside positions onto the image: on a 100 x 80 image, (120, 50)
    // becomes (100, 50) and stays on the right edge.
    const double x = std::clamp(point.x(), 0.0, double(width));
    const double y = std::clamp(point.y(), 0.0, double(height));
    const double dx = std::min(std::fabs(x), std::fabs(width - x));
    const double dy = std::min(std::fabs(y), std::fabs(height - y));
    // For (30, 20) on a 100 x 80 image, dx is 30 and dy is 20, so the point goes to the top edge
    // at (30, 0). Ties prefer top or bottom over the sides, then top over bottom and left over
    // right.
    if (dx >= dy)
        return std::fabs(height - y) >= std::fabs(y) ? QPointF(x, 0) : QPointF(x, height);
    return std::fabs(width - x) >= std::fabs(x) ? QPointF(0, y) : QPointF(width, y);
}
