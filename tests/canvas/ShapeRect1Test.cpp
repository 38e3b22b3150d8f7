/*
 * Tests axis-aligned rectangles and their rake variant, both on shapes made by a layer and on
 * shapes built by hand. The layer turns an ImageWndShape into an ODRect1 and returns an id,
 * through which the tests find, read and change the shape. The direct tests set left, top, right
 * and bottom first, then drag handles, move or hit-test. Handle numbers start at 1 in the top left
 * corner and run clockwise, while the keys of handleRects start at 0.
 */
#include "ShapeTestScene.h"

#include "GraphicsRectItem.h"
#include "ODDrawTool.h"
#include "ODRect1.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<double> paramsOf(const ODShape* shape)
{
    const QVector<double> p = shape->params();
    return std::vector<double>(p.begin(), p.end());
}

ODRect1* rectOf(ShapeTestScene& scene, qint64 id)
{
    return dynamic_cast<ODRect1*>(scene.shaper().shapeById(int(id)));
}

} // namespace

TEST(ShapeRect1Test, RecordsToRectanglesAndBack)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    struct Case {
        KivPoint p1, p2;
        int direction, count; // count < 0: plain rectangle
    };
    // The second case gives the corners in reverse and must come back that way; the last is a rake
    // without size or lines, which the layer still accepts.
    const Case cases[] = {{{10, 20}, {110, 70}, 0, -1}, {{110, 70}, {10, 20}, 0, -1}, {{0.5, 1.5}, {2.5, 3.5}, 2, 3},
                          {{5, 5}, {5, 5}, 1, 0}};
    for (const Case& c : cases) {
        ImageWndShape record;
        if (c.count < 0)
            record.fromRect1(c.p1, c.p2);
        else
            record.fromRakeRect1(c.p1, c.p2, c.direction, c.count);
        const qint64 id = layer.displayShape(&record);
        ASSERT_GE(id, 0);
        ODRect1* rect = rectOf(scene, id);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->kind(), c.count < 0 ? 3 : 26);
        // The vector keeps the corners as given; the item shows them normalised.
        EXPECT_EQ(paramsOf(rect), (std::vector<double>{c.p1.x, c.p1.y, c.p2.x, c.p2.y}));
        EXPECT_EQ(rect->item()->rect(), QRectF(QPointF(c.p1.x, c.p1.y), QPointF(c.p2.x, c.p2.y)).normalized());
        ImageWndShape back;
        ASSERT_EQ(layer.getShape(id, &back), 0);
        KivPoint a, b;
        // Starting at -1 exposes an output that was not written, since the rake cases hold no
        // negative value.
        int direction = -1, count = -1;
        if (c.count < 0) {
            ASSERT_TRUE(back.toRect1(&a, &b));
        } else {
            ASSERT_TRUE(back.toRakeRect1(&a, &b, &direction, &count));
            EXPECT_EQ(direction, c.direction);
            EXPECT_EQ(count, c.count);
        }
        EXPECT_EQ(a.x, c.p1.x);
        EXPECT_EQ(b.y, c.p2.y);
    }
}

TEST(ShapeRect1Test, HandleDragsMoveTheirEdges)
{
    ShapeTestScene scene;
    struct Case {
        int handle;
        QPointF to;
        std::vector<double> params;
    };
    // An edge handle uses one coordinate: handle 4 dragged to (130, 99) takes 130 as the right
    // side and ignores 99. Handle 8 shows that a drag alone does not reorder the sides, as left
    // ends at 200 with right still at 110. Number 9 changes nothing.
    const Case cases[] = {
        {1, {0, 0}, {0, 0, 110, 70}},       {2, {50, 5}, {10, 5, 110, 70}},   {3, {150, 0}, {10, 0, 150, 70}},
        {4, {130, 99}, {10, 20, 130, 70}},  {5, {200, 90}, {10, 20, 200, 90}}, {6, {0, 80}, {10, 20, 110, 80}},
        {7, {0, 90}, {0, 20, 110, 90}},     {8, {200, 0}, {200, 20, 110, 70}}, {9, {1, 1}, {10, 20, 110, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        ODRect1 rect(&scene);
        rect.setRect(10, 20, 110, 70);
        rect.moveHandle(c.handle, c.to);
        EXPECT_EQ(paramsOf(&rect), c.params);
    }
    // Dragged past the opposite side, normalising puts left before right.
    ODRect1 rect(&scene);
    rect.setRect(10, 20, 110, 70);
    rect.moveHandle(8, {200, 0});
    rect.normalize();
    EXPECT_EQ(paramsOf(&rect), (std::vector<double>{110, 20, 200, 70}));

    // A pinned top stays while the rest moves.
    ODRect1 pinned(&scene);
    pinned.setRect(10, 20, 110, 70);
    // Edge 0 is the top, although params lists left first. Moving by (3, 4) would take the top
    // from 20 to 24, but the pinned value 5 wins.
    pinned.setFixEdge(0, true);
    pinned.setFixValue(0, 5);
    pinned.moveBy({3, 4});
    EXPECT_EQ(paramsOf(&pinned), (std::vector<double>{13, 5, 113, 74}));

    ODRect1 fresh(&scene);
    double l, t, r, b;
    EXPECT_TRUE(fresh.isEmpty());
    EXPECT_FALSE(fresh.getRect(&l, &t, &r, &b));
}

TEST(ShapeRect1Test, HandlesSitOnCornersAndEdgeMiddles)
{
    ShapeTestScene scene;
    ODRect1 rect(&scene);
    rect.setRect(10, 20, 110, 70);
    rect.updateItem();
    rect.select(false);
    const QPointF centres[8] = {{10, 20}, {60, 20}, {110, 20}, {110, 45}, {110, 70}, {60, 70}, {10, 70}, {10, 45}};
    for (int key = 0; key < 8; ++key) {
        EXPECT_EQ(rect.handleRects().value(key).center(), centres[key]);
        EXPECT_EQ(rect.hitTest(centres[key], true), key + 1);
    }
    // The second argument chooses what can be hit: with true the handles, so the middle gives 0;
    // with false the body, where 1 means a hit and not handle 1.
    EXPECT_EQ(rect.hitTest({60, 45}, true), 0);
    EXPECT_EQ(rect.hitTest({60, 45}, false), 1);
    EXPECT_EQ(rect.hitTest({300, 300}, false), 0);
    EXPECT_TRUE(rect.intersects(QRectF(100, 60, 50, 50), false));
}

TEST(ShapeRect1Test, RakeLinesAcrossTheRectangle)
{
    ShapeTestScene scene;
    ODRect1 rect(&scene);
    rect.setRect(0, 0, 100, 60);
    // Direction 2 runs from left to right. Three lines over a height of 60 lie 60 / (3 - 1) = 30
    // apart, so the outer two run along the top and bottom sides.
    rect.setRakeCounts(2, 3);
    const QPainterPath path = rect.rakePath();
    // Three arrows: barbs (3 elements) then the shaft (2) each.
    ASSERT_EQ(path.elementCount(), 15);
    for (int i = 0; i < 3; ++i) {
        const auto shaftStart = path.elementAt(5 * i + 3);
        const auto shaftEnd = path.elementAt(5 * i + 4);
        EXPECT_EQ(QPointF(shaftStart), QPointF(0, 30 * i));
        EXPECT_EQ(QPointF(shaftEnd), QPointF(100, 30 * i));
        // Barbs of length 100 / 15 = 6 behind the head.
        EXPECT_NEAR(QLineF(QPointF(path.elementAt(5 * i)), QPointF(100, 30 * i)).length(), 6.0, 1e-4);
    }
    // A rake needs at least two lines, and direction 4 is out of range; each of these pairs gives
    // an empty path.
    for (auto [direction, count] : {std::pair<int, int>{2, 1}, {2, 0}, {4, 5}}) {
        rect.setRakeCounts(direction, count);
        EXPECT_TRUE(rect.rakePath().isEmpty());
    }
    // A line without length has no barbs (and no division by zero); one
    // shorter than 15 units has barbs of length 0.
    EXPECT_EQ(ODRect1::arrowLinePath(QLine(5, 5, 5, 5)).boundingRect(), QRectF(5, 5, 0, 0));
    EXPECT_EQ(ODRect1::arrowLinePath(QLine(0, 0, 10, 0)).boundingRect(), QRectF(0, 0, 10, 0));
}

TEST(ShapeRect1Test, ChangeShapeSizeAndEdgePinsThroughTheLayer)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    ImageWndShape record;
    record.fromRect1(KivPoint(1, 2), KivPoint(3, 4));
    const qint64 id = layer.displayShape(&record);
    ImageWndShape bigger;
    bigger.fromRect1(KivPoint(0, 0), KivPoint(50, 40));
    EXPECT_TRUE(layer.changeShapeSize(id, bigger));
    EXPECT_EQ(rectOf(scene, id)->item()->rect(), QRectF(0, 0, 50, 40));
    ImageWndShape line;
    line.fromLine(KivPoint(0, 0), KivPoint(1, 1));
    EXPECT_FALSE(layer.changeShapeSize(id, line));
    // Edge 1 is the left side: moving (0, 0, 50, 40) by (10, 10) would put it at 10, but the pin
    // holds it at -7.
    layer.setRectEdgeFixed(id, 1, true);
    layer.setRectEdgeValue(id, 1, -7);
    rectOf(scene, id)->moveBy({10, 10});
    EXPECT_EQ(paramsOf(rectOf(scene, id)), (std::vector<double>{-7, 10, 60, 50}));
}

TEST(ShapeRect1Test, DrawnByDraggingItsFirstHandle)
{
    ShapeTestScene scene;
    scene.setDrawMode(3);
    ODDrawTool<ODRect1> tool;
    const auto send = [&](QEvent::Type type, QPointF p) { sendToTool(tool, scene, type, p); };
    // The press sets the corner (100, 80) and the moves carry the opposite one, so the last
    // position decides and (60, 50) leaves no trace.
    send(QEvent::GraphicsSceneMousePress, {100, 80});
    send(QEvent::GraphicsSceneMouseMove, {60, 50});
    send(QEvent::GraphicsSceneMouseMove, {20, 30});
    send(QEvent::GraphicsSceneMouseRelease, {20, 30});
    ASSERT_EQ(scene.shaper().shapes().size(), 1);
    auto* rect = dynamic_cast<ODRect1*>(scene.shaper().shapes().first());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(paramsOf(rect), (std::vector<double>{20, 30, 100, 80}));
    EXPECT_FALSE(rect->isEmpty());
}
