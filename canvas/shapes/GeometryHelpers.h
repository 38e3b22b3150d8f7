#pragma once

#include "KivImage.h"
#include "KivPoint.h"
#include "KivPointArray.h"
#include "KivRangeImage.h"
#include "KivRegion.h"
#include "KivVector3d.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QVector>

// Plane geometry shared by the records, layers, shapes and their items.
// Points are scene units, y grows downward. Angles are degrees; a direction
// angle runs counter-clockwise on the screen from the positive x axis (a
// point straight above lies at 90), as QPainterPath::arcTo takes it.

// The angle in [0, 360); a non-finite angle gives 0.
double normalizeAngle(double angle);
// The point at `angle` on the circle about (cx, cy).
QPointF pointOnCircle(double cx, double cy, float radius, float angle);
float pointDistance(const QPointF& p, const QPointF& q);
// Direction of `point` seen from `origin`, in [0, 360). A vertical
// difference below one unit counts as none (0 or 180).
float lineAngle(const QPointF& point, const QPointF& origin);
// Centre of the circle through the three points; for (nearly) collinear
// points the radius is -1 and the centre (0, 0).
QPointF circleFromThreePoints(const QPointF& p1, const QPointF& p2, const QPointF& p3, double* radius);
// Turns `point` about `centre`; on the y-down screen a positive angle
// turns clockwise.
QPointF rotatePoint(const QPointF& point, const QPointF& centre, double angle);
// Swaps the edges so that left <= right and top <= bottom.
void normalizeRect(QRectF& rect);
// Outline of an any-polygon: flag 0 a straight segment to the next point,
// any other flag an arc through the next two points. Empty flags leave
// `path` as it was.
void anyPolygonPath(const QVector<QPointF>& points, const QVector<int>& flags, QPainterPath* path);
void polygonFToPointArray(KivPointArray* out, const QVector<QPointF>& points);
// Points from x, y pairs; a trailing x without its y is ignored.
QVector<QPointF> pointsFromPairs(const QVector<double>& pairs);

// The sample value that marks a missing sample for a range-image data type.
double rangeImageInvalidValue(int dataType);
bool isRangeImageValid(const KivRangeImage& image);
// The height at (row, column): false outside the image (value 0) and for a
// missing sample (value the raw sample). Integer samples are calibrated
// with OffsetZ and ResolutionZ, float and double samples are heights.
bool rangeImageValueAt(const KivRangeImage& image, int row, int column, double* value);
// The 3D point under a pixel position (x column, y row); false where
// there is no height.
bool rangeImagePointTo3D(const KivRangeImage& image, const KivPoint& position, KivVector3d* out);

void regionToBinImage(KivRegion& region, KivImage* image);
void binImageToRegion(KivImage& image, KivRegion* region);

// The interactive shape kind that displays a record kind (0 for none).
int shapeTypeToODKind(int shapeType);

// Rectangle handles 1 to 8 run clockwise from the top-left corner, corners
// odd, edge middles even. Moves the handle's corner or edge to the point,
// without normalising; other numbers change nothing.
void moveRectHandle(QRectF& rect, int handle, const QPointF& point);
// Writes the entries of left, top, right, bottom that the handle moves; a
// vector without four values is refilled whole.
void updateRectParams(QVector<double>& params, const QRectF& rect, int handle);
