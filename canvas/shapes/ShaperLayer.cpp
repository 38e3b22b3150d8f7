/*
 * Moves shapes between ImageWndShape records and the interactive ODShape objects of one layer, and
 * offers per-shape settings by id. displayShape() notes the record in m_record, refreshes the
 * creator's style and picks a create function, which unpacks the geometry and passes it to
 * m_creator. The way back goes through shapeToRecord(), and changeShapeSize() writes new geometry
 * into an existing shape. Region items are held separately in m_regionItems, so find() does not
 * see them, and functions that cover regions search that list as well. New records are stacked
 * downwards from the layer's base z, while selected shapes are raised above it.
 */
#include "ShaperLayer.h"

#include "AbstractCtrlscene.h"
#include "DisplayConversion.h"
#include "GeometryHelpers.h"
#include "ODARC.h"
#include "ODAnnular.h"
#include "ODAnyLine.h"
#include "ODAnyPolygon.h"
#include "ODArrowLine.h"
#include "ODCircle.h"
#include "ODEllipse.h"
#include "ODImage.h"
#include "ODItemRegion.h"
#include "ODLine.h"
#include "ODMatrixCircle.h"
#include "ODMatrixRect2.h"
#include "ODPoint.h"
#include "ODPolygon.h"
#include "ODPolyline.h"
#include "ODRect1.h"
#include "ODSelectTool.h"
#include "ODRect2.h"
#include "ODShape.h"
#include "ODText.h"
#include "TextVarConversion.h"
#include "ToolRegistry.h"

#include <algorithm>

namespace {

// Distance between the base z values of neighbouring layers: layer 0 starts at 0, layer 1 at 3000,
// layer 2 at 6000.
constexpr int kZBand = 3000;

// Flattens the points in x, y order, the form the creator takes: (1, 2) and (3, 4) become 1, 2, 3,
// 4.
QVector<double> pairsOf(const KivPointArray& points)
{
    QVector<double> pairs;
    pairs.reserve(2 * points.Length());
    for (int i = 0; i < points.Length(); ++i)
        pairs << points[i].x << points[i].y;
    return pairs;
}

QVector<QPointF> qPointsOf(const KivPointArray& points)
{
    QVector<QPointF> out;
    out.reserve(points.Length());
    for (int i = 0; i < points.Length(); ++i)
        out.append(QPointF(points[i].x, points[i].y));
    return out;
}

// The shape as that class, when its kind code is one of the class's or the
// codes are not consulted.
template <class Shape, int... kinds>
Shape* castFor(ODShape* shape, bool guided)
{
    // The fold compares the kind with each listed code, so castFor<ODRect1, 3, 26> goes on for 3
    // or 26 only. A mismatch returns before the more costly cast.
    if (guided && !((shape->kind() == kinds) || ...))
        return nullptr;
    // Still needed after a matching code: ODRect1 and ODImage are both looked up under kind 3, and
    // only the cast tells them apart.
    return dynamic_cast<Shape*>(shape);
}

// Shape maps are keyed by the low 32 bits of a 64-bit id.
int lowId(qint64 id)
{
    // Ids that differ only in the high half share a key: 4294967301 and 5 both give 5. Region
    // items are compared by the full id instead.
    return static_cast<int>(static_cast<qint32>(id));
}

} // namespace

ShaperLayer::ShaperLayer(AbstractCtrlscene* scene, int layerIndex)
    : ODShapeLayer(scene), m_layerIndex(layerIndex), m_creator(scene, this)
{
    // Both limits start at the layer's base. nextBottomZ() lowers the first and selectShapeById()
    // raises the second, so in layer 1 the first displayed record asks for 2999 and the first
    // selected shape gets 3001.
    setMinZValue(layerIndex * kZBand);
    setMaxZValue(layerIndex * kZBand);
}

// Defined here, where ODItemRegion is a complete type, because deleting the unique_ptr elements of
// m_regionItems requires it.
ShaperLayer::~ShaperLayer() = default;

// Looks among the ordinary shapes only and gives null for the id of a region item.
ODShape* ShaperLayer::find(qint64 id) const
{
    return shapeById(lowId(id));
}

// Each call goes one lower, so a record displayed later lies beneath the earlier ones: 2999, then
// 2998 in layer 1. The create functions call it before they check the geometry, so a failed record
// uses up a value too.
int ShaperLayer::nextBottomZ()
{
    setMinZValue(minZValue() - 1);
    return minZValue();
}

// Records into shapes ----------------------------------------------------------

qint64 ShaperLayer::displayShape(const ImageWndShape* record)
{
    if (!record)
        return -1;
    // An image scene must have a valid background image before it shows records; a line chart
    // scene has no such condition.
    if (!m_scene->isLineChart() && !isValidImage(m_scene->backgroundImage()))
        return -1;
    // The create functions take no argument and read the record from this member, so it has to be
    // set before the switch.
    m_record = record;
    // Has to come before creation, because a new shape copies the style the creator holds at that
    // moment.
    m_creator.reloadStyle();
    switch (shapeTypeToODKind(static_cast<int>(record->shapeType()))) {
    case 1: return createPointFromRecord();
    case 2: return createLineFromRecord();
    case 3: return createRect1FromRecord();
    case 4: return createRect2FromRecord();
    case 5: return createEllipseFromRecord();
    case 6: return createCircleFromRecord();
    case 7: return createPolygonFromRecord();
    case 8: return createPolylineFromRecord();
    case 10: return createTorusFromRecord();
    case 11: return createArcFromRecord();
    case 12: return createArrowFromRecord();
    case 24: return createRect2MatrixFromRecord();
    case 25: return createCircleMatrixFromRecord();
    case 26: return createRakeRect1FromRecord();
    case 27: return createRakeRect2FromRecord();
    case 28: return createSpokeTorusFromRecord();
    case 9: return createIrregularFromRecord();
    case 22: return createAnyPolygonFromRecord();
    // Regions, texts and images share code 0, so the record's own type decides between them.
    case 0:
        if (record->shapeType() == ImageWndShape::Region)
            return createRegionFromRecord();
        if (record->shapeType() == ImageWndShape::Text)
            return createTextFromRecord();
        if (record->shapeType() == ImageWndShape::Image)
            return createImageFromRecord();
        return -1;
    default:
        return -1;
    }
}

// Records that cannot be shown are skipped, so the result may be shorter than the input and
// positions need not match: three records of which the second fails give two ids.
QList<long> ShaperLayer::displayShapes(const QList<ImageWndShape>& records)
{
    QList<long> ids;
    for (int i = 0; i < records.size(); ++i) {
        const qint64 id = displayShape(&records[i]);
        if (id >= 0)
            ids.append(static_cast<long>(lowId(id)));
    }
    return ids;
}

// The other create functions follow the same steps: take a z, let the record unpack itself, return
// -1 if it is not of that type, otherwise return the id from the creator.
qint64 ShaperLayer::createLineFromRecord()
{
    const int z = nextBottomZ();
    KivPoint p1, p2;
    if (!m_record || !m_record->toLine(&p1, &p2))
        return -1;
    return m_creator.createLine(p1.x, p1.y, p2.x, p2.y, z);
}

qint64 ShaperLayer::createArrowFromRecord()
{
    const int z = nextBottomZ();
    KivPoint p1, p2;
    if (!m_record || !m_record->toArrow(&p1, &p2))
        return -1;
    return m_creator.createArrowLine(p1.x, p1.y, p2.x, p2.y, z);
}

qint64 ShaperLayer::createRegionFromRecord()
{
    const int z = nextBottomZ();
    KivRegion region;
    if (!m_record || !m_record->toRegion(&region))
        return -1;
    return m_creator.createRegion(region, z);
}

qint64 ShaperLayer::createPointFromRecord()
{
    const int z = nextBottomZ();
    KivPoint point;
    if (!m_record || !m_record->toPoint(&point))
        return -1;
    // A point record holds only a position; the size of the cross comes from the scene.
    return m_creator.createPoint(point.x, point.y, m_scene->getCrossSize(), z);
}

qint64 ShaperLayer::createRect1FromRecord()
{
    const int z = nextBottomZ();
    KivPoint p1, p2;
    if (!m_record || !m_record->toRect1(&p1, &p2))
        return -1;
    return m_creator.createRect1(p1.x, p1.y, p2.x, p2.y, z);
}

qint64 ShaperLayer::createRakeRect1FromRecord()
{
    // The result is dropped because the rake form keeps the z of its constructor. The call still
    // lowers the layer's bottom, so the next record is placed one step further down.
    nextBottomZ();
    KivPoint p1, p2;
    int direction = 0, count = 0;
    if (!m_record || !m_record->toRakeRect1(&p1, &p2, &direction, &count))
        return -1;
    return m_creator.createRakeRect1(p1.x, p1.y, p2.x, p2.y, direction, count);
}

qint64 ShaperLayer::createRect2FromRecord()
{
    const int z = nextBottomZ();
    KivPoint centre;
    double width = 0, height = 0, angle = 0;
    if (!m_record || !m_record->toRect2(&centre, &width, &height, &angle))
        return -1;
    // The angle is normalised before it reaches the shape, as for the rake rectangle and the
    // ellipse.
    return m_creator.createRect2(centre.x, centre.y, width, height, normalizeAngle(angle), z);
}

qint64 ShaperLayer::createRakeRect2FromRecord()
{
    nextBottomZ();
    KivPoint centre;
    double width = 0, height = 0, angle = 0;
    int direction = 0, count = 0;
    if (!m_record || !m_record->toRakeRect2(&centre, &width, &height, &angle, &direction, &count))
        return -1;
    return m_creator.createRakeRect2(centre.x, centre.y, width, height, normalizeAngle(angle), direction, count);
}

qint64 ShaperLayer::createRect2MatrixFromRecord()
{
    // As with the rake forms, only the lowering of the bottom matters here, since a matrix shape
    // keeps its own z.
    nextBottomZ();
    KivPointArray centres;
    double width = 0, height = 0, angle = 0;
    int count = 0;
    // The first argument would receive an overlay path, which an interactive shape does not use.
    // The centres, sizes and count are enough to build it.
    if (!m_record || !m_record->toRect2Matrix(nullptr, &centres, &width, &height, &angle, &count))
        return -1;
    return m_creator.createMatrixRect2(pairsOf(centres), width, height, angle, count);
}

qint64 ShaperLayer::createImageFromRecord()
{
    const int z = nextBottomZ();
    KivPoint topLeft;
    KivImage image;
    if (!m_record || !m_record->toImage(&topLeft, &image))
        return -1;
    // The image is a local that ends with this call; the shape lives on with the copy it makes.
    return m_creator.createImage(&image, topLeft, z);
}

qint64 ShaperLayer::createEllipseFromRecord()
{
    const int z = nextBottomZ();
    KivPoint centre;
    double a = 0, b = 0, angle = 0;
    if (!m_record || !m_record->toEllipse(&centre, &a, &b, &angle))
        return -1;
    return m_creator.createEllipse(centre.x, centre.y, a, b, normalizeAngle(angle), z);
}

qint64 ShaperLayer::createCircleFromRecord()
{
    const int z = nextBottomZ();
    KivPoint centre;
    double radius = 0;
    if (!m_record || !m_record->toCircle(&centre, &radius))
        return -1;
    return m_creator.createCircle(centre.x, centre.y, radius, z);
}

qint64 ShaperLayer::createPolygonFromRecord()
{
    const int z = nextBottomZ();
    KivPointArray points;
    if (!m_record || !m_record->toPolygon(&points))
        return -1;
    return m_creator.createPolygon(pairsOf(points), z);
}

qint64 ShaperLayer::createPolylineFromRecord()
{
    const int z = nextBottomZ();
    KivPointArray points;
    if (!m_record || !m_record->toPolyLine(&points))
        return -1;
    return m_creator.createPolyline(pairsOf(points), z);
}

qint64 ShaperLayer::createIrregularFromRecord()
{
    const int z = nextBottomZ();
    if (!m_record)
        return -1;
    KivPointArray points;
    KivContourArray contours;
    // Contours are tried first, and only a record without them is read as a single irregular line.
    // Points are appended contour by contour, so contours of 3 and 4 points give one line of 7,
    // with a segment joining the end of the first to the start of the second.
    if (m_record->toContours(&contours)) {
        // Several contours become one free line through all their points.
        for (int c = 0; c < contours.Length(); ++c) {
            KivPointArray part;
            contours[c].ToPointArray(&part);
            for (int i = 0; i < part.Length(); ++i)
                points.Append(part[i]);
        }
    } else if (!m_record->toIrregular(&points)) {
        return -1;
    }
    return m_creator.createAnyLine(pairsOf(points), z);
}

qint64 ShaperLayer::createAnyPolygonFromRecord()
{
    const int z = nextBottomZ();
    KivPointArray points;
    QVector<int> types;
    if (!m_record || !m_record->toAnyPolygon(&points, &types))
        return -1;
    // The types travel with the points, as the outline cannot be rebuilt from the points alone.
    return m_creator.createAnyPolygon(qPointsOf(points), types, z);
}

qint64 ShaperLayer::createTorusFromRecord()
{
    const int z = nextBottomZ();
    KivPoint centre;
    double a = 0, b = 0, start = 0, extent = 0;
    if (!m_record || !m_record->toTorus(&centre, &a, &b, &start, &extent))
        return -1;
    // The annulus stores its sweep with the opposite sign, so an extent of 90 is passed as -90.
    // changeShapeSize() does the same for a shape that exists; a change of sign convention has to
    // reach both.
    return m_creator.createAnnular(centre.x, centre.y, a, b, normalizeAngle(start), -extent, z);
}

qint64 ShaperLayer::createSpokeTorusFromRecord()
{
    const int z = nextBottomZ();
    KivPoint centre;
    double a = 0, b = 0, start = 0, extent = 0;
    int mode = 0, count = 0;
    if (!m_record || !m_record->toSpokeTorus(&centre, &a, &b, &start, &extent, &mode, &count))
        return -1;
    // Same sign change as for the plain annulus; mode and count pass through unchanged.
    return m_creator.createSpokeAnnular(centre.x, centre.y, a, b, normalizeAngle(start), -extent, mode, count, z);
}

qint64 ShaperLayer::createArcFromRecord()
{
    const int z = nextBottomZ();
    KivPoint centre;
    double radius = 0, start = 0, span = 0;
    if (!m_record || !m_record->toArc(&centre, &radius, &start, &span))
        return -1;
    // Unlike the annulus, an arc takes start and span exactly as the record gives them, without a
    // sign change.
    return m_creator.createARC(centre.x, centre.y, radius, start, span, z);
}

qint64 ShaperLayer::createCircleMatrixFromRecord()
{
    nextBottomZ();
    KivPointArray centres;
    double a = 0, b = 0;
    // -1 is the value that ShapeDrawRecord reads as every centre.
    int count = -1;
    if (!m_record || !m_record->toCircleMatrix(nullptr, &centres, &a, &b, &count))
        return -1;
    return m_creator.createMatrixCircle(pairsOf(centres), a, b, count);
}

qint64 ShaperLayer::createTextFromRecord()
{
    const int z = nextBottomZ();
    KivPoint anchor;
    KivVar text;
    KivFont font;
    if (!m_record || !m_record->toText(&anchor, &text, &font))
        return -1;
    return m_creator.createText(anchor.x, anchor.y, text, qFontOf(font, m_scene->getFont()), z);
}

// Shapes into records -----------------------------------------------------------

namespace {

// The first cast that succeeds settles the branch; if that shape then fails to give its values, no
// later branch is tried. *out is written only right before returning true, so a false result
// leaves it untouched, which the second attempt in shapeToRecord() relies on.
bool writeRecord(ODShape* shape, bool guided, ImageWndShape* out)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Dispatch on the real type: two classes may share a kind code.
    if (auto* line = castFor<ODLine, 2>(shape, guided)) {
        if (line->getLine(&x1, &y1, &x2, &y2)) {
            out->fromLine(KivPoint(x1, y1), KivPoint(x2, y2));
            return true;
        }
    } else if (auto* arrow = castFor<ODArrowLine, 12>(shape, guided)) {
        if (arrow->getParams(&x1, &y1, &x2, &y2)) {
            out->fromArrow(KivPoint(x1, y1), KivPoint(x2, y2));
            return true;
        }
    } else if (auto* ellipse = castFor<ODEllipse, 5>(shape, guided)) {
        double a = 0, b = 0, angle = 0;
        if (ellipse->getParams(&x1, &y1, &a, &b, &angle)) {
            out->fromEllipse(KivPoint(x1, y1), a, b, angle);
            return true;
        }
    } else if (auto* polygon = castFor<ODPolygon, 7>(shape, guided)) {
        KivPointArray points;
        if (polygon->getPoints(points)) {
            out->fromPolygon(points);
            return true;
        }
    } else if (auto* polyline = castFor<ODPolyline, 8>(shape, guided)) {
        KivPointArray points;
        if (polyline->getPoints(points)) {
            out->fromPolyLine(points);
            return true;
        }
    } else if (auto* point = castFor<ODPoint, 1>(shape, guided)) {
        if (point->getPos(&x1, &y1)) {
            out->fromPoint(KivPoint(x1, y1));
            return true;
        }
    } else if (auto* circle = castFor<ODCircle, 6>(shape, guided)) {
        double radius = 0;
        if (circle->getParams(&x1, &y1, &radius)) {
            out->fromCircle(KivPoint(x1, y1), radius);
            return true;
        }
    } else if (auto* rect = castFor<ODRect1, 3, 26>(shape, guided)) {
        int direction = 0, count = 0;
        // One class serves two record types. Kind 26 also carries direction and count, which a
        // plain rectangle record has no place for.
        if (rect->kind() == 26) {
            if (rect->getRakeParams(&x1, &y1, &x2, &y2, &direction, &count)) {
                out->fromRakeRect1(KivPoint(x1, y1), KivPoint(x2, y2), direction, count);
                return true;
            }
        } else if (rect->getRect(&x1, &y1, &x2, &y2)) {
            out->fromRect1(KivPoint(x1, y1), KivPoint(x2, y2));
            return true;
        }
    } else if (auto* annulus = castFor<ODAnnular, 10, 28>(shape, guided)) {
        double a = 0, b = 0, start = 0, extent = 0;
        int mode = 0, count = 0;
        // Kind 28 is the spoke form and has to be written with its mode and count, or they would
        // be lost on reading back.
        if (annulus->kind() == 28) {
            if (annulus->getSpokeParams(&x1, &y1, &a, &b, &start, &extent, &mode, &count)) {
                out->fromSpokeTorus(KivPoint(x1, y1), a, b, start, extent, mode, count);
                return true;
            }
        } else if (annulus->getParams(&x1, &y1, &a, &b, &start, &extent)) {
            out->fromTorus(KivPoint(x1, y1), a, b, start, extent);
            return true;
        }
    } else if (auto* arc = castFor<ODARC, 11>(shape, guided)) {
        double radius = 0, start = 0, span = 0;
        if (arc->getParams(&x1, &y1, &radius, &start, &span)) {
            out->fromArc(KivPoint(x1, y1), radius, start, span);
            return true;
        }
    } else if (auto* matrix = castFor<ODMatrixCircle, 25>(shape, guided)) {
        KivPointArray centres;
        double a = 0, b = 0;
        int count = 0;
        if (matrix->getParams(&centres, &a, &b, &count)) {
            out->fromCircleMatrix(centres, a, b, count);
            return true;
        }
    } else if (auto* text = castFor<ODText, 23>(shape, guided)) {
        // Position, text and font are read directly, so this branch cannot fail. The position is
        // the shape's own pos().
        out->fromText(KivPoint(text->pos().x(), text->pos().y()), narrowVarOf(text->text()), kivFontOf(text->font()));
        return true;
    } else if (auto* anyLine = castFor<ODAnyLine, 9, 13>(shape, guided)) {
        // Open and closed free lines alike.
        KivPointArray points;
        if (anyLine->getPoints(points)) {
            out->fromIrregular(points);
            return true;
        }
    } else if (auto* anyPolygon = castFor<ODAnyPolygon, 22>(shape, guided)) {
        KivPointArray points;
        QVector<int> types;
        if (anyPolygon->getPoints(&points, &types)) {
            out->fromAnyPolygon(points, types);
            return true;
        }
    } else if (auto* rect2 = castFor<ODRect2, 4, 27>(shape, guided)) {
        double angle = 0;
        int direction = 0, count = 0;
        if (rect2->kind() == 27) {
            if (rect2->getRakeParams(&x1, &y1, &x2, &y2, &angle, &direction, &count)) {
                // In this branch x1 and y1 are the centre, while x2 and y2 hold width and height
                // rather than a second corner.
                out->fromRakeRect2(KivPoint(x1, y1), x2, y2, angle, direction, count);
                return true;
            }
        } else if (rect2->getParams(&x1, &y1, &x2, &y2, &angle)) {
            out->fromRect2(KivPoint(x1, y1), x2, y2, angle);
            return true;
        }
    } else if (auto* image = castFor<ODImage, 3>(shape, guided)) {
        // An image shape reads back as the rectangle it fills.
        const QVector<double> p = image->params();
        // The four values are the two corners, x before y. Any other length means there is no
        // rectangle to report.
        if (p.size() == 4) {
            out->fromRect1(KivPoint(p[0], p[1]), KivPoint(p[2], p[3]));
            return true;
        }
    } else if (auto* matrix = castFor<ODMatrixRect2, 24>(shape, guided)) {
        KivPointArray centres;
        double angle = 0;
        int count = 0;
        if (matrix->getParams(&centres, &x1, &y1, &angle, &count)) {
            // The shared variables change meaning here: x1 is the width and y1 the height of each
            // rectangle, and the positions are in the centres.
            out->fromRect2Matrix(centres, x1, y1, angle, count);
            return true;
        }
    }
    return false;
}

} // namespace

bool ShaperLayer::shapeToRecord(ODShape* shape, ImageWndShape* out)
{
    // The second pass ignores kind codes. It catches a shape whose code is not listed for its
    // class, at the price of trying the casts one after another.
    if (!shape || !out)
        return false;
    // The classes of the shape's kind code first: a cast that fails walks
    // the class tree, and the whole chain costs more than reading the shape.
    return writeRecord(shape, true, out) || writeRecord(shape, false, out);
}

// Returns 0 when *out was filled and -1 otherwise. Ordinary shapes are searched first by the low
// half of the id, region items afterwards by the full id. If a shape is found but cannot be
// converted, the regions are not searched.
int ShaperLayer::getShape(qint64 id, ImageWndShape* out)
{
    if (!out)
        return -1;
    // Clients read shapes back in the order of the id list.
    if (ODShape* shape = shapeByIdReadingAhead(lowId(id))) {
        // A fresh record, so that nothing of what *out held before stays.
        ImageWndShape record;
        // Converting into a local first also means that *out keeps its old content when the
        // conversion fails.
        if (!shapeToRecord(shape, &record))
            return -1;
        *out = record;
        return 0;
    }
    for (const auto& item : m_regionItems) {
        if (item->id() == id) {
            KivRegion region;
            item->getRegion(&region);
            out->fromRegion(region);
            return 0;
        }
    }
    return -1;
}

// The class of the existing shape decides how the record is read, so a circle can only be changed
// by a circle record. In each branch the record is unpacked before a setter runs, so a mismatch
// returns false and leaves the shape as it was. Region items are not found here, and a class
// without a branch is refused.
bool ShaperLayer::changeShapeSize(qint64 id, const ImageWndShape& record)
{
    ODShape* shape = find(id);
    if (!shape)
        return false;
    KivPoint p1, p2;
    if (auto* line = dynamic_cast<ODLine*>(shape)) {
        if (!record.toLine(&p1, &p2))
            return false;
        line->setLine(p1.x, p1.y, p2.x, p2.y);
    } else if (auto* arrow = dynamic_cast<ODArrowLine*>(shape)) {
        if (!record.toArrow(&p1, &p2))
            return false;
        arrow->setParams(p1.x, p1.y, p2.x, p2.y);
    } else if (auto* ellipse = dynamic_cast<ODEllipse*>(shape)) {
        double a = 0, b = 0, angle = 0;
        if (!record.toEllipse(&p1, &a, &b, &angle))
            return false;
        ellipse->setParams(p1.x, p1.y, a, b, angle);
    } else if (auto* polygon = dynamic_cast<ODPolygon*>(shape)) {
        KivPointArray points;
        if (!record.toPolygon(&points))
            return false;
        polygon->setPoints(qPointsOf(points));
    } else if (auto* polyline = dynamic_cast<ODPolyline*>(shape)) {
        KivPointArray points;
        if (!record.toPolyLine(&points))
            return false;
        polyline->setPoints(qPointsOf(points));
    } else if (auto* point = dynamic_cast<ODPoint*>(shape)) {
        if (!record.toPoint(&p1))
            return false;
        point->setPos(p1.x, p1.y);
    } else if (auto* circle = dynamic_cast<ODCircle*>(shape)) {
        double radius = 0;
        if (!record.toCircle(&p1, &radius))
            return false;
        circle->setParams(p1.x, p1.y, radius);
    } else if (auto* rect = dynamic_cast<ODRect1*>(shape)) {
        // The rake form is turned away, because a plain rectangle record has no direction or count
        // for it.
        if (rect->kind() != 3 || !record.toRect1(&p1, &p2))
            return false;
        rect->setRect(p1.x, p1.y, p2.x, p2.y);
    } else if (auto* annulus = dynamic_cast<ODAnnular*>(shape)) {
        double a = 0, b = 0, start = 0, extent = 0;
        // Only the plain annulus is accepted; the spoke form also needs a mode and a count.
        if (annulus->kind() != 10 || !record.toTorus(&p1, &a, &b, &start, &extent))
            return false;
        // The extent is negated just as on creation, so the resized annulus sweeps the same way as
        // a new one.
        annulus->setParams(p1.x, p1.y, a, b, start, -extent);
    } else if (auto* matrix = dynamic_cast<ODMatrixCircle*>(shape)) {
        KivPointArray centres;
        double a = 0, b = 0;
        int count = -1;
        if (!record.toCircleMatrix(nullptr, &centres, &a, &b, &count))
            return false;
        matrix->setParams(pairsOf(centres), a, b, count);
    } else if (auto* anyLine = dynamic_cast<ODAnyLine*>(shape)) {
        KivPointArray points;
        if (!record.toIrregular(&points))
            return false;
        anyLine->setPoints(qPointsOf(points));
    } else if (auto* rect2 = dynamic_cast<ODRect2*>(shape)) {
        double width = 0, height = 0, angle = 0;
        if (rect2->kind() != 4 || !record.toRect2(&p1, &width, &height, &angle))
            return false;
        // Takes the centre and the full sizes, whereas setRect of ODRect1 above takes two corners.
        // The angle is not part of it and has to be set separately.
        rect2->setRect(p1.x, p1.y, width, height);
        rect2->setAngle(angle);
    } else if (auto* matrix = dynamic_cast<ODMatrixRect2*>(shape)) {
        KivPointArray centres;
        double width = 0, height = 0, angle = 0;
        int count = 0;
        if (!record.toRect2Matrix(nullptr, &centres, &width, &height, &angle, &count))
            return false;
        matrix->setParams(pairsOf(centres), width, height, count);
        matrix->setAngle(angle);
    } else {
        return false;
    }
    // One refresh after the setters serves all branches, so a new branch must fall through to here
    // rather than return true itself.
    shape->updateItem();
    return true;
}

// Whole layer -------------------------------------------------------------------

void ShaperLayer::updateShapesForView(int viewChange)
{
    ODShapeLayer::updateShapesForView(viewChange);
    // Region items are not in the base class's container, so its update does not reach them.
    for (const auto& item : m_regionItems)
        item->onZoomChanged(viewChange);
}

void ShaperLayer::updateHasShapes()
{
    // While a region item is left, the layer counts as having shapes and the flag set by
    // addRegionItem() stands. The base class decides only once the list is empty.
    if (m_regionItems.empty())
        ODShapeLayer::updateHasShapes();
}

// Items are tested in the order they were added, so where two overlap the earlier one is returned.
// Hidden items are passed over. The layer keeps ownership, and the pointer is valid only until the
// item is removed.
ODItemRegion* ShaperLayer::regionItemAt(const QPointF& point)
{
    for (const auto& item : m_regionItems) {
        if (item->isVisible() && item->contains(point))
            return item.get();
    }
    return nullptr;
}

// Ordinary shapes come first in their own order, region items after them. getShape() accepts ids
// from both parts.
QList<long> ShaperLayer::shapeIds() const
{
    QList<long> ids = shapeIdsInOrder();
    for (const auto& item : m_regionItems)
        ids.append(item->id());
    return ids;
}

// Takes ownership of the item, which must not be deleted elsewhere afterwards. Null is ignored.
void ShaperLayer::addRegionItem(ODItemRegion* item)
{
    if (!item)
        return;
    m_regionItems.emplace_back(item);
    setHasShapes();
}

void ShaperLayer::clearRegionItems()
{
    m_regionItems.clear();
    // Has to follow the clearing, since updateHasShapes() does nothing while items remain.
    updateHasShapes();
}

void ShaperLayer::removeRegionItem(qint64 id)
{
    // remove_if only moves the kept items to the front; the erase below is what destroys the
    // removed one.
    const auto gone = std::remove_if(m_regionItems.begin(), m_regionItems.end(),
                                     [id](const std::unique_ptr<ODItemRegion>& item) { return item->id() == id; });
    if (gone != m_regionItems.end()) {
        m_regionItems.erase(gone, m_regionItems.end());
        // The class name in the call picks the base version even where the scene's class overrides
        // it. The view is refreshed only if an item was actually removed.
        m_scene->AbstractCtrlscene::updateView();
    }
    updateHasShapes();
}

// Per-shape services ---------------------------------------------------------------

int ShaperLayer::setShapeSelectable(qint64 id, bool on)
{
    // The int functions from here on share one convention: -1 if no ordinary shape has the id, 0
    // once the call was passed on. The 0 says nothing about whether the shape accepted the value.
    ODShape* shape = find(id);
    if (!shape)
        return -1;
    shape->setSelectable(on);
    return 0;
}

// Unlike most of the setters around it, this one also reaches region items, after the ordinary
// shapes have been searched.
int ShaperLayer::setShapeVisible(qint64 id, bool visible)
{
    if (ODShape* shape = find(id)) {
        shape->setVisible(visible);
        if (visible) {
            m_creator.reloadStyle();
            shape->updateItem();
        } else {
            // A shape must not stay selected while hidden; selectShapeById() refuses hidden shapes
            // for its part.
            shape->unselect();
            shape->clearItem();
        }
        m_scene->AbstractCtrlscene::updateView();
        return 0;
    }
    for (const auto& item : m_regionItems) {
        if (item->id() == id) {
            // Only the item's own state changes here; regionItemAt() then skips it while it is
            // hidden.
            item->setVisible(visible);
            return 0;
        }
    }
    return -1;
}

int ShaperLayer::setShapeMovable(qint64 id, bool on)
{
    ODShape* shape = find(id);
    if (!shape)
        return -1;
    shape->setMovable(on);
    return 0;
}

int ShaperLayer::setShapeResizable(qint64 id, bool on)
{
    ODShape* shape = find(id);
    if (!shape)
        return -1;
    shape->setResizable(on);
    return 0;
}

bool ShaperLayer::isShapeMovable(qint64 id)
{
    ODShape* shape = find(id);
    // False means either that the shape is fixed or that the id is unknown.
    return shape && shape->isMovable();
}

void ShaperLayer::setShapePointSize(qint64 id, int size)
{
    // A dynamic_cast of null gives null, so an unknown id and a shape that is not a point both end
    // in the branch below.
    auto* point = dynamic_cast<ODPoint*>(find(id));
    if (!point) {
        updateShapeScale();
        return;
    }
    point->setSize(size);
    point->updateItem();
}

void ShaperLayer::setShapeBrush(qint64 id, const QColor& color)
{
    ODShape* shape = find(id);
    // An unknown id still updates the scale of the layer's shapes, as in setShapePointSize() and
    // setShapeColor().
    if (!shape) {
        updateShapeScale();
        return;
    }
    shape->setBrushColor(color);
    shape->updateItem();
}

void ShaperLayer::setShapeColor(qint64 id, const QColor& color, int width)
{
    ODShape* shape = find(id);
    if (!shape) {
        updateShapeScale();
        return;
    }
    shape->setPenColor(color);
    shape->setPenWidth(static_cast<float>(width));
    // A hidden shape takes the new colour and width without being refreshed; setShapeVisible()
    // calls updateItem() when it is shown again.
    if (shape->isVisible())
        shape->updateItem();
}

void ShaperLayer::setShapeToolTip(qint64 id, const QString& text)
{
    if (ODShape* shape = find(id))
        shape->setToolTip(text);
}

void ShaperLayer::setShapeToolTips(const QList<qint64>& ids, const QStringList& texts)
{
    int next = 0;
    for (qint64 id : ids) {
        if (next >= texts.size())
            return;
        // A text is used up only when a shape is found. With ids 7, 8 and 9, of which 8 is
        // unknown, and texts A, B and C, shape 7 gets A and shape 9 gets B. The loop ends early
        // when the texts run out.
        if (ODShape* shape = find(id))
            shape->setToolTip(texts[next++]);
    }
}

void ShaperLayer::setShapeToolTipDirect(qint64 id, int edge)
{
    if (ODShape* shape = find(id))
        shape->setToolTipDirect(edge);
}

bool ShaperLayer::getShapeToolTip(qint64 id, QString* out)
{
    ODShape* shape = find(id);
    // True needs a known id, a non-null `out` and a shape that reports a tool tip.
    return shape && out && shape->toolTip(out);
}

void ShaperLayer::showShapeToolTips(const QList<qint64>& ids, bool show)
{
    for (qint64 id : ids)
        showShapeToolTip(id, show);
}

void ShaperLayer::showShapeToolTip(qint64 id, bool show)
{
    if (ODShape* shape = find(id))
        shape->showToolTip(show);
}

void ShaperLayer::isShowShapeToolTip(qint64 id, bool* out)
{
    ODShape* shape = find(id);
    // *out is left alone for an unknown id, so the caller has to give it a starting value.
    if (shape && out)
        shape->isShowToolTip(out);
}

void ShaperLayer::setShapeToTop(qint64 id)
{
    if (ODShape* shape = find(id))
        shape->setToTop();
}

int ShaperLayer::shapeHighLightPointIndex(qint64 id, int* out)
{
    ODShape* shape = find(id);
    if (!shape)
        return -1;
    // The index comes back through `out`; the return value only tells whether the shape was found.
    shape->highLightPointIndex(out);
    return 0;
}

int ShaperLayer::setShapeHighLightPointIndex(qint64 id, int index)
{
    ODShape* shape = find(id);
    if (!shape)
        return -1;
    shape->setHighLightPointIndex(index);
    return 0;
}

int ShaperLayer::shapeHighLightPointSize(qint64 id, int handle, int* out)
{
    ODShape* shape = find(id);
    if (!shape)
        return -1;
    shape->highLightPointSize(handle, out);
    return 0;
}

int ShaperLayer::setShapeHighLightPointSize(qint64 id, int handle, int size)
{
    ODShape* shape = find(id);
    if (!shape)
        return -1;
    shape->setHighLightPointSize(handle, size);
    // Changing the size also refreshes the view, through the base scene's own updateView().
    m_scene->AbstractCtrlscene::updateView();
    return 0;
}

int ShaperLayer::setShapeHighLightPointColor(qint64 id, int handle, const QColor& color)
{
    ODShape* shape = find(id);
    if (!shape)
        return -1;
    shape->setHighLightPointColor(handle, color);
    return 0;
}

int ShaperLayer::setHandlePointIsSelectEnable(qint64 id, int handle, bool on)
{
    ODShape* shape = find(id);
    if (!shape)
        return -1;
    shape->setHandlePointIsSelectEnable(handle, on);
    return 0;
}

int ShaperLayer::handlePointIsSelectEnable(qint64 id, int handle, bool* out)
{
    ODShape* shape = find(id);
    if (!shape)
        return -1;
    shape->handlePointIsSelectEnable(handle, out);
    return 0;
}

int ShaperLayer::setHandlePointShowNumberEnable(qint64 id, bool on)
{
    ODShape* shape = find(id);
    if (!shape)
        return -1;
    shape->setHandlePointShowNumberEnable(on);
    return 0;
}

int ShaperLayer::handlePointShowNumberEnable(qint64 id, bool* out)
{
    ODShape* shape = find(id);
    if (!shape)
        return -1;
    // A null `out` is allowed and turns the call into a check that the id exists.
    if (out)
        *out = shape->handlePointShowNumberEnable();
    return 0;
}

int ShaperLayer::setShapeInfo(qint64 id, const QString& info)
{
    ODShape* shape = find(id);
    if (!shape)
        return -1;
    shape->setInfo(info);
    return 0;
}

int ShaperLayer::readShapeInfo(qint64 id, QString& info)
{
    ODShape* shape = find(id);
    if (!shape)
        return -1;
    // `info` keeps its previous text when the id is unknown, because the early return comes first.
    shape->readInfo(&info);
    return 0;
}

int ShaperLayer::removeFromShapeMenu(qint64 id)
{
    // The layer only checks that the shape is its own; the menu entry belongs to the selection
    // tool, which knows shapes by the low half of the id.
    if (!find(id))
        return -1;
    ToolRegistry::instance()->selectionTool()->removeShapeFromMenu(lowId(id));
    return 0;
}

int ShaperLayer::clearShapeMenu()
{
    // Nothing here names the layer: the tool comes from the registry's instance, and its whole
    // shape menu is cleared.
    ToolRegistry::instance()->selectionTool()->clearShapeMenu();
    return 0;
}

void ShaperLayer::selectShapeById(qint64 id)
{
    ODShape* shape = find(id);
    if (!shape || !shape->isVisible())
        return;
    selectShape(shape, isBoxSelectEnabled());
    // The limit is raised before it is assigned, so each selected shape gets a z above those
    // selected before it: 3001, then 3002 in layer 1. Doing it the other way round would leave the
    // new shape level with the last one.
    setMaxZValue(maxZValue() + 1);
    shape->setZValue(maxZValue());
    shape->select(true);
}

void ShaperLayer::setRectEdgeFixed(qint64 id, int edge, bool on)
{
    // The edge functions work on one class each. An unknown id or a shape of another class gives a
    // null cast, and the call has no effect.
    if (auto* rect = dynamic_cast<ODRect1*>(find(id)))
        rect->setFixEdge(edge, on);
}

void ShaperLayer::setRectEdgeValue(qint64 id, int edge, double value)
{
    if (auto* rect = dynamic_cast<ODRect1*>(find(id)))
        rect->setFixValue(edge, value);
}

void ShaperLayer::setLineEdgeFixed(qint64 id, int edge, bool on)
{
    // The same guard for lines: the id of an arrow line or a rectangle is ignored unless its class
    // derives from ODLine.
    if (auto* line = dynamic_cast<ODLine*>(find(id)))
        line->setFixEdge(edge, on);
}

void ShaperLayer::setLineEdgeValue(qint64 id, int edge, double value)
{
    if (auto* line = dynamic_cast<ODLine*>(find(id)))
        line->setFixValue(edge, value);
}

void ShaperLayer::setLineOrientation(qint64 id, int orientation)
{
    if (auto* line = dynamic_cast<ODLine*>(find(id)))
        line->setOrientation(orientation);
}

void ShaperLayer::setLineAutoTip(qint64 id, bool on)
{
    if (auto* line = dynamic_cast<ODLine*>(find(id)))
        line->setAutoTip(on);
}

void ShaperLayer::updateShapeForView(qint64 id, int viewChange)
{
    // Maps a single shape again after a view change, while updateShapesForView() handles the whole
    // layer. Region items are not covered here.
    if (ODShape* shape = find(id))
        shape->mapValueToScene(viewChange);
}
