/*
 * Stores one drawable shape as a kind plus a common set of fields in a reference-counted record.
 * Each from-method obtains a writable record through detach, sets the kind and fills the fields
 * that kind uses; the matching to-method checks the kind and reads the same fields back. Copies
 * share a record until one of them is written to. The conversions at the end map region and
 * overlay containers onto these methods by type. Since the fields a to d, points and ints mean
 * something different for each kind, a writer, its reader and both conversions must change
 * together.
 */
#include "ImageWndShape.h"

#include "ImageWndShapeData.h"

#include <algorithm>
#include <cmath>

namespace {

// Count stored as a double in the matrix kinds, read back as the int the
// writer was given (truncated toward zero, saturated for foreign values).
int storedCount(double value)
{
    // NaN and infinities must be caught first, because converting them to int is undefined. After
    // the range checks, 1e12 gives 2147483647 and 3.9 gives 3.
    if (!std::isfinite(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    // The lowest int is written as a subtraction because 2147483648 does not fit an int literal.
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

// How many matrix elements a count selects: -1 means all, any other
// negative count none, as the drawn records read it.
int matrixElements(int available, int count)
{
    // With 5 elements available, a count of 3 gives 3, 9 gives 5, -1 gives 5 and -4 gives 0, so
    // the result can be used directly as a loop bound.
    if (count == -1 || count > available)
        return available;
    return std::max(count, 0);
}

// Makes each output pointer of the readers optional: a null one is skipped.
template <class T>
void put(T* out, const T& value)
{
    if (out)
        *out = value;
}

int intAt(const QVector<int>& ints, int index)
{
    // A missing entry reads as 0, so a short list never causes a read past its end. The index must
    // not be negative.
    return index < ints.size() ? ints[index] : 0;
}

} // namespace

// No reference is added here, so a new record has to start with a count of one for the
// destructor's release to free it.
ImageWndShape::ImageWndShape() : m_data(new ImageWndShapeData) {}

// Copying costs one atomic increment, whatever the record holds; points, images and regions are
// shared with the source.
ImageWndShape::ImageWndShape(const ImageWndShape& other) : m_data(other.m_data)
{
    m_data->refCount.ref();
}

ImageWndShape::~ImageWndShape()
{
    // deref returns false when the count reaches zero, which makes the last holder delete the
    // record.
    if (!m_data->refCount.deref())
        delete m_data;
}

ImageWndShape& ImageWndShape::operator=(const ImageWndShape& other)
{
    // Reference first, release second: self-assignment stays safe.
    other.m_data->refCount.ref();
    // When a sole owner is assigned to itself, the count goes from 1 to 2 and back to 1, so the
    // record survives.
    if (!m_data->refCount.deref())
        delete m_data;
    m_data = other.m_data;
    return *this;
}

ImageWndShape::ImageWndShapeType ImageWndShape::shapeType() const
{
    return static_cast<ImageWndShapeType>(m_data->kind);
}

// Gives a writer a record that no other shape sees. An unshared record is reused with its old
// contents, a shared one is replaced by a new one, so a writer must set every field its kind reads
// and may not rely on earlier values.
ImageWndShapeData& ImageWndShape::detach()
{
    if (m_data->refCount.loadAcquire() > 1) {
        // A shared record is never copied: the writer starts afresh.
        auto* fresh = new ImageWndShapeData;
        // Another holder may have let go since the count was read. If this release turns out to be
        // the last, the old record is deleted here.
        if (!m_data->refCount.deref())
            delete m_data;
        m_data = fresh;
    }
    return *m_data;
}

void ImageWndShape::clear()
{
    // Only the kind changes. On an unshared record, points, image or region stay in memory until
    // they are overwritten or the record is freed.
    detach().kind = Empty;
}

// Writers ------------------------------------------------------------------

void ImageWndShape::fromPoint(const KivPoint& point)
{
    ImageWndShapeData& d = detach();
    d.kind = Point;
    d.p1 = point;
}

// The corners are stored in the order given, without sorting, and toRect1 returns them the same
// way.
void ImageWndShape::fromRect1(const KivPoint& corner1, const KivPoint& corner2)
{
    ImageWndShapeData& d = detach();
    d.kind = Rect1;
    d.p1 = corner1;
    d.p2 = corner2;
}

void ImageWndShape::fromCircle(const KivPoint& centre, double radius)
{
    ImageWndShapeData& d = detach();
    d.kind = Circle;
    d.p1 = centre;
    d.a = radius;
}

// Uses all four numbers: radii in a and b, angles in c and d. fromSpokeTorus follows the same
// layout and puts its two counts in ints.
void ImageWndShape::fromTorus(const KivPoint& centre, double radius1, double radius2, double startAngle,
                              double sweepAngle)
{
    ImageWndShapeData& d = detach();
    d.kind = Torus;
    d.p1 = centre;
    d.a = radius1;
    d.b = radius2;
    d.c = startAngle;
    d.d = sweepAngle;
}

// Sizes go to a and b and the angle to c, a layout shared with fromEllipse, fromRakeRect2 and
// fromRect2Matrix.
void ImageWndShape::fromRect2(const KivPoint& centre, double size1, double size2, double angle)
{
    ImageWndShapeData& d = detach();
    d.kind = Rect2;
    d.p1 = centre;
    d.a = size1;
    d.b = size2;
    d.c = angle;
}

void ImageWndShape::fromLine(const KivPoint& start, const KivPoint& end)
{
    ImageWndShapeData& d = detach();
    d.kind = Line;
    d.p1 = start;
    d.p2 = end;
}

void ImageWndShape::fromEllipse(const KivPoint& centre, double axis1, double axis2, double angle)
{
    ImageWndShapeData& d = detach();
    d.kind = Ellipse;
    d.p1 = centre;
    d.a = axis1;
    d.b = axis2;
    d.c = angle;
}

// With a single radius the angles move up to b and c, unlike the torus, which keeps them in c and
// d. Reading an arc with the torus layout would mix them up.
void ImageWndShape::fromArc(const KivPoint& centre, double radius, double startAngle, double span)
{
    ImageWndShapeData& d = detach();
    d.kind = Arc;
    d.p1 = centre;
    d.a = radius;
    d.b = startAngle;
    d.c = span;
}

// Polygon, PolyLine, Irregular, AnyPolygon and the matrix kinds all keep their vertices or centres
// in points, so the kind alone tells them apart.
void ImageWndShape::fromPolygon(const KivPointArray& vertices)
{
    ImageWndShapeData& d = detach();
    d.kind = Polygon;
    d.points = vertices;
}

void ImageWndShape::fromIrregular(const KivPointArray& points)
{
    ImageWndShapeData& d = detach();
    d.kind = Irregular;
    d.points = points;
}

void ImageWndShape::fromIrregular(const KivContour& contour)
{
    ImageWndShapeData& d = detach();
    d.kind = Irregular;
    // The contour is turned into points at once, so both overloads leave the same form and either
    // toIrregular can read it. The contour itself is not kept.
    contour.ToPointArray(&d.points);
}

void ImageWndShape::fromRegion(const KivRegion& region)
{
    ImageWndShapeData& d = detach();
    d.kind = Region;
    d.region = region;
}

void ImageWndShape::fromText(const KivPoint& anchor, const KivVar& text, const KivFont& font)
{
    ImageWndShapeData& d = detach();
    d.kind = Text;
    d.p1 = anchor;
    d.text = text;
    d.font = font;
}

void ImageWndShape::fromArrow(const KivPoint& start, const KivPoint& end)
{
    ImageWndShapeData& d = detach();
    d.kind = Arrow;
    d.p1 = start;
    d.p2 = end;
}

void ImageWndShape::fromContours(const KivContourArray& contours)
{
    ImageWndShapeData& d = detach();
    d.kind = Contours;
    d.contours = contours;
}

// The number of centres and the count are independent: count is stored unchecked and is limited to
// the available centres only when toRect2Matrix builds a path.
void ImageWndShape::fromRect2Matrix(const KivPointArray& centres, double size1, double size2, double angle,
                                    int count)
{
    ImageWndShapeData& d = detach();
    d.kind = Rect2Matrix;
    d.points = centres;
    d.a = size1;
    d.b = size2;
    d.c = angle;
    // A double holds every int exactly, so the count survives the round trip; storedCount turns it
    // back.
    d.d = count;
}

void ImageWndShape::fromCircleMatrix(const KivPointArray& centres, double radius1, double radius2, int count)
{
    ImageWndShapeData& d = detach();
    d.kind = CircleMatrix;
    d.points = centres;
    d.a = radius1;
    d.b = radius2;
    // Here the count sits in c, because a circle matrix has no angle; the rectangle matrix keeps
    // it in d.
    d.c = count;
}

void ImageWndShape::fromPolyLine(const KivPointArray& vertices)
{
    ImageWndShapeData& d = detach();
    d.kind = PolyLine;
    d.points = vertices;
}

// The flags are stored as given, without comparing their number with the vertices.
void ImageWndShape::fromAnyPolygon(const KivPointArray& vertices, const QVector<int>& segmentFlags)
{
    ImageWndShapeData& d = detach();
    d.kind = AnyPolygon;
    d.points = vertices;
    d.ints = segmentFlags;
}

void ImageWndShape::fromImage(const KivPoint& topLeft, const KivImage& image)
{
    ImageWndShapeData& d = detach();
    d.kind = Image;
    d.p1 = topLeft;
    d.image = image;
}

void ImageWndShape::fromRakeRect1(const KivPoint& corner1, const KivPoint& corner2, int rake1, int rake2)
{
    ImageWndShapeData& d = detach();
    d.kind = RakeRect1;
    d.p1 = corner1;
    d.p2 = corner2;
    // Assigning the list replaces older entries, so flags left by an earlier AnyPolygon in the
    // same record cannot be read as rake values.
    d.ints = {rake1, rake2};
}

void ImageWndShape::fromRakeRect2(const KivPoint& centre, double size1, double size2, double angle, int rake1,
                                  int rake2)
{
    ImageWndShapeData& d = detach();
    d.kind = RakeRect2;
    d.p1 = centre;
    d.a = size1;
    d.b = size2;
    d.c = angle;
    d.ints = {rake1, rake2};
}

void ImageWndShape::fromSpokeTorus(const KivPoint& centre, double radius1, double radius2, double startAngle,
                                   double sweepAngle, int spoke1, int spoke2)
{
    ImageWndShapeData& d = detach();
    d.kind = SpokeTorus;
    d.p1 = centre;
    d.a = radius1;
    d.b = radius2;
    d.c = startAngle;
    d.d = sweepAngle;
    d.ints = {spoke1, spoke2};
}

// Readers ------------------------------------------------------------------

bool ImageWndShape::toPoint(KivPoint* point) const
{
    // A mismatch leaves the outputs untouched; the other to-methods follow the same rule, except
    // toRoi and toOverlay, which write their output in either case.
    if (m_data->kind != Point)
        return false;
    put(point, m_data->p1);
    return true;
}

bool ImageWndShape::toRect1(KivPoint* corner1, KivPoint* corner2) const
{
    if (m_data->kind != Rect1)
        return false;
    put(corner1, m_data->p1);
    put(corner2, m_data->p2);
    return true;
}

bool ImageWndShape::toCircle(KivPoint* centre, double* radius) const
{
    if (m_data->kind != Circle)
        return false;
    put(centre, m_data->p1);
    put(radius, m_data->a);
    return true;
}

bool ImageWndShape::toTorus(KivPoint* centre, double* radius1, double* radius2, double* startAngle,
                            double* sweepAngle) const
{
    if (m_data->kind != Torus)
        return false;
    put(centre, m_data->p1);
    put(radius1, m_data->a);
    put(radius2, m_data->b);
    put(startAngle, m_data->c);
    put(sweepAngle, m_data->d);
    return true;
}

bool ImageWndShape::toRect2(KivPoint* centre, double* size1, double* size2, double* angle) const
{
    if (m_data->kind != Rect2)
        return false;
    put(centre, m_data->p1);
    put(size1, m_data->a);
    put(size2, m_data->b);
    put(angle, m_data->c);
    return true;
}

bool ImageWndShape::toLine(KivPoint* start, KivPoint* end) const
{
    if (m_data->kind != Line)
        return false;
    put(start, m_data->p1);
    put(end, m_data->p2);
    return true;
}

bool ImageWndShape::toEllipse(KivPoint* centre, double* axis1, double* axis2, double* angle) const
{
    if (m_data->kind != Ellipse)
        return false;
    put(centre, m_data->p1);
    put(axis1, m_data->a);
    put(axis2, m_data->b);
    put(angle, m_data->c);
    return true;
}

// Reads b as the start angle and c as the span, in step with fromArc.
bool ImageWndShape::toArc(KivPoint* centre, double* radius, double* startAngle, double* span) const
{
    if (m_data->kind != Arc)
        return false;
    put(centre, m_data->p1);
    put(radius, m_data->a);
    put(startAngle, m_data->b);
    put(span, m_data->c);
    return true;
}

bool ImageWndShape::toPolygon(KivPointArray* vertices) const
{
    if (m_data->kind != Polygon)
        return false;
    put(vertices, m_data->points);
    return true;
}

bool ImageWndShape::toIrregular(KivPointArray* points) const
{
    if (m_data->kind != Irregular)
        return false;
    put(points, m_data->points);
    return true;
}

bool ImageWndShape::toIrregular(KivContour* contour) const
{
    if (m_data->kind != Irregular)
        return false;
    // The null check is written out because the contour fills itself through a member call, which
    // put cannot make.
    if (contour)
        contour->FromPointArray(m_data->points);
    return true;
}

bool ImageWndShape::toRegion(KivRegion* region) const
{
    if (m_data->kind != Region)
        return false;
    put(region, m_data->region);
    return true;
}

bool ImageWndShape::toText(KivPoint* anchor, KivVar* text, KivFont* font) const
{
    if (m_data->kind != Text)
        return false;
    put(anchor, m_data->p1);
    put(text, m_data->text);
    // The font is optional in the record; if none is set, a default-constructed one is handed out.
    put(font, m_data->font.value_or(KivFont()));
    return true;
}

bool ImageWndShape::toArrow(KivPoint* start, KivPoint* end) const
{
    if (m_data->kind != Arrow)
        return false;
    put(start, m_data->p1);
    put(end, m_data->p2);
    return true;
}

bool ImageWndShape::toContours(KivContourArray* contours) const
{
    if (m_data->kind != Contours)
        return false;
    put(contours, m_data->contours);
    return true;
}

// Returns the stored parameters and, if path is given, also adds one rectangle per selected centre
// to it. The path is not cleared first.
bool ImageWndShape::toRect2Matrix(KivOverlayPath* path, KivPointArray* centres, double* size1, double* size2,
                                  double* angle, int* count) const
{
    const ImageWndShapeData& d = *m_data;
    if (d.kind != Rect2Matrix)
        return false;
    const int stored = storedCount(d.d);
    put(size1, d.a);
    put(size2, d.b);
    put(angle, d.c);
    // The caller gets the count as stored, so -1 stays -1. With 5 centres and a count of 9, count
    // reports 9 while the path receives 5 rectangles.
    put(count, stored);
    put(centres, d.points);
    if (path) {
        const int n = matrixElements(d.points.Length(), stored);
        for (int i = 0; i < n; ++i)
            path->AddRect2(d.points[i], d.a, d.b, d.c);
    }
    return true;
}

bool ImageWndShape::toCircleMatrix(KivOverlayPath* path, KivPointArray* centres, double* radius1,
                                   double* radius2, int* count) const
{
    const ImageWndShapeData& d = *m_data;
    if (d.kind != CircleMatrix)
        return false;
    const int stored = storedCount(d.c);
    put(radius1, d.a);
    put(radius2, d.b);
    put(count, stored);
    put(centres, d.points);
    if (path) {
        const int n = matrixElements(d.points.Length(), stored);
        // Each element is added as a torus from 0 with a sweep of 360, a full ring between the two
        // radii, since the record holds no angles for it.
        for (int i = 0; i < n; ++i)
            path->AddTorus(d.points[i], d.a, d.b, 0.0, 360.0);
    }
    return true;
}

bool ImageWndShape::toPolyLine(KivPointArray* vertices) const
{
    if (m_data->kind != PolyLine)
        return false;
    put(vertices, m_data->points);
    return true;
}

bool ImageWndShape::toAnyPolygon(KivPointArray* vertices, QVector<int>* segmentFlags) const
{
    if (m_data->kind != AnyPolygon)
        return false;
    put(vertices, m_data->points);
    put(segmentFlags, m_data->ints);
    return true;
}

bool ImageWndShape::toImage(KivPoint* topLeft, KivImage* image) const
{
    if (m_data->kind != Image)
        return false;
    put(topLeft, m_data->p1);
    put(image, m_data->image);
    return true;
}

bool ImageWndShape::toRakeRect1(KivPoint* corner1, KivPoint* corner2, int* rake1, int* rake2) const
{
    if (m_data->kind != RakeRect1)
        return false;
    put(corner1, m_data->p1);
    put(corner2, m_data->p2);
    // Both values go through intAt, so a record with fewer than two entries yields 0 for the
    // missing ones.
    put(rake1, intAt(m_data->ints, 0));
    put(rake2, intAt(m_data->ints, 1));
    return true;
}

bool ImageWndShape::toRakeRect2(KivPoint* centre, double* size1, double* size2, double* angle, int* rake1,
                                int* rake2) const
{
    if (m_data->kind != RakeRect2)
        return false;
    put(centre, m_data->p1);
    put(size1, m_data->a);
    put(size2, m_data->b);
    put(angle, m_data->c);
    put(rake1, intAt(m_data->ints, 0));
    put(rake2, intAt(m_data->ints, 1));
    return true;
}

bool ImageWndShape::toSpokeTorus(KivPoint* centre, double* radius1, double* radius2, double* startAngle,
                                 double* sweepAngle, int* spoke1, int* spoke2) const
{
    if (m_data->kind != SpokeTorus)
        return false;
    put(centre, m_data->p1);
    put(radius1, m_data->a);
    put(radius2, m_data->b);
    put(startAngle, m_data->c);
    put(sweepAngle, m_data->d);
    put(spoke1, intAt(m_data->ints, 0));
    put(spoke2, intAt(m_data->ints, 1));
    return true;
}

// Conversions to and from the region and overlay containers ---------------

void ImageWndShape::fromRoi(const KivROI& roi)
{
    // The locals are reused by the cases: p1 is a corner, a centre, a start or a point, and a to d
    // follow the argument order of the getter and the writer.
    KivPoint p1;
    KivPoint p2;
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
    KivPointArray points;
    switch (roi.ROIType()) {
    case KIV_ROI_RECT1:
        roi.GetRect1(&p1, &p2);
        fromRect1(p1, p2);
        break;
    case KIV_ROI_CIRCLE:
        roi.GetCircle(&p1, &a);
        fromCircle(p1, a);
        break;
    case KIV_ROI_TORUS:
        roi.GetTorus(&p1, &a, &b, &c, &d);
        fromTorus(p1, a, b, c, d);
        break;
    case KIV_ROI_POLYGON:
        roi.GetPolygon(&points);
        fromPolygon(points);
        break;
    case KIV_ROI_IRREGULAR:
        roi.GetIrregular(&points);
        fromIrregular(points);
        break;
    case KIV_ROI_RECT2:
        roi.GetRect2(&p1, &a, &b, &c);
        fromRect2(p1, a, b, c);
        break;
    case KIV_ROI_LINE:
        roi.GetLine(&p1, &p2);
        fromLine(p1, p2);
        break;
    case KIV_ROI_ELLIPSE:
        roi.GetEllipse(&p1, &a, &b, &c);
        fromEllipse(p1, a, b, c);
        break;
    case KIV_ROI_ARC:
        roi.GetArc(&p1, &a, &b, &c);
        fromArc(p1, a, b, c);
        break;
    case KIV_ROI_POINT:
        roi.GetPoint(&p1);
        fromPoint(p1);
        break;
    default:
        // Nothing stale may pass as converted.
        clear();
        break;
    }
}

// Covers the ten kinds that have a region counterpart. Others, such as Text, Arrow or PolyLine,
// return false.
bool ImageWndShape::toRoi(KivROI* roi) const
{
    const ImageWndShapeData& d = *m_data;
    KivROI built;
    bool converted = true;
    switch (d.kind) {
    case Point: built.GenPoint(d.p1); break;
    case Rect1: built.GenRect1(d.p1, d.p2); break;
    case Circle: built.GenCircle(d.p1, d.a); break;
    case Torus: built.GenTorus(d.p1, d.a, d.b, d.c, d.d); break;
    case Rect2: built.GenRect2(d.p1, d.a, d.b, d.c); break;
    case Line: built.GenLine(d.p1, d.p2); break;
    case Ellipse: built.GenEllipse(d.p1, d.a, d.b, d.c); break;
    case Arc: built.GenArc(d.p1, d.a, d.b, d.c); break;
    case Polygon: built.GenPolygon(d.points); break;
    case Irregular: built.GenIrregular(d.points); break;
    default: converted = false; break;
    }
    // Written on failure too: roi then receives a default-constructed object, so no earlier region
    // is left in it to be taken for the result.
    put(roi, built);
    return converted;
}

// Works like fromRoi but also accepts arrows, polylines, texts and regions. An overlay type
// without a case leaves the shape Empty.
void ImageWndShape::fromOverlay(const KivOverlay& overlay)
{
    KivPoint p1;
    KivPoint p2;
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
    KivPointArray points;
    switch (overlay.OverlayType()) {
    case KIV_OVERLAY_POINT:
        overlay.GetPoint(&p1);
        fromPoint(p1);
        break;
    case KIV_OVERLAY_ARROW_LINE:
        overlay.GetArrowLine(&p1, &p2);
        fromArrow(p1, p2);
        break;
    case KIV_OVERLAY_LINE:
        overlay.GetLine(&p1, &p2);
        fromLine(p1, p2);
        break;
    case KIV_OVERLAY_RECT1:
        overlay.GetRect1(&p1, &p2);
        fromRect1(p1, p2);
        break;
    case KIV_OVERLAY_CIRCLE:
        overlay.GetCircle(&p1, &a);
        fromCircle(p1, a);
        break;
    case KIV_OVERLAY_ELLIPSE:
        overlay.GetEllipse(&p1, &a, &b, &c);
        fromEllipse(p1, a, b, c);
        break;
    case KIV_OVERLAY_POLYGON:
        overlay.GetPolygon(&points);
        fromPolygon(points);
        break;
    case KIV_OVERLAY_POLYLINE:
        overlay.GetPolyLine(&points);
        fromPolyLine(points);
        break;
    case KIV_OVERLAY_RECT2:
        overlay.GetRect2(&p1, &a, &b, &c);
        fromRect2(p1, a, b, c);
        break;
    case KIV_OVERLAY_TORUS:
        overlay.GetTorus(&p1, &a, &b, &c, &d);
        fromTorus(p1, a, b, c, d);
        break;
    case KIV_OVERLAY_ARC:
        overlay.GetArc(&p1, &a, &b, &c);
        fromArc(p1, a, b, c);
        break;
    case KIV_OVERLAY_IRREGULAR:
        overlay.GetIrregular(&points);
        fromIrregular(points);
        break;
    // The braces give text and font a scope of their own; without them the jump to a later case
    // label would cross their initialisation, which C++ does not allow.
    case KIV_OVERLAY_TEXT: {
        KivVar text;
        KivFont font;
        overlay.GetText(&p1, &text, &font);
        fromText(p1, text, font);
        break;
    }
    case KIV_OVERLAY_REGION: {
        KivRegion region;
        overlay.GetRegion(&region);
        fromRegion(region);
        break;
    }
    default:
        clear();
        break;
    }
}

// Compared with toRoi, four more kinds convert: Region, Text, Arrow and PolyLine. Matrix kinds
// return false here because one overlay cannot stand for many elements; toRect2Matrix and
// toCircleMatrix add them to a path instead.
bool ImageWndShape::toOverlay(KivOverlay* overlay) const
{
    const ImageWndShapeData& d = *m_data;
    KivOverlay built;
    bool converted = true;
    switch (d.kind) {
    case Point: built.GenPoint(d.p1); break;
    case Rect1: built.GenRect1(d.p1, d.p2); break;
    case Circle: built.GenCircle(d.p1, d.a); break;
    case Torus: built.GenTorus(d.p1, d.a, d.b, d.c, d.d); break;
    case Rect2: built.GenRect2(d.p1, d.a, d.b, d.c); break;
    case Line: built.GenLine(d.p1, d.p2); break;
    case Ellipse: built.GenEllipse(d.p1, d.a, d.b, d.c); break;
    case Arc: built.GenArc(d.p1, d.a, d.b, d.c); break;
    case Polygon: built.GenPolygon(d.points); break;
    case Irregular: built.GenIrregular(d.points); break;
    case Region: built.GenRegion(d.region); break;
    // S() is UTF-8 for narrow and wide texts alike.
    case Text: built.GenText(d.p1, d.text.S(), d.font.value_or(KivFont())); break;
    case Arrow: built.GenArrowLine(d.p1, d.p2); break;
    case PolyLine: built.GenPolyLine(d.points); break;
    default: converted = false; break;
    }
    // As in toRoi, a kind without a conversion still overwrites the output, with a
    // default-constructed overlay.
    put(overlay, built);
    return converted;
}

// Keeps the order and number of the path's elements: an overlay that cannot be converted becomes
// an Empty shape and is not dropped, so index i in the list matches index i in the path.
QList<ImageWndShape> ImageWndShape::KivOverlayPathToImageWndShapeList(const KivOverlayPath& path)
{
    QList<ImageWndShape> shapes;
    for (int i = 0; i < path.Length(); ++i) {
        // Declared inside the loop, so each overlay is written to a new record; the list's copy
        // shares that record and keeps it alive after the local is gone.
        ImageWndShape shape;
        shape.fromOverlay(path[i]);
        shapes.append(shape);
    }
    return shapes;
}
