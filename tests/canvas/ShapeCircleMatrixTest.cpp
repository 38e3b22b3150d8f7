/*
 * Checks the circle matrix, a shape that holds several ring centres under one id, at three levels:
 * through the layer from record to shape and back, on the shape object alone, and in rendered
 * pixels. A record is filled and displayed, and the id this returns leads to the shape that is
 * compared with what went in. Where the object is driven directly, updateItem follows setParams
 * before the item's paths are read. Each test builds its own scene, so no ids or shapes carry
 * over.
 */
#include "ShapeArcsFixture.h"
#include "ShapeTestScene.h"

#include "GraphicsHandleItem.h"
#include "GraphicsPathsItem.h"
#include "ODMatrixCircle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

KivPointArray pointsOf(std::initializer_list<KivPoint> points)
{
    KivPointArray out;
    for (const KivPoint& p : points)
        out.Append(p);
    return out;
}

std::vector<double> xyOf(const KivPointArray& points)
{
    std::vector<double> out;
    for (int i = 0; i < points.Length(); ++i) {
        out.push_back(points[i].x);
        out.push_back(points[i].y);
    }
    return out;
}

// The lookup takes an int, so the 64-bit id is narrowed first. The cast gives null for a shape of
// another type, so a non-null result also proves the type.
ODMatrixCircle* matrixOf(ShaperLayer& layer, qint64 id)
{
    return dynamic_cast<ODMatrixCircle*>(layer.shapeById(int(id)));
}

} // namespace

// Every centre goes in and comes back; the count only limits what is drawn.
TEST(ShapeCircleMatrixTest, RecordsToMatricesAndBack)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    const KivPointArray centres = pointsOf({KivPoint(10, 10), KivPoint(50, 10), KivPoint(90, 10)});
    const struct {
        int count;
        int drawn;
    } cases[] = {{-1, 3}, {2, 2}, {0, 0}, {5, 3}, {-4, 0}};
    // The matrices pile up in one layer, so each round works only through the id it was given. Of
    // three centres, -1 and 5 both draw three, while -4 draws none: only -1 stands for all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        ImageWndShape record;
        record.fromCircleMatrix(centres, 8, 4, c.count);
        const qint64 id = layer.displayShape(&record);
        ASSERT_GE(id, 0);
        ODMatrixCircle* matrix = matrixOf(layer, id);
        ASSERT_NE(matrix, nullptr);
        EXPECT_EQ(matrix->kind(), 25);
        EXPECT_EQ(matrix->item()->paths().size(), c.drawn);
        // It keeps the z its constructor gave it, the bottom of the layer.
        EXPECT_EQ(matrix->zValue(), layer.minZValue());
        EXPECT_EQ(matrix->item()->zValue(), layer.minZValue());

        ImageWndShape back;
        ASSERT_EQ(layer.getShape(id, &back), 0);
        KivPointArray points;
        double r1 = 0, r2 = 0;
        // 99 is in none of the cases, so a count left unwritten cannot pass for one that was read
        // back.
        int count = 99;
        ASSERT_TRUE(back.toCircleMatrix(nullptr, &points, &r1, &r2, &count));
        EXPECT_EQ(xyOf(points), std::vector<double>({10, 10, 50, 10, 90, 10}));
        EXPECT_EQ(r1, 8);
        EXPECT_EQ(r2, 4);
        EXPECT_EQ(count, c.count);
    }

    // A new size from a record of the same kind only.
    ImageWndShape record;
    record.fromCircleMatrix(centres, 8, 4, -1);
    const qint64 id = layer.displayShape(&record);
    ImageWndShape other;
    other.fromCircleMatrix(pointsOf({KivPoint(1, 2)}), 3, 0, -1);
    EXPECT_TRUE(layer.changeShapeSize(id, other));
    EXPECT_EQ(matrixOf(layer, id)->centres(), QVector<QPointF>({QPointF(1, 2)}));
    EXPECT_EQ(matrixOf(layer, id)->item()->paths().size(), 1);
    ImageWndShape circle;
    circle.fromCircle(KivPoint(1, 2), 3);
    EXPECT_FALSE(layer.changeShapeSize(id, circle));
}

TEST(ShapeCircleMatrixTest, RingsWithCrossesThatNothingPicksOrMoves)
{
    ShapeTestScene scene;
    ODMatrixCircle matrix(&scene);
    // Filled on purpose: the failed read below must also empty the array, not just return false.
    KivPointArray out = pointsOf({KivPoint(1, 1)});
    double r1 = -1, r2 = -1;
    int count = 7;
    EXPECT_FALSE(matrix.getParams(&out, &r1, &r2, &count));
    EXPECT_EQ(out.Length(), 0);
    EXPECT_FALSE(matrix.isEmpty());

    // A trailing x without its y is dropped.
    matrix.setParams({10, 10, 50, 10, 90, 10, 7}, 8, 4, -1);
    matrix.updateItem();
    ASSERT_TRUE(matrix.getParams(&out, &r1, &r2, &count));
    EXPECT_EQ(xyOf(out), std::vector<double>({10, 10, 50, 10, 90, 10}));
    ASSERT_EQ(matrix.item()->paths().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QPainterPath ring = matrix.item()->paths()[i];
        // Centres lie 40 apart: 10, 50 and 90. With radii 8 and 4, a point 6 to the right is in
        // the band, 2 is in the hole and 10 is outside.
        const QPointF c(10 + 40 * i, 10);
        EXPECT_TRUE(ring.contains(c + QPointF(6, 0)));
        EXPECT_FALSE(ring.contains(c + QPointF(2, 0)));
        EXPECT_FALSE(ring.contains(c + QPointF(10, 0)));
        EXPECT_EQ(ring.boundingRect(), QRectF(c.x() - 8, c.y() - 8, 16, 16));
    }
    // No hit, no handles, no move.
    for (bool onHandles : {true, false}) {
        // (10, 10) is the centre of the first cross and (16, 10) lies in the band of its ring, so
        // both points are on drawn parts.
        EXPECT_EQ(matrix.hitTest({10, 10}, onHandles), 0);
        EXPECT_EQ(matrix.hitTest({16, 10}, onHandles), 0);
    }
    // The rings span 2 to 98 across and 2 to 18 down, so the rectangle holds them entirely and
    // still must not count as meeting them.
    EXPECT_FALSE(matrix.intersects(QRectF(0, 0, 100, 100), true));
    matrix.select(true);
    EXPECT_TRUE(matrix.handleRects().isEmpty());
    EXPECT_TRUE(matrix.handleItem()->scenePaths().isEmpty());
    matrix.moveBy({5, 5});
    matrix.moveHandle(1, {0, 0});
    matrix.updateItem();
    EXPECT_EQ(matrix.centres().first(), QPointF(10, 10));

    // A second radius of 0 gives whole discs.
    matrix.setParams({10, 10}, 8, 0, -1);
    matrix.updateItem();
    // 2 from the centre, the offset that fell in the hole while the second radius was 4.
    EXPECT_TRUE(matrix.item()->paths().first().contains(QPointF(12, 10)));
    matrix.clearItem();
    EXPECT_TRUE(matrix.item()->paths().isEmpty());
}

TEST(ShapeCircleMatrixTest, LayerServicesForPresentAndAbsentIds)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    ImageWndShape record;
    record.fromCircleMatrix(pointsOf({KivPoint(50, 50), KivPoint(100, 50)}), 10, 5, -1);
    const qint64 id = layer.displayShape(&record);
    const qint64 absent = 987654;
    ODMatrixCircle* matrix = matrixOf(layer, id);
    ASSERT_NE(matrix, nullptr);

    EXPECT_EQ(layer.setShapeVisible(id, false), 0);
    EXPECT_TRUE(matrix->item()->paths().isEmpty());
    EXPECT_EQ(layer.setShapeVisible(id, true), 0);
    EXPECT_EQ(matrix->item()->paths().size(), 2);
    EXPECT_EQ(layer.setShapeVisible(absent, true), -1);
    layer.setShapeColor(id, QColor(255, 0, 0), 2);
    EXPECT_EQ(matrix->item()->pen().color(), QColor(255, 0, 0));
    EXPECT_EQ(matrix->item()->pen().width(), 2);
    // Two ids, one of them absent, and no texts: the call has to cope with lists of different
    // length.
    layer.setShapeToolTips({id, absent}, {});
    layer.setShapeToolTip(id, QStringLiteral("t"));
    QString text;
    EXPECT_FALSE(layer.getShapeToolTip(id, &text));
    // Neither a click nor a rubber band selects it.
    EXPECT_TRUE(layer.selectableShapesAt({50, 50}).isEmpty());
    EXPECT_TRUE(layer.shapesInRect(QRectF(0, 0, 200, 200)).isEmpty());
    EXPECT_EQ(layer.setShapeInfo(id, QStringLiteral("m")), 0);
    EXPECT_EQ(layer.setShapeInfo(absent, QStringLiteral("m")), -1);
    EXPECT_EQ(layer.shapeIds(), QList<long>({long(id)}));
    EXPECT_TRUE(layer.removeShapeById(int(id)));
    EXPECT_TRUE(layer.shapeIds().isEmpty());
}

TEST(ShapeCircleMatrixTest, PaintsRingsAndCrosses)
{
    const QRgb blue = qRgb(0, 0, 255);
    const QRgb red = qRgb(255, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    // Line width 0 takes the background's default; 1 is a thin line,
    // half a pixel wide at the smallest zoom.
    for (const auto& [width, zoom] : {std::pair<float, double>{0, 1.0}, {0, 2.0}, {0, 0.5}, {1, 1.0}, {1, 2.0},
                                      {1, 0.5}}) {
        SCOPED_TRACE(testing::Message() << "width " << width << " at " << zoom);
        ShapeTestScene scene;
        scene.setPen(QColor(0, 0, 255));
        scene.setLineWidth(width);
        // Thin lines are checked over white: over the fill they blend into it.
        const bool filled = width == 0;
        if (filled)
            scene.setBrush(QColor(255, 0, 0));
        ImageWndShape record;
        record.fromCircleMatrix(pointsOf({KivPoint(50, 50), KivPoint(130, 50), KivPoint(50, 130)}), 30, 15, 2);
        ASSERT_GE(scene.shaper().displayShape(&record), 0);
        const QImage picture = renderScene(scene, zoom);
        for (const QPointF c : {QPointF(50, 50), QPointF(130, 50)}) {
            EXPECT_TRUE(colourNear(picture, c + QPointF(30, 0), zoom, blue));  // outer circle
            EXPECT_TRUE(colourNear(picture, c + QPointF(0, -15), zoom, blue)); // inner circle
            EXPECT_TRUE(colourNear(picture, c + QPointF(4, 0), zoom, blue));   // cross
            // 22 left of the centre is between the radii, so it shows the fill if there is one.
            // Offsets are in scene units and scaled last: (28, 50) is pixel (56, 100) at zoom 2
            // and (14, 25) at 0.5.
            EXPECT_EQ(picture.pixel(((c + QPointF(-22, 0)) * zoom).toPoint()), filled ? red : white);
            // About 10.8 from the centre, inside the inner circle and off both arms of the cross:
            // the fill must not reach it.
            EXPECT_EQ(picture.pixel(((c + QPointF(-10, -4)) * zoom).toPoint()), white);
        }
        // The count stops at two rings.
        EXPECT_EQ(picture.pixel((QPointF(28, 130) * zoom).toPoint()), white);
    }
}
