/*
 * Converts an ImageWndShape into geometry that can be painted repeatedly without going back to the
 * shape. The constructor takes the cross size and font from the scene and calls build(), which
 * fills the fields its kind needs: m_path for most, otherwise m_runs, m_contourPaths or a text
 * rectangle. draw() switches on the same m_kind and relies on what build() left behind, so the two
 * switches have to be changed together. The rotation of a single rectangle or ellipse is kept
 * apart in m_angle and applied while painting. For line charts, mapToView() replaces the path with
 * one mapped through the chart view.
 */
#include "ShapeDrawRecord.h"

#include "AbstractCtrlscene.h"
#include "GeometryHelpers.h"
#include "ImageWndShape.h"
#include "KivContourArray.h"
#include "KivFont.h"
#include "KivOverlayPath.h"
#include "KivPointArray.h"
#include "KivRegion.h"
#include "KivVar.h"
#include "LineChartScene.h"
#include "LineChartView.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

QPointF toQPoint(const KivPoint& point) { return QPointF(point.x, point.y); }

// `half` is the length of one arm, so a cross with half 5 at (10, 10) runs from 5 to 15 on both
// axes. Each stroke starts with its own moveTo, which keeps the two from being joined.
void addCross(QPainterPath* path, const QPointF& centre, double half)
{
    path->moveTo(centre.x() - half, centre.y());
    path->lineTo(centre.x() + half, centre.y());
    path->moveTo(centre.x(), centre.y() - half);
    path->lineTo(centre.x(), centre.y() + half);
}

// -1 means every centre; any other negative count none.
int matrixCount(int count, int centres) { return count == -1 ? centres : std::max(0, std::min(count, centres)); }

} // namespace

// Keeps the points as they are and does not close the outline; callers that need a closed one
// append the first point themselves.
QPolygonF toQPolygon(const KivPointArray& points)
{
    QPolygonF polygon;
    polygon.reserve(points.Length());
    for (int i = 0; i < points.Length(); ++i)
        polygon.append(toQPoint(points[i]));
    return polygon;
}

void addOpenPolyline(QPainterPath* path, const QPolygonF& points)
{
    if (points.isEmpty())
        return;
    path->moveTo(points.first());
    for (const QPointF& point : points)
        path->lineTo(point);
}

// Angles are in degrees. With start 30 and sweep 90 the inner arc runs from 30 to 120, an edge
// leads out to the outer circle at 120, the outer arc returns by -90 to 30, and the last edge
// meets the start. The outer arc must run backwards, or the outline would cross itself.
void addTorusPath(QPainterPath* path, const QPointF& centre, double inner, double outer, double start, double sweep)
{
    const QRectF innerSquare(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
    const QRectF outerSquare(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
    path->arcMoveTo(innerSquare, normalizeAngle(start));
    path->arcTo(innerSquare, normalizeAngle(start), sweep);
    path->lineTo(pointOnCircle(centre.x(), centre.y(), float(outer), float(start + sweep)));
    path->arcTo(outerSquare, normalizeAngle(start + sweep), -sweep);
    path->lineTo(pointOnCircle(centre.x(), centre.y(), float(inner), float(start)));
}

void addArrowHead(QPainterPath* path, const QPointF& from, const QPointF& to, double size)
{
    const double pi = 3.1415927;
    // The y difference is taken the other way round from the x difference because y grows
    // downwards. For a shaft from (0, 0) to (100, 0) theta is 0, and a size of 10 puts the barbs
    // at about (91.3, -5) and (91.3, 5). If both ends coincide, atan2 gives 0 and the head points
    // right.
    const double theta = std::atan2(from.y() - to.y(), to.x() - from.x());
    const QPointF p(to.x() - size * std::cos(pi / 6 - theta), to.y() - size * std::sin(pi / 6 - theta));
    const QPointF q(to.x() - size * std::cos(-pi / 6 - theta), to.y() - size * std::sin(-pi / 6 - theta));
    path->moveTo(p);
    path->lineTo(to);
    path->lineTo(q);
}

ShapeDrawRecord::ShapeDrawRecord(const ImageWndShape& shape, AbstractCtrlscene* scene)
    : m_scene(scene)
{
    // Has to come before build(), which uses the cross size for a point.
    if (m_scene)
        m_crossSize = m_scene->getCrossSize();
    m_kind = static_cast<int>(shape.shapeType());
    // Kinds above 17 get no geometry, and isValid() stays false for them.
    if (m_kind > 17)
        return;
    build(shape);
    m_built = true;
    if (m_kind != ImageWndShape::Region && m_kind != ImageWndShape::AnyPolygon && m_scene)
        m_font = m_scene->getFont();
    // Qt treats a pen of width 0 as cosmetic: one device pixel at every zoom.
    m_lineWidth = 0.0f;
}

void ShapeDrawRecord::build(const ImageWndShape& shape)
{
    // The locals are shared by the cases: r1 and r2 are radii, half axes or width and height, s is
    // an angle and w a sweep.
    KivPoint a, b;
    double r1 = 0, r2 = 0, s = 0, w = 0;
    KivPointArray points;
    switch (m_kind) {
    case ImageWndShape::Point:
        shape.toPoint(&a);
        m_start = toQPoint(a);
        addCross(&m_path, m_start, m_crossSize);
        break;
    case ImageWndShape::Rect1:
        shape.toRect1(&a, &b);
        m_rect = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y));
        m_path.addRect(m_rect);
        break;
    case ImageWndShape::Circle:
        shape.toCircle(&a, &r1);
        m_start = toQPoint(a);
        m_radius = r1;
        m_path.addEllipse(m_start, r1, r1);
        break;
    case ImageWndShape::Torus: {
        shape.toTorus(&a, &r1, &r2, &s, &w);
        // A sweep of 400 is cut to 360, so the ring does not overlap itself.
        w = std::min(w, 360.0);
        // A radius of zero would make the inner square empty and leave the arc calls no circle to
        // start from; the tiny value keeps the sector's shape.
        if (r1 <= 0)
            r1 = 1e-8;
        addTorusPath(&m_path, toQPoint(a), r1, r2, s, w);
        break;
    }
    case ImageWndShape::Rect2:
        shape.toRect2(&a, &r1, &r2, &s);
        // The shape gives its centre and full sizes: centre (50, 40) with 20 by 10 starts at (40,
        // 35). The rectangle stays unrotated here.
        m_rect = QRectF(a.x - r1 / 2, a.y - r2 / 2, r1, r2);
        m_path.addRect(m_rect);
        m_start = toQPoint(a);
        // QPainter turns clockwise for positive angles, so a shape angle of 30 is stored as -30.
        m_angle = -s;
        break;
    case ImageWndShape::Line:
    case ImageWndShape::Arrow:
        if (m_kind == ImageWndShape::Line)
            shape.toLine(&a, &b);
        else
            shape.toArrow(&a, &b);
        m_start = toQPoint(a);
        m_end = toQPoint(b);
        m_path.moveTo(m_start);
        m_path.lineTo(m_end);
        // The head's size comes from the scene; without one only the shaft is built.
        if (m_kind == ImageWndShape::Arrow && m_scene)
            addArrowHead(&m_path, m_start, m_end, m_scene->arrowSizeForLine(QLineF(m_start, m_end)));
        break;
    case ImageWndShape::Ellipse:
        shape.toEllipse(&a, &r1, &r2, &s);
        m_path.addEllipse(toQPoint(a), r1, r2);
        m_angle = -s;
        break;
    case ImageWndShape::Arc: {
        shape.toArc(&a, &r1, &s, &w);
        const QRectF square(a.x - r1, a.y - r1, 2 * r1, 2 * r1);
        m_rect = QRectF(square.toRect());
        m_path.arcMoveTo(square, s);
        m_path.arcTo(square, s, w);
        break;
    }
    case ImageWndShape::Polygon: {
        shape.toPolygon(&points);
        QPolygonF polygon = toQPolygon(points);
        // addPolygon leaves a subpath open, so the first point is repeated to get the closing edge
        // stroked.
        if (!polygon.isEmpty())
            polygon.append(polygon.first());
        m_path.addPolygon(polygon);
        break;
    }
    case ImageWndShape::Irregular: {
        shape.toIrregular(&points);
        const QPolygonF polygon = toQPolygon(points);
        // One point gives no line to stroke, so draw() paints m_start as a dot when m_hasPath is
        // false. An empty list takes the other branch and leaves an empty path.
        if (polygon.size() == 1) {
            m_hasPath = false;
            m_start = polygon.first();
        } else {
            addOpenPolyline(&m_path, polygon);
        }
        break;
    }
    case ImageWndShape::Region: {
        KivRegion region;
        shape.toRegion(&region);
        m_runs.reserve(region.Length());
        for (int i = 0; i < region.Length(); ++i) {
            const KivRegionRun& run = region[i];
            // Both columns belong to the run, hence the + 1: columns 3 to 7 give a rectangle 5
            // wide and one row high.
            m_runs.append(QRectF(run.firstColumn, run.row, run.lastColumn - run.firstColumn + 1, 1));
        }
        break;
    }
    case ImageWndShape::Text: {
        KivVar text;
        KivFont font;
        shape.toText(&a, &text, &font);
        m_start = toQPoint(a);
        m_text = QString::fromUtf8(text.S() ? text.S() : "");
        // The font must be in place before buildText() measures with it; the constructor sets it
        // again only after build() returns.
        if (m_scene)
            m_font = m_scene->getFont();
        buildText(m_start);
        break;
    }
    case ImageWndShape::Contours: {
        KivContourArray contours;
        shape.toContours(&contours);
        for (int i = 0; i < contours.Length(); ++i) {
            KivPointArray contourPoints;
            contours[i].ToPointArray(&contourPoints);
            QPainterPath contour;
            addOpenPolyline(&contour, toQPolygon(contourPoints));
            m_contourPaths.append(contour);
        }
        break;
    }
    case ImageWndShape::Rect2Matrix: {
        KivOverlayPath overlay;
        int count = -1;
        shape.toRect2Matrix(&overlay, &points, &r1, &r2, &s, &count);
        // With 4 centres, counts of -1 and 10 both give 4, 2 gives 2 and -3 gives 0.
        const int n = matrixCount(count, points.Length());
        for (int i = 0; i < n; ++i) {
            const QPointF m = toQPoint(points[i]);
            const QPointF corners[4] = {{m.x() - r1 / 2, m.y() - r2 / 2},
                                        {m.x() - r1 / 2, m.y() + r2 / 2},
                                        {m.x() + r1 / 2, m.y() + r2 / 2},
                                        {m.x() + r1 / 2, m.y() - r2 / 2}};
            QPolygonF outline;
            for (const QPointF& corner : corners)
                outline.append(rotatePoint(corner, m, -s));
            outline.append(outline.first());
            m_path.addPolygon(outline);
            addCross(&m_path, m, 5);
        }
        break;
    }
    case ImageWndShape::CircleMatrix: {
        KivOverlayPath overlay;
        int count = -1;
        shape.toCircleMatrix(&overlay, &points, &r1, &r2, &count);
        const int n = matrixCount(count, points.Length());
        for (int i = 0; i < n; ++i) {
            const QPointF m = toQPoint(points[i]);
            // Both circles go into one path. Under Qt's default odd-even fill the area inside both
            // stays empty, so the brush colours the ring between them.
            m_path.addEllipse(m, r1, r1);
            m_path.addEllipse(m, r2, r2);
            addCross(&m_path, m, 5);
        }
        break;
    }
    case ImageWndShape::PolyLine:
        shape.toPolyLine(&points);
        // Left open, unlike Polygon: no closing edge is stroked, though filling still treats the
        // path as closed.
        m_path.addPolygon(toQPolygon(points));
        break;
    case ImageWndShape::AnyPolygon: {
        QVector<int> flags;
        shape.toAnyPolygon(&points, &flags);
        anyPolygonPath(toQPolygon(points), flags, &m_path);
        break;
    }
    default:
        break;
    }
}

// Makes a layout box rather than tight bounds: at least as large as the view and the scene, so
// long text has room. The height allows one line more than the text has, so two lines get three
// line heights. The text is aligned top left, so the extra room does not move it.
void ShapeDrawRecord::buildText(const QPointF& anchor)
{
    const int lines = m_text.contains(QLatin1Char('\n')) ? m_text.split(QLatin1Char('\n')).size() : 1;
    const QFontMetrics metrics(m_font);
    const double height = metrics.height() * (lines + 1);
    const double width = metrics.horizontalAdvance(m_text + QLatin1Char(' '));
    double viewWidth = 0, viewHeight = 0;
    double sceneWidth = 0, sceneHeight = 0;
    if (m_scene) {
        m_scene->getViewSize(viewWidth, viewHeight);
        sceneWidth = m_scene->sceneRect().width();
        sceneHeight = m_scene->sceneRect().height();
    }
    m_rect = QRectF(anchor.x() + 5.0, anchor.y() + 5.0, std::max({width, viewWidth, sceneWidth}),
                    std::max({height, viewHeight, sceneHeight}));
}

void ShapeDrawRecord::setCrossSize(double size)
{
    // Stored for each kind, but the path is rebuilt only for points whose size is independent of
    // the zoom.
    m_crossSize = size;
    if (m_kind != ImageWndShape::Point || !m_scene || !m_scene->isPointSizeIndependent())
        return;
    m_path = QPainterPath();
    addCross(&m_path, m_start, size);
    m_built = true;
    m_font = m_scene->getFont();
}

void ShapeDrawRecord::paintRegionRuns(QPainter* painter) const
{
    for (const QRectF& run : m_runs)
        painter->fillRect(run, m_brushColor);
}

void ShapeDrawRecord::draw(QPainter* painter) const
{
    if (!m_visible)
        return;
    painter->save();
    QPen pen = painter->pen();
    // The width is truncated: 2.7 paints as 2, and anything below 1 becomes the cosmetic pen.
    pen.setWidth(static_cast<int>(m_lineWidth));
    pen.setColor(m_penColor);
    QBrush brush = painter->brush();
    brush.setColor(m_brushColor);
    // A painter's default brush has no pattern, and a colour alone would then fill nothing.
    brush.setStyle(Qt::SolidPattern);
    painter->setBrush(brush);
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    switch (m_kind) {
    case ImageWndShape::Point: {
        // The cross keeps its size in device pixels at every zoom.
        const QTransform old = painter->transform();
        // The point's device position is taken before the transform is replaced. At zoom 4 without
        // offset or rotation, (10, 10) lands at (40, 40), and a cross size of 5 gives arms of 7,
        // from 33 to 47.
        const QPointF at = old.map(m_start);
        painter->setTransform(QTransform(1, old.m12(), old.m21(), 1, 0, 0));
        const QPointF centre = painter->transform().inverted().map(at);
        const double arm = m_crossSize + 2;
        painter->drawLine(QPointF(centre.x() - arm, centre.y()), QPointF(centre.x() + arm, centre.y()));
        painter->drawLine(QPointF(centre.x(), centre.y() - arm), QPointF(centre.x(), centre.y() + arm));
        break;
    }
    case ImageWndShape::Rect2:
    case ImageWndShape::Ellipse: {
        const QRectF bounds = m_path.boundingRect();
        // Moving the origin to the centre first makes the rotation turn the shape in place instead
        // of around the scene's origin.
        painter->translate(bounds.center());
        painter->rotate(m_angle);
        const QRectF local(-bounds.width() / 2, -bounds.height() / 2, bounds.width(), bounds.height());
        if (m_kind == ImageWndShape::Rect2)
            painter->drawRect(local);
        else
            painter->drawEllipse(local);
        break;
    }
    case ImageWndShape::Irregular:
        if (m_hasPath)
            painter->drawPath(m_path);
        else
            painter->drawPoint(m_start);
        break;
    case ImageWndShape::Region:
        paintRegionRuns(painter);
        break;
    case ImageWndShape::Text:
        painter->setFont(m_font);
        painter->drawText(m_rect, Qt::AlignLeft | Qt::AlignTop, m_text);
        break;
    case ImageWndShape::Arrow:
        // With a brush, the open head would be filled as a triangle.
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(m_path);
        break;
    case ImageWndShape::Contours:
        for (const QPainterPath& contour : m_contourPaths)
            painter->drawPath(contour);
        break;
    default:
        painter->drawPath(m_path);
        break;
    }
    painter->restore();
}

void ShapeDrawRecord::mapToView(const ShapeDrawRecord& source)
{
    // Cleared before the view is looked up, so a record without a line chart view ends with an
    // empty path.
    m_path = QPainterPath();
    auto* chart = m_scene && m_scene->isLineChart() ? dynamic_cast<LineChartScene*>(m_scene) : nullptr;
    LineChartView* view = chart ? chart->getLineChartView() : nullptr;
    if (!view)
        return;
    const auto map = [view](const QPointF& value) {
        QPointF position;
        view->mapToValue(value, position);
        return position;
    };
    // Read before writing: source may be this record.
    const QPointF start = source.m_start;
    const QPointF end = source.m_end;
    const QRectF rect = source.m_rect;
    switch (m_kind) {
    case ImageWndShape::Point:
        m_start = start;
        m_crossSize = source.m_crossSize;
        break;
    case ImageWndShape::Rect1:
        // The sides stay parallel to the axes, so mapping two opposite corners is enough.
        m_rect = QRectF(map(rect.topLeft()), map(rect.bottomRight()));
        m_path.addRect(m_rect);
        break;
    case ImageWndShape::Circle: {
        // Axes that scale differently turn the circle into an ellipse.
        const double r = source.m_radius;
        m_radius = r;
        m_start = map(start - QPointF(r, r));
        m_end = map(start + QPointF(r, r));
        // Mapping can swap the corners, for example when chart values grow upwards while scene y
        // grows downwards; normalized() puts them back in order.
        m_path.addEllipse(QRectF(m_start, m_end).normalized());
        break;
    }
    case ImageWndShape::Rect2: {
        const double angle = source.m_angle;
        QPolygonF outline;
        for (const QPointF& corner : {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()})
            outline.append(map(rotatePoint(corner, start, angle)));
        outline.append(outline.first());
        m_path.addPolygon(outline);
        break;
    }
    case ImageWndShape::Line:
        m_start = map(start);
        m_end = map(end);
        m_path.moveTo(m_start);
        m_path.lineTo(m_end);
        break;
    case ImageWndShape::Arrow: {
        // The head's size comes from the line in chart values.
        const QPointF a = map(m_start);
        const QPointF b = map(m_end);
        m_path.moveTo(a);
        m_path.lineTo(b);
        addArrowHead(&m_path, a, b, m_scene->arrowSizeForLine(QLineF(m_start, m_end)));
        m_font = m_scene->getFont();
        m_built = true;
        break;
    }
    default:
        break;
    }
}
