/*
 * Tests rectangles that can be turned, held as a centre, a size and an angle in degrees
 * counter-clockwise. The graphics item keeps an unturned rectangle, the frame, and shows it
 * rotated about a separate rotation centre, so the tests compare frame coordinates with scene
 * coordinates. Shapes built by hand are prepared in a fixed order: setRect, setAngle,
 * syncRotationCentre, then updateItem, before handles are used. Other tests go through the layer
 * with records and ids, and the last one renders the scene and checks pixels.
 */
#include "ShapeRectTestHelpers.h"

#include "GraphicsHandleItem.h"
#include "GraphicsRectItem2.h"
#include "ODRect2.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<double> paramsOf(const ODShape* shape)
{
    const QVector<double> p = shape->params();
    return std::vector<double>(p.begin(), p.end());
}

// Gives null when the shape found is not an ODRect2, so tests that depend on the type assert on
// the result first.
ODRect2* rect2Of(ShaperLayer& layer, qint64 id)
{
    return dynamic_cast<ODRect2*>(layer.shapeById(int(id)));
}

// Where a point of the rectangle's own frame shows in the scene.
QPointF shown(const ODRect2& rect, QPointF framePoint)
{
    return rect.item()->mapToScene(framePoint);
}


// Turned coordinates pass through sine and cosine, so they are compared within 1e-4 instead of
// exactly. Both checks are non-fatal and print the whole point, so a failure in x does not hide
// one in y.
void expectNear(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-4) << actual.x() << "," << actual.y();
    EXPECT_NEAR(actual.y(), expected.y(), 1e-4) << actual.x() << "," << actual.y();
}

} // namespace

TEST(ShapeRect2Test, RecordsToRotatedRectanglesAndBack)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    struct Case {
        double cx, cy, w, h, angle;
        int direction, count; // count < 0: plain rectangle
        // The angle expected after displayShape, brought into the range from 0 up to 360: 370
        // becomes 10 and -45 becomes 315.
        double shownAngle;
    };
    const Case cases[] = {
        {50, 40, 100, 20, 30, 0, -1, 30},
        {0.5, -3, 7, 0, 370, 0, -1, 10}, // reduced when shown
        {100, 100, 60, 40, -45, 2, 3, 315},
        {5, 5, 0, 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        ImageWndShape record;
        if (c.count < 0)
            record.fromRect2(KivPoint(c.cx, c.cy), c.w, c.h, c.angle);
        else
            record.fromRakeRect2(KivPoint(c.cx, c.cy), c.w, c.h, c.angle, c.direction, c.count);
        const qint64 id = layer.displayShape(&record);
        ASSERT_GE(id, 0);
        ODRect2* rect = rect2Of(layer, id);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->kind(), c.count < 0 ? 4 : 27);
        EXPECT_EQ(paramsOf(rect), (std::vector<double>{c.cx, c.cy, c.w, c.h}));
        EXPECT_EQ(rect->angle(), c.shownAngle);
        // The item's rectangle ignores the angle: centre (50, 40) with size 100 by 20 gives (0,
        // 30) to (100, 50) even at 30 degrees.
        EXPECT_EQ(rect->item()->rect(), QRectF(c.cx - c.w / 2, c.cy - c.h / 2, c.w, c.h));
        // Qt turns items clockwise for positive angles because y points down, so the
        // counter-clockwise angle is passed on with its sign changed.
        EXPECT_EQ(rect->item()->rotation(), -c.shownAngle);
        EXPECT_EQ(rect->item()->transformOriginPoint(), QPointF(c.cx, c.cy));

        ImageWndShape back;
        ASSERT_EQ(layer.getShape(id, &back), 0);
        KivPoint centre;
        double w = -1, h = -1, angle = -1;
        int direction = -1, count = -1;
        if (c.count < 0) {
            ASSERT_TRUE(back.toRect2(&centre, &w, &h, &angle));
        } else {
            ASSERT_TRUE(back.toRakeRect2(&centre, &w, &h, &angle, &direction, &count));
            EXPECT_EQ(direction, c.direction);
            EXPECT_EQ(count, c.count);
        }
        EXPECT_EQ(QPointF(centre.x, centre.y), QPointF(c.cx, c.cy));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // The record read back holds the reduced angle, so 370 does not survive the round trip
        // through displayShape.
        EXPECT_EQ(angle, c.shownAngle);
    }

    // A record applied to a plain rotated rectangle keeps its angle as given.
    ImageWndShape record;
    record.fromRect2(KivPoint(10, 10), 4, 6, 0);
    const qint64 id = layer.displayShape(&record);
    ImageWndShape turned;
    turned.fromRect2(KivPoint(20, 30), 40, 10, 370);
    EXPECT_TRUE(layer.changeShapeSize(id, turned));
    EXPECT_EQ(paramsOf(rect2Of(layer, id)), (std::vector<double>{20, 30, 40, 10}));
    EXPECT_EQ(rect2Of(layer, id)->angle(), 370);
    // The top left corner follows from the new centre and size: 20 - 40 / 2 = 0 and 30 - 10 / 2 =
    // 25.
    EXPECT_EQ(rect2Of(layer, id)->item()->rect(), QRectF(0, 25, 40, 10));
    ImageWndShape rect1;
    rect1.fromRect1(KivPoint(1, 2), KivPoint(3, 4));
    // An axis-aligned record is refused, and the refusal must leave the earlier size untouched.
    EXPECT_FALSE(layer.changeShapeSize(id, rect1));
    EXPECT_EQ(paramsOf(rect2Of(layer, id)), (std::vector<double>{20, 30, 40, 10}));

    ODRect2 fresh(&scene);
    double v[5];
    EXPECT_TRUE(fresh.isEmpty());
    EXPECT_FALSE(fresh.getParams(&v[0], &v[1], &v[2], &v[3], &v[4]));
}

TEST(ShapeRect2Test, HandlesTurnWithTheRectangle)
{
    ShapeTestScene scene;
    struct Case {
        double angle;
        // Scene positions for keys 0 to 7, clockwise from the frame's top left corner, then the
        // rotation handle at key 8. At 90 degrees the corner (0, 30) is (-50, -10) from the
        // centre, which turns to (-10, 50) and so shows at (40, 90).
        QPointF centres[9];
    };
    // Centre (50, 40), 100 by 20; the rotation handle 10 pixels above the
    // top edge. A turn of 90 degrees counter-clockwise takes the frame's
    // (dx, dy) to (dy, -dx).
    const Case cases[] = {
        {0, {{0, 30}, {50, 30}, {100, 30}, {100, 40}, {100, 50}, {50, 50}, {0, 50}, {0, 40}, {50, 20}}},
        {90, {{40, 90}, {40, 40}, {40, -10}, {50, -10}, {60, -10}, {60, 40}, {60, 90}, {50, 90}, {30, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        ODRect2 rect(&scene);
        rect.setRect(50, 40, 100, 20);
        rect.setAngle(c.angle);
        // The rotation centre is stored apart from the rectangle's centre, so it has to be brought
        // in line after setRect; otherwise the turn would not be about (50, 40).
        rect.syncRotationCentre();
        rect.updateItem();
        rect.select(false);
        for (int key = 0; key < 9; ++key) {
            expectNear(rect.handleRects().value(key).center(), c.centres[key]);
            EXPECT_EQ(rect.hitTest(c.centres[key], true), key + 1) << key;
        }
        EXPECT_EQ(rect.hitTest({50, 40}, true), 0);
        EXPECT_EQ(rect.hitTest({50, 40}, false), 1);
        // Inside the unturned rectangle only, or the turned one only.
        EXPECT_EQ(rect.hitTest({90, 40}, false), c.angle == 0 ? 1 : 0);
        // Turned by 90 degrees the rectangle covers x from 40 to 60 and y from -10 to 90, so (50,
        // 80) lies inside it, while the unturned one ends at y = 50.
        EXPECT_EQ(rect.hitTest({50, 80}, false), c.angle == 0 ? 0 : 1);
        EXPECT_EQ(rect.intersects(QRectF(45, 75, 10, 10), false), c.angle != 0);
        rect.unselect();
        EXPECT_TRUE(rect.handleItem()->handleAt({50, 40}) == 0);
    }
}

TEST(ShapeRect2Test, EachHandleDragResizesOrTurns)
{
    ShapeTestScene scene;
    struct Case {
        // Numbers 1 to 8 resize and 9 turns. The cases with 0 and 10 lie outside that range and
        // must change nothing.
        int handle;
        QPointF to;
        // Centre x, centre y, width and height. Handle 1 dragged to (10, 20) keeps the corner
        // (100, 50), so the size becomes 90 by 30 and the centre (55, 35). Handle 4 dragged to x =
        // -20 passes the left side at 0 and gives the width -20.
        std::vector<double> params;
        // For handle 9 the angle follows the direction from the centre to the pointer: straight up
        // is 0, left 90, down 180 and right 270.
        double angle;
    };
    // The rectangle (0, 30)-(100, 50): centre (50, 40), 100 by 20.
    const Case cases[] = {
        {1, {10, 20}, {55, 35, 90, 30}, 0},     {2, {70, 25}, {50, 37.5, 100, 25}, 0},
        {3, {120, 20}, {60, 35, 120, 30}, 0},   {4, {-20, 99}, {-10, 40, -20, 20}, 0},
        {5, {110, 60}, {55, 45, 110, 30}, 0},   {6, {0, 70}, {50, 50, 100, 40}, 0},
        {7, {-10, 60}, {45, 45, 110, 30}, 0},   {8, {20, 0}, {60, 40, 80, 20}, 0},
        {9, {50, 0}, {50, 40, 100, 20}, 0},     {9, {0, 40}, {50, 40, 100, 20}, 90},
        {9, {50, 100}, {50, 40, 100, 20}, 180}, {9, {100, 40}, {50, 40, 100, 20}, 270},
        {0, {1, 1}, {50, 40, 100, 20}, 0},      {10, {1, 1}, {50, 40, 100, 20}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.handle << " to " << c.to.x() << "," << c.to.y());
        ODRect2 rect(&scene);
        rect.setRect(50, 40, 100, 20);
        rect.syncRotationCentre();
        rect.updateItem();
        rect.moveHandle(c.handle, c.to);
        EXPECT_EQ(paramsOf(&rect), c.params);
        EXPECT_EQ(rect.angle(), c.angle);
    }

    // A side dragged past the other: normalising makes the size positive
    // and keeps the rectangle where it shows.
    ODRect2 rect(&scene);
    rect.setRect(50, 40, 100, 20);
    rect.syncRotationCentre();
    rect.updateItem();
    // The negative width left by this drag is what normalize has to repair: the sides at 0 and -20
    // swap, while the centre stays at x = -10.
    rect.moveHandle(4, {-20, 99});
    rect.normalize();
    EXPECT_EQ(paramsOf(&rect), (std::vector<double>{-10, 40, 20, 20}));

    // Moving takes the centre and the rotation centre along.
    rect.moveBy({5, -5});
    EXPECT_EQ(paramsOf(&rect), (std::vector<double>{-5, 35, 20, 20}));
    EXPECT_EQ(rect.rotationCentre(), QPointF(-5, 35));
    ODRect2 empty(&scene);
    // Without a rectangle there is nothing to move, and moveBy must not create one from the
    // offset.
    empty.moveBy({5, 5});
    EXPECT_TRUE(empty.params().isEmpty());
}

// Resizing a turned rectangle keeps the corner opposite the dragged one
// where it shows; normalising then recentres without moving the picture.
TEST(ShapeRect2Test, ResizingATurnedRectangleKeepsTheOppositeCorner)
{
    ShapeTestScene scene;
    ODRect2 rect(&scene);
    rect.setRect(50, 40, 100, 20);
    rect.setAngle(45);
    rect.syncRotationCentre();
    rect.updateItem();
    const QPointF fixedCorner = shown(rect, rect.item()->rect().topLeft());
    // The target is chosen in the frame and mapped to the scene, because moveHandle takes scene
    // points. It is worked out before the drag, while the frame still turns about (50, 40).
    const QPointF dragTo = shown(rect, QPointF(130, 70));
    rect.moveHandle(5, dragTo);
    rect.updateItem();
    expectNear(shown(rect, rect.item()->rect().topLeft()), fixedCorner);
    expectNear(shown(rect, rect.item()->rect().bottomRight()), dragTo);
    QPointF before[4];
    const QRectF r = rect.item()->rect();
    const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    // Taken between the drag and normalize, as these are the positions that recentring must
    // preserve.
    for (int i = 0; i < 4; ++i)
        before[i] = shown(rect, corners[i]);

    rect.normalize();
    rect.updateItem();
    // After the drag the frame's centre is (65, 50) but the turn is still about (50, 40), so that
    // centre shows at about (67.68, 36.46). Normalising has to move both centres there; moving
    // just one would shift the picture.
    EXPECT_EQ(rect.rotationCentre(), rect.centre());
    // The frame's top left corner (0, 30) stayed and the opposite one went to (130, 70), hence 130
    // by 40.
    EXPECT_NEAR(rect.width(), 130, 1e-4);
    EXPECT_NEAR(rect.height(), 40, 1e-4);
    const QRectF after = rect.item()->rect();
    const QPointF afterCorners[4] = {after.topLeft(), after.topRight(), after.bottomRight(), after.bottomLeft()};
    for (int i = 0; i < 4; ++i)
        expectNear(shown(rect, afterCorners[i]), before[i]);
    expectNear(rect.item()->mapToScene(after.center()), rect.centre());
}

TEST(ShapeRect2Test, RakeLinesTurnWithTheRectangle)
{
    ShapeTestScene scene;
    ODRect2 rect(&scene);
    rect.setRect(50, 30, 100, 60);
    rect.setAngle(90);
    rect.setRakeCounts(2, 3);
    rect.syncRotationCentre();
    rect.updateItem();
    // Built in the unturned frame as the axis-aligned rake: three arrows.
    const QPainterPath path = rect.rakePath();
    // Each arrow adds five path elements, three for the barbs and two for the shaft. A wrong count
    // ends the test before elements 3 and 4 are read.
    ASSERT_EQ(path.elementCount(), 15);
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(0, 0));
    EXPECT_EQ(QPointF(path.elementAt(4)), QPointF(100, 0));
    for (auto [direction, count] : {std::pair<int, int>{2, 1}, {-1, 5}, {4, 5}}) {
        rect.setRakeCounts(direction, count);
        EXPECT_TRUE(rect.rakePath().isEmpty());
    }
    // The kind depends on this flag and not on the line counts: it becomes 27 although the last
    // counts set give an empty path.
    rect.setRake(true);
    EXPECT_EQ(rect.kind(), 27);
    rect.setRake(false);
    EXPECT_EQ(rect.kind(), 4);
}

TEST(ShapeRect2Test, PerIdServicesOfTheLayer)
{
    ShapeTestScene scene;
    ImageWndShape record;
    record.fromRect2(KivPoint(60, 60), 40, 20, 30);
    const qint64 id = scene.shaper().displayShape(&record);
    ASSERT_GE(id, 0);
    expectPerIdServices(scene.shaper(), id, true);
    // Rectangle edge pins are for axis-aligned rectangles only.
    rect2Of(scene.shaper(), id)->moveBy({1, 1});
    // Both centre coordinates move by the full 1, so no pin holds an edge back. The expected
    // values also need expectPerIdServices to leave the centre at (60, 60) and the size unchanged.
    EXPECT_EQ(paramsOf(rect2Of(scene.shaper(), id)), (std::vector<double>{61, 61, 40, 20}));

    // A layer that may not be moved still shows the handles of a rectangle
    // that may be resized, and none when it may not.
    scene.shaper().setMoveable(false);
    ODRect2* rect = rect2Of(scene.shaper(), id);
    rect->select(true);
    EXPECT_NE(rect->handleItem()->handleAt(rect->handleRects().value(0).center()), 0);
    // Unselecting first lets the second select decide anew whether handles appear, now with
    // resizing off.
    rect->unselect();
    rect->setResizable(false);
    rect->select(true);
    EXPECT_EQ(rect->handleItem()->handleAt(rect->handleRects().value(0).center()), 0);
}

TEST(ShapeRect2Test, DrawnThinFilledAndWithHandlesAtEveryZoom)
{
    for (double zoom : {0.5, 1.0, 2.0}) {
        for (double angle : {0.0, 90.0}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << " angle " << angle);
            ShapeTestScene scene;
            scene.setScale(float(zoom));
            scene.setPen(QColor(255, 0, 0));
            scene.setBrush(QColor(0, 0, 255));
            scene.setLineWidth(1);
            ImageWndShape record;
            record.fromRect2(KivPoint(100, 100), 120, 40, angle);
            const qint64 id = scene.shaper().displayShape(&record);
            ODRect2* rect = rect2Of(scene.shaper(), id);
            ASSERT_NE(rect, nullptr);

            const QImage picture = renderScene(scene, zoom);
            // Maps a scene point to a pixel of the picture; at zoom 0.5 the point (150, 100)
            // becomes (75, 50).
            const auto px = [&](QPointF scenePoint) { return (scenePoint * zoom).toPoint(); };
            // The long side runs along x unturned, along y turned.
            const bool turned = angle != 0;
            // Unturned, the rectangle covers x 40 to 160 and y 80 to 120; turned, the ranges swap.
            // The same two points therefore change roles, which fails if the angle is not drawn.
            const QPointF inside = turned ? QPointF(100, 150) : QPointF(150, 100);
            const QPointF outside = turned ? QPointF(150, 100) : QPointF(100, 150);
            const QPointF onEdge = turned ? QPointF(80, 140) : QPointF(140, 80);
            // Added after the zoom is applied, so it is three picture pixels at each zoom and
            // would reveal a pen that grows with the scale.
            const QPoint inward = turned ? QPoint(3, 0) : QPoint(0, 3);
            EXPECT_EQ(picture.pixel(px(inside)), qRgb(0, 0, 255));
            EXPECT_EQ(picture.pixel(px(outside)), qRgb(255, 255, 255));
            EXPECT_TRUE(redNear(picture, px(onEdge)));
            // A thin pen: three pixels inside the outline the fill shows.
            EXPECT_EQ(picture.pixel(px(onEdge) + inward), qRgb(0, 0, 255));
            EXPECT_EQ(picture.pixel(px(onEdge) - inward), qRgb(255, 255, 255));
        }
    }

    // Selected, the rotation handle shows in the pen colour above the top
    // edge; it goes again when unselected.
    ShapeTestScene scene;
    scene.setPen(QColor(255, 0, 0));
    ImageWndShape record;
    record.fromRect2(KivPoint(100, 100), 120, 40, 0);
    const qint64 id = scene.shaper().displayShape(&record);
    scene.shaper().selectShapeById(id);
    // Key 8 is the rotation handle. The top edge is at 100 - 40 / 2 = 80 and the handle 10 above
    // it, at y = 70.
    const QPoint handle = rect2Of(scene.shaper(), id)->handleRects().value(8).center().toPoint();
    EXPECT_EQ(handle, QPoint(100, 70));
    EXPECT_TRUE(redNear(renderScene(scene, 1.0), handle));
    scene.shaper().clearSelection();
    EXPECT_EQ(renderScene(scene, 1.0).pixel(handle), qRgb(255, 255, 255));
}
