/*
 * Turns a shape value into a QPainterPath at construction, so that painting needs no further
 * access to the shape. The constructor switches on the shape's kind, reads the matching parameters
 * and appends the outline. Tilted rectangles and ellipses keep an upright path with the angle held
 * apart, and a kind without a case leaves the path empty.
 */
#include "OverlayDrawRecord.h"

#include "ShapeDrawRecord.h"

#include "ImageWndShape.h"
#include "KivContourArray.h"
#include "KivFont.h"
#include "KivPointArray.h"
#include "KivVar.h"

#include <QFont>
#include <QPolygonF>

#include <cmath>

OverlayDrawRecord::OverlayDrawRecord(const ImageWndShape& shape)
    : m_kind(static_cast<int>(shape.shapeType()))
{
    // Scratch values shared by the cases: r1 and r2 are radii for round shapes but full width and
    // height for Rect2, and s is a tilt there but a start angle for an arc.
    KivPoint a, b;
    double r1 = 0, r2 = 0, s = 0, w = 0;
    KivPointArray points;
    switch (m_kind) {
    case ImageWndShape::Point:
        shape.toPoint(&a);
        m_path.moveTo(a.x - 5, a.y);
        m_path.lineTo(a.x + 5, a.y);
        m_path.moveTo(a.x, a.y - 5);
        m_path.lineTo(a.x, a.y + 5);
        break;
    case ImageWndShape::Rect1:
        // The second point is the opposite corner, as everywhere else.
        shape.toRect1(&a, &b);
        m_path.addRect(QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)));
        break;
    case ImageWndShape::Circle:
        shape.toCircle(&a, &r1);
        m_path.addEllipse(QPointF(a.x, a.y), r1, r1);
        break;
    case ImageWndShape::Torus: {
        shape.toTorus(&a, &r1, &r2, &s, &w);
        addTorusPath(&m_path, QPointF(a.x, a.y), r1, r2, s, w);
        break;
    }
    case ImageWndShape::Rect2:
        shape.toRect2(&a, &r1, &r2, &s);
        m_path.addRect(QRectF(a.x - r1 / 2, a.y - r2 / 2, r1, r2));
        // Negated because QPainter::rotate turns clockwise for positive degrees when y points
        // down.
        m_angle = -s;
        break;
    case ImageWndShape::Line:
        shape.toLine(&a, &b);
        m_path.moveTo(a.x, a.y);
        m_path.lineTo(b.x, b.y);
        break;
    case ImageWndShape::Ellipse:
        shape.toEllipse(&a, &r1, &r2, &s);
        m_path.addEllipse(QPointF(a.x, a.y), r1, r2);
        m_angle = -s;
        break;
    case ImageWndShape::Arc:
        shape.toArc(&a, &r1, &s, &w);
        m_path.moveTo(a.x, a.y);
        // arcTo takes degrees, counter-clockwise positive, and first joins the current position to
        // the arc's start, so the path also holds one radius.
        m_path.arcTo(QRectF(a.x - r1, a.y - r1, 2 * r1, 2 * r1), s, w);
        break;
    case ImageWndShape::Polygon: {
        shape.toPolygon(&points);
        QPolygonF polygon = toQPolygon(points);
        // addPolygon adds an unclosed subpath, so the first point is repeated at the end; first()
        // needs a non-empty list.
        if (!polygon.isEmpty())
            polygon.append(polygon.first());
        m_path.addPolygon(polygon);
        break;
    }
    case ImageWndShape::Irregular:
        shape.toIrregular(&points);
        addOpenPolyline(&m_path, toQPolygon(points));
        break;
    case ImageWndShape::Text: {
        KivVar text;
        KivFont font;
        shape.toText(&a, &text, &font);
        m_path.addText(QPointF(a.x, a.y), QFont(QStringLiteral("Times"), 18),
                       QString::fromUtf8(text.S() ? text.S() : ""));
        break;
    }
    case ImageWndShape::Arrow: {
        shape.toArrow(&a, &b);
        m_path.moveTo(a.x, a.y);
        m_path.lineTo(b.x, b.y);
        // The barbs end 7 pixels back from the tip and 3.5 to either side, truncated to whole
        // pixels. From (0, 0) to (20, 0) they end at (13, 3) and (13, -3).
        const double theta = std::atan2(b.y - a.y, b.x - a.x);
        const double c = std::cos(theta);
        const double sn = std::sin(theta);
        const QPointF p(std::trunc(b.x + std::trunc(-7 * c - 3.5 * sn)), std::trunc(b.y + std::trunc(-7 * sn + 3.5 * c)));
        const QPointF q(std::trunc(b.x + std::trunc(-7 * c + 3.5 * sn)), std::trunc(b.y - std::trunc(3.5 * c + 7 * sn)));
        m_path.moveTo(p);
        m_path.lineTo(b.x, b.y);
        m_path.lineTo(q);
        break;
    }
    case ImageWndShape::Contours: {
        KivContourArray contours;
        shape.toContours(&contours);
        for (int i = 0; i < contours.Length(); ++i) {
            KivPointArray contourPoints;
            contours[i].ToPointArray(&contourPoints);
            points.Append(contourPoints);
        }
        addOpenPolyline(&m_path, toQPolygon(points));
        break;
    }
    default:
        break;
    }
    // Set for unhandled kinds too, so it does not promise a non-empty path.
    m_built = true;
}
