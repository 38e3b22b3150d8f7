/*
 * Checks the shape that draws many equal rectangles, each with a cross, from one record of
 * centres, a common size, an angle and a count. Most tests fill an ImageWndShape, pass it to the
 * layer's displayShape and use the returned id to reach the shape behind it. They then compare its
 * item's paths, the record read back or the rendered pixels with what was put in. One test also
 * drives a shape built directly on the scene, to reach the state before any parameters are set.
 */
#include "ShapeRectTestHelpers.h"

#include "GraphicsPathsItem.h"
#include "ODMatrixRect2.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps the order of the list, which the checks on centres[1] and on the first path depend on.
KivPointArray pointsOf(std::initializer_list<KivPoint> points)
{
    KivPointArray out;
    for (const KivPoint& p : points)
        out.Append(p);
    return out;
}

ODMatrixRect2* matrixOf(ShaperLayer& layer, qint64 id)
{
    // The cast gives null for an id whose shape is of another class, so a caller that asserts
    // non-null also checks the type.
    return dynamic_cast<ODMatrixRect2*>(layer.shapeById(int(id)));
}

} // namespace

TEST(ShapeRectMatrixTest, RecordsToMatricesAndBack)
{
    // All cases share this scene, so shapes pile up in the layer; each case looks only at the id
    // it was given.
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    struct Case {
        double angle;
        int count;
        int drawn;
        QRectF firstBounds; // the first rectangle with its cross
    };
    // Centres (10, 10) and (50, 10), 20 by 10.
    const Case cases[] = {
        {0, -1, 2, {0, 5, 20, 10}}, {0, 1, 1, {0, 5, 20, 10}}, {0, 5, 2, {0, 5, 20, 10}},
        {0, 0, 0, {}},              {0, -3, 0, {}},            {90, -1, 2, {5, 0, 10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << " count " << c.count);
        ImageWndShape record;
        // The count limits what is drawn: -1 draws every centre, 5 is cut to the two that exist,
        // and 0 or -3 draws nothing.
        record.fromRect2Matrix(pointsOf({{10, 10}, {50, 10}}), 20, 10, c.angle, c.count);
        const qint64 id = layer.displayShape(&record);
        ASSERT_GE(id, 0);
        ODMatrixRect2* matrix = matrixOf(layer, id);
        ASSERT_NE(matrix, nullptr);
        EXPECT_EQ(matrix->kind(), 24);
        EXPECT_TRUE(matrix->params().isEmpty());
        const QList<QPainterPath> paths = matrix->item()->paths();
        ASSERT_EQ(paths.size(), c.drawn);
        if (c.drawn > 0) {
            // A quarter turn swaps the sides about the centre: 20 by 10 at (10, 10) spans x 5 to
            // 15 and y 0 to 20.
            const QRectF bounds = paths.first().boundingRect();
            EXPECT_NEAR(bounds.left(), c.firstBounds.left(), 1e-4);
            EXPECT_NEAR(bounds.top(), c.firstBounds.top(), 1e-4);
            EXPECT_NEAR(bounds.width(), c.firstBounds.width(), 1e-4);
            EXPECT_NEAR(bounds.height(), c.firstBounds.height(), 1e-4);
        }

        ImageWndShape back;
        ASSERT_EQ(layer.getShape(id, &back), 0);
        KivPointArray centres;
        // Width, height and angle start at values no case expects, so a match shows that
        // toRect2Matrix wrote them.
        double w = 0, h = 0, angle = -1;
        int count = 0;
        ASSERT_TRUE(back.toRect2Matrix(nullptr, &centres, &w, &h, &angle, &count));
        // Both centres come back even when the count drew fewer, and the count itself returns as
        // given, not cut to the number of centres.
        ASSERT_EQ(centres.Length(), 2);
        EXPECT_EQ(centres[1].x, 50);
        EXPECT_EQ(w, 20);
        EXPECT_EQ(h, 10);
        EXPECT_EQ(angle, c.angle);
        EXPECT_EQ(count, c.count);
    }

    // A new matrix record replaces the parameters; another kind is refused.
    ImageWndShape record;
    record.fromRect2Matrix(pointsOf({{10, 10}}), 20, 10, 0, -1);
    const qint64 id = layer.displayShape(&record);
    ImageWndShape other;
    other.fromRect2Matrix(pointsOf({{30, 30}, {60, 30}, {90, 30}}), 4, 4, 30, 2);
    EXPECT_TRUE(layer.changeShapeSize(id, other));
    // Three centres with a count of 2 give two paths.
    EXPECT_EQ(matrixOf(layer, id)->item()->paths().size(), 2);
    ImageWndShape rect2;
    rect2.fromRect2(KivPoint(0, 0), 1, 1, 0);
    EXPECT_FALSE(layer.changeShapeSize(id, rect2));
    // Still three centres: the refused record left the earlier change in place.
    EXPECT_EQ(matrixOf(layer, id)->centres().size(), 3);
}

TEST(ShapeRectMatrixTest, NoCentresNoPartialPairsAndNoHits)
{
    ShapeTestScene scene;
    ODMatrixRect2 matrix(&scene);
    // Starts with one point so that the failed getParams can be seen to empty the array, while
    // width and count keep their old values.
    KivPointArray centres = pointsOf({{1, 1}});
    double w = -1, h = -1, angle = -1;
    int count = 7;
    EXPECT_FALSE(matrix.getParams(&centres, &w, &h, &angle, &count));
    EXPECT_EQ(centres.Length(), 0);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(count, 7);
    matrix.updateItem();
    EXPECT_TRUE(matrix.item()->paths().isEmpty());

    // An odd last value is no centre.
    matrix.setParams({10, 10, 50, 10, 99}, 20, 10, -1);
    matrix.setAngle(12.5);
    // The inner parentheses are needed: without them the preprocessor would split the braced list
    // at its commas into extra macro arguments.
    EXPECT_EQ(matrix.centres(), (QVector<QPointF>{{10, 10}, {50, 10}}));
    ASSERT_TRUE(matrix.getParams(&centres, &w, &h, &angle, &count));
    EXPECT_EQ(angle, 12.5);
    EXPECT_EQ(count, -1);

    // Display only: never hit, no handles, moves and drags change nothing.
    ImageWndShape record;
    record.fromRect2Matrix(pointsOf({{10, 10}, {50, 10}}), 20, 10, 0, -1);
    const qint64 id = scene.shaper().displayShape(&record);
    ODMatrixRect2* shown = matrixOf(scene.shaper(), id);
    shown->select(true);
    EXPECT_TRUE(shown->handleRects().isEmpty());
    for (QPointF p : {QPointF(10, 10), QPointF(0, 5), QPointF(50, 10)}) {
        EXPECT_EQ(shown->hitTest(p, false), 0);
        EXPECT_EQ(shown->hitTest(p, true), 0);
    }
    EXPECT_TRUE(scene.shaper().selectableShapesAt({10, 10}).isEmpty());
    // The band holds both rectangles entirely, x 0 to 60 and y 5 to 15, and still does not take
    // the shape.
    EXPECT_FALSE(shown->intersects(QRectF(0, 0, 100, 100), false));
    shown->moveBy({5, 5});
    shown->moveHandle(1, {0, 0});
    shown->updateItem();
    EXPECT_EQ(shown->centres().first(), QPointF(10, 10));
    shown->clearItem();
    EXPECT_TRUE(shown->item()->paths().isEmpty());
}

TEST(ShapeRectMatrixTest, PerIdServicesOfTheLayer)
{
    ShapeTestScene scene;
    ImageWndShape record;
    record.fromRect2Matrix(pointsOf({{10, 10}, {50, 10}}), 20, 10, 0, -1);
    const qint64 id = scene.shaper().displayShape(&record);
    ASSERT_GE(id, 0);
    expectPerIdServices(scene.shaper(), id, false);
    // Hidden and shown again, it draws the same rectangles.
    EXPECT_EQ(scene.shaper().setShapeVisible(id, false), 0);
    // Hiding empties the item's paths, so showing has to build them again from the kept
    // parameters.
    EXPECT_TRUE(matrixOf(scene.shaper(), id)->item()->paths().isEmpty());
    EXPECT_EQ(scene.shaper().setShapeVisible(id, true), 0);
    EXPECT_EQ(matrixOf(scene.shaper(), id)->item()->paths().size(), 2);
}

TEST(ShapeRectMatrixTest, DrawnThinFilledWithUprightCrossesAtEveryZoom)
{
    for (double zoom : {0.5, 1.0, 2.0}) {
        for (double angle : {0.0, 90.0}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << " angle " << angle);
            ShapeTestScene scene;
            scene.setPen(QColor(255, 0, 0));
            scene.setBrush(QColor(0, 0, 255));
            scene.setLineWidth(1);
            ImageWndShape record;
            record.fromRect2Matrix(pointsOf({{30, 30}, {70, 70}}), 40, 16, angle, -1);
            ASSERT_GE(scene.shaper().displayShape(&record), 0);
            const QImage picture = renderScene(scene, zoom, 100);
            // Maps scene units to the nearest picture pixel; at zoom 0.5, (30, 30) becomes (15,
            // 15).
            const auto px = [&](QPointF p) { return (p * zoom).toPoint(); };
            const bool turned = angle != 0;
            for (QPointF c : {QPointF(30, 30), QPointF(70, 70)}) {
                // Fill along the long side, white beyond the short one.
                const QPointF along = turned ? QPointF(0, 15) : QPointF(15, 0);
                // Half the sides are 20 and 8 units, so 15 along the long side is still inside and
                // 12 across is outside.
                const QPointF across = turned ? QPointF(12, 0) : QPointF(0, 12);
                EXPECT_EQ(picture.pixel(px(c + along)), qRgb(0, 0, 255));
                EXPECT_EQ(picture.pixel(px(c + across)), qRgb(255, 255, 255));
                // The outline on the short side, thin: three pixels
                // inside it the fill shows.
                const QPointF edge = c + (turned ? QPointF(0, 20) : QPointF(20, 0));
                EXPECT_TRUE(redNear(picture, px(edge)));
                // This step is in picture pixels, not scene units, so the outline must stay thin
                // at every zoom; at 0.5 it reaches 6 units inward, 14 from the centre.
                const QPoint inward = turned ? QPoint(0, -3) : QPoint(-3, 0);
                EXPECT_EQ(picture.pixel(px(edge) + inward), qRgb(0, 0, 255));
                // The cross at the centre, upright at any angle.
                EXPECT_TRUE(redNear(picture, px(c + QPointF(4, 0))));
                EXPECT_TRUE(redNear(picture, px(c + QPointF(0, 4))));
            }
        }
    }
}
