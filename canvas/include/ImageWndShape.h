#pragma once

#include "KivContour.h"
#include "KivContourArray.h"
#include "KivExport.h"
#include "KivFont.h"
#include "KivImage.h"
#include "KivOverlay.h"
#include "KivOverlayPath.h"
#include "KivPoint.h"
#include "KivPointArray.h"
#include "KivROI.h"
#include "KivRegion.h"
#include "KivVar.h"

#include <QList>
#include <QVector>

class ImageWndShapeData;

// A region-of-interest or overlay geometry handed between the image window
// and its clients: a kind and the geometry of that kind. Copies share one
// record until one of them is written (implicit sharing), so copying is
// cheap and safe across threads; one value must not be written on one
// thread while another thread uses that same value.
//
// A writer (from...) sets the kind and its geometry. A reader (to...)
// answers false and leaves its outputs untouched when the record holds
// another kind.
class KIV_EXPORT ImageWndShape {
public:
    enum ImageWndShapeType : unsigned {
        Point = 0,
        Rect1 = 1,
        Circle = 2,
        Torus = 3,
        Rect2 = 4,
        Line = 5,
        Ellipse = 6,
        Arc = 7,
        Polygon = 8,
        Irregular = 9,
        Region = 10,
        Text = 11,
        Arrow = 12,
        Contours = 13,
        Rect2Matrix = 14,
        CircleMatrix = 15,
        PolyLine = 16,
        AnyPolygon = 17,
        Image = 20,
        RakeRect1 = 21,
        RakeRect2 = 22,
        SpokeTorus = 23,
        Empty = 99,
    };

    ImageWndShape();
    ImageWndShape(const ImageWndShape& other);
    ~ImageWndShape();
    ImageWndShape& operator=(const ImageWndShape& other);

    ImageWndShapeType shapeType() const;

    void fromPoint(const KivPoint& point);
    void fromRect1(const KivPoint& corner1, const KivPoint& corner2);
    void fromCircle(const KivPoint& centre, double radius);
    void fromTorus(const KivPoint& centre, double radius1, double radius2, double startAngle, double sweepAngle);
    void fromRect2(const KivPoint& centre, double size1, double size2, double angle);
    void fromLine(const KivPoint& start, const KivPoint& end);
    void fromEllipse(const KivPoint& centre, double axis1, double axis2, double angle);
    void fromArc(const KivPoint& centre, double radius, double startAngle, double span);
    void fromPolygon(const KivPointArray& vertices);
    void fromIrregular(const KivPointArray& points);
    void fromIrregular(const KivContour& contour);
    void fromRegion(const KivRegion& region);
    void fromText(const KivPoint& anchor, const KivVar& text, const KivFont& font);
    void fromArrow(const KivPoint& start, const KivPoint& end);
    void fromContours(const KivContourArray& contours);
    void fromRect2Matrix(const KivPointArray& centres, double size1, double size2, double angle, int count);
    void fromCircleMatrix(const KivPointArray& centres, double radius1, double radius2, int count);
    void fromPolyLine(const KivPointArray& vertices);
    void fromAnyPolygon(const KivPointArray& vertices, const QVector<int>& segmentFlags);
    void fromImage(const KivPoint& topLeft, const KivImage& image);
    void fromRakeRect1(const KivPoint& corner1, const KivPoint& corner2, int rake1, int rake2);
    void fromRakeRect2(const KivPoint& centre, double size1, double size2, double angle, int rake1, int rake2);
    void fromSpokeTorus(const KivPoint& centre, double radius1, double radius2, double startAngle,
                        double sweepAngle, int spoke1, int spoke2);

    bool toPoint(KivPoint* point) const;
    bool toRect1(KivPoint* corner1, KivPoint* corner2) const;
    bool toCircle(KivPoint* centre, double* radius) const;
    bool toTorus(KivPoint* centre, double* radius1, double* radius2, double* startAngle, double* sweepAngle) const;
    bool toRect2(KivPoint* centre, double* size1, double* size2, double* angle) const;
    bool toLine(KivPoint* start, KivPoint* end) const;
    bool toEllipse(KivPoint* centre, double* axis1, double* axis2, double* angle) const;
    bool toArc(KivPoint* centre, double* radius, double* startAngle, double* span) const;
    bool toPolygon(KivPointArray* vertices) const;
    bool toIrregular(KivPointArray* points) const;
    bool toIrregular(KivContour* contour) const;
    bool toRegion(KivRegion* region) const;
    bool toText(KivPoint* anchor, KivVar* text, KivFont* font) const;
    bool toArrow(KivPoint* start, KivPoint* end) const;
    bool toContours(KivContourArray* contours) const;
    // Appends one rotated rectangle per centre to the path (the first
    // `count` centres, all of them for -1) and hands back every centre.
    bool toRect2Matrix(KivOverlayPath* path, KivPointArray* centres, double* size1, double* size2, double* angle,
                       int* count) const;
    // Appends one full annulus per centre to the path (the first `count`
    // centres, all of them for -1) and hands back every centre.
    bool toCircleMatrix(KivOverlayPath* path, KivPointArray* centres, double* radius1, double* radius2,
                        int* count) const;
    bool toPolyLine(KivPointArray* vertices) const;
    bool toAnyPolygon(KivPointArray* vertices, QVector<int>* segmentFlags) const;
    bool toImage(KivPoint* topLeft, KivImage* image) const;
    bool toRakeRect1(KivPoint* corner1, KivPoint* corner2, int* rake1, int* rake2) const;
    bool toRakeRect2(KivPoint* centre, double* size1, double* size2, double* angle, int* rake1, int* rake2) const;
    bool toSpokeTorus(KivPoint* centre, double* radius1, double* radius2, double* startAngle, double* sweepAngle,
                      int* spoke1, int* spoke2) const;

    // Conversions to and from the in-house region and overlay containers.
    // A container of a kind without a record form leaves an Empty record;
    // a record without a container form gives a default container and false.
    void fromRoi(const KivROI& roi);
    bool toRoi(KivROI* roi) const;
    void fromOverlay(const KivOverlay& overlay);
    bool toOverlay(KivOverlay* overlay) const;
    // One record per overlay of the path, in path order.
    static QList<ImageWndShape> KivOverlayPathToImageWndShapeList(const KivOverlayPath& path);

private:
    // Gives this value a record of its own before a writer changes it.
    ImageWndShapeData& detach();
    // Empties the record (kind Empty) for a conversion that found nothing.
    void clear();

    ImageWndShapeData* m_data;
};
