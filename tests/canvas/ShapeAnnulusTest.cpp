/*
 * Checks the annular sector shape from its records and geometry up to drawing it with the mouse
 * and painting it. Most tests build an ODAnnular directly or through the shaper layer, change it,
 * and read it back through getParams(), the item's path or a record. Angles are the thing to
 * watch: a positive extent in a record runs counter-clockwise but is stored as a negative sweep,
 * so setParams() and storedSweep() carry the opposite sign of getParams() and the records. The
 * tool tests use a shared fixture, where a drag goes through the scene and its outcome is read
 * from the layer and the event log.
 */
#include "ShapeArcsFixture.h"
#include "ShapeTestScene.h"

#include "GraphicsAnnularItem.h"
#include "GraphicsHandleItem.h"
#include "GraphicsTextItem.h"
#include "ODAnnular.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

using ShapeAnnulusToolTest = ShapeArcsFixture;

// Holds centre x, centre y, inner and outer radius; the angles are not part of it and are checked
// separately. A std::vector lets the tests compare against a braced list.
std::vector<double> paramsOf(const ODShape* shape)
{
    const QVector<double> p = shape->params();
    return std::vector<double>(p.begin(), p.end());
}

// Null both for an id the layer does not hold and for a shape of another type, so callers check it
// before use.
ODAnnular* annulusOf(ShaperLayer& layer, qint64 id)
{
    return dynamic_cast<ODAnnular*>(layer.shapeById(int(id)));
}

const auto at = pointAtDegrees;

} // namespace

// Records of both forms become annuli and read back as they went in; the
// record's extent is stored negated and its start angle normalised.
TEST(ShapeAnnulusTest, RecordsToAnnuliAndBack)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    // Starts are brought into one turn, so 370 reads back as 10 and -90 as 270. An extent of 400
    // is cut to a full 360, while negative extents keep their sign.
    const struct {
        double start, extent;
        double shownStart, shownExtent;
        int mode, count; // count -1: the plain form
    } cases[] = {
        {30, 90, 30, 90, 0, -1},   {370, 45, 10, 45, 0, -1},  {30, -90, 30, -90, 0, -1},
        {0, 400, 0, 360, 0, -1},   {-90, 180, 270, 180, 4, 5}, {45, -60, 45, -60, 5, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " over " << c.extent);
        ImageWndShape record;
        if (c.count < 0)
            record.fromTorus(KivPoint(100, 80), 20, 40, c.start, c.extent);
        else
            record.fromSpokeTorus(KivPoint(100, 80), 20, 40, c.start, c.extent, c.mode, c.count);
        const qint64 id = layer.displayShape(&record);
        ASSERT_GE(id, 0);
        ODAnnular* annulus = annulusOf(layer, id);
        ASSERT_NE(annulus, nullptr);
        // The kind tells the two forms apart: 10 is the plain sector, 28 the one with spokes.
        EXPECT_EQ(annulus->kind(), c.count < 0 ? 10 : 28);
        EXPECT_EQ(paramsOf(annulus), (std::vector<double>{100, 80, 20, 40}));
        EXPECT_EQ(annulus->startAngle(), c.shownStart);
        EXPECT_EQ(annulus->storedSweep(), -c.shownExtent);
        // Built from a record, it is not sized from its first hit.
        EXPECT_EQ(annulus->hitTest({500, 500}, true), 0);

        ImageWndShape back;
        ASSERT_EQ(layer.getShape(id, &back), 0);
        KivPoint centre;
        double a = 0, b = 0, start = 0, extent = 0;
        int mode = 0, count = 0;
        if (c.count < 0) {
            ASSERT_TRUE(back.toTorus(&centre, &a, &b, &start, &extent));
        } else {
            ASSERT_TRUE(back.toSpokeTorus(&centre, &a, &b, &start, &extent, &mode, &count));
            EXPECT_EQ(mode, c.mode);
            EXPECT_EQ(count, c.count);
        }
        EXPECT_EQ(std::vector<double>({centre.x, centre.y, a, b, start, extent}),
                  std::vector<double>({100, 80, 20, 40, c.shownStart, c.shownExtent}));

        // Only the plain form takes a new size from a record, start as given.
        ImageWndShape resized;
        resized.fromTorus(KivPoint(10, 20), 5, 15, 400, 90);
        EXPECT_EQ(layer.changeShapeSize(id, resized), c.count < 0);
        if (c.count < 0) {
            EXPECT_EQ(paramsOf(annulus), (std::vector<double>{10, 20, 5, 15}));
            // Unlike displayShape(), a change of size keeps the start angle as it came, 400 and
            // not 40. The extent is still stored negated.
            EXPECT_EQ(annulus->startAngle(), 400);
            EXPECT_EQ(annulus->storedSweep(), -90);
        }
        ImageWndShape circle;
        circle.fromCircle(KivPoint(1, 2), 3);
        // A record of another shape is refused by both forms.
        EXPECT_FALSE(layer.changeShapeSize(id, circle));
    }
}

TEST(ShapeAnnulusTest, SectorsRunCounterClockwiseForAPositiveExtent)
{
    ShapeTestScene scene;
    ODAnnular annulus(&scene);
    double x, y, ri, ro, start, extent;
    // Before any parameters are set there is nothing to hand out, so getParams() reports failure.
    EXPECT_FALSE(annulus.getParams(&x, &y, &ri, &ro, &start, &extent));
    EXPECT_TRUE(annulus.isEmpty());
    const QPointF c(100, 100);
    // The sweep is given in stored form and reported with its sign turned: -90 covers 30 up to 120
    // and reads as 90. A sweep of -400 is limited to a full ring and reads as 360.
    const struct {
        double sweep;
        double reported;
        double insideAngle, outsideAngle;
    } cases[] = {
        {-90, 90, 75, 150},     // a quarter from 30 up to 120
        {90, -90, -15, 75},     // clockwise from 30 down to -60
        {-400, 360, 200, 1000}, // a full ring: no angle outside
    };
    for (const auto& s : cases) {
        SCOPED_TRACE(s.sweep);
        annulus.setParams(100, 100, 5, 10, 30, s.sweep);
        annulus.updateItem();
        ASSERT_TRUE(annulus.getParams(&x, &y, &ri, &ro, &start, &extent));
        EXPECT_EQ(std::vector<double>({x, y, ri, ro, start, extent}),
                  std::vector<double>({100, 100, 5, 10, 30, s.reported}));
        const QPainterPath band = annulus.item()->path();
        // 7.5 is half way between the radii 5 and 10; the later checks at 3 and 12 fall in the
        // hole and beyond the outer circle.
        EXPECT_TRUE(band.contains(at(c, 7.5, s.insideAngle)));
        if (s.outsideAngle < 360) {
            EXPECT_FALSE(band.contains(at(c, 7.5, s.outsideAngle)));
        }
        EXPECT_FALSE(band.contains(at(c, 3, s.insideAngle)));
        EXPECT_FALSE(band.contains(at(c, 12, s.insideAngle)));
    }
    annulus.setParams(0, 0, 0, 0, 0, -90);
    annulus.updateItem();
    EXPECT_TRUE(annulus.isEmpty());
    annulus.setParams(0, 0, 0, 1, 0, -90);
    annulus.updateItem();
    EXPECT_FALSE(annulus.isEmpty());
    // NaN equals nothing, not even zero, so a radius of NaN does not count as empty. A test
    // written as "not greater than zero" would answer the other way.
    annulus.setParams(0, 0, std::numeric_limits<double>::quiet_NaN(), 0, 0, -90);
    annulus.updateItem();
    EXPECT_FALSE(annulus.isEmpty());
}

TEST(ShapeAnnulusTest, HandlesSitOnTheEdgesAndRadii)
{
    ShapeTestScene scene;
    ODAnnular annulus(&scene);
    // A freshly placed annulus answers its first hit test with the outer-radius handle wherever
    // the point lies; with that turned off, the hits below depend on position.
    annulus.setFirstHitPending(false);
    annulus.setParams(100, 100, 20, 40, 0, -90);
    annulus.updateItem();
    annulus.select(false);
    const QPointF c(100, 100);
    // For radii 20 and 40 over 0 to 90 degrees, the two edge handles sit at the middle radius 30
    // and the two radius handles at the middle angle 45.
    const QPointF expected[4] = {at(c, 30, 0), at(c, 30, 90), at(c, 20, 45), at(c, 40, 45)};
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        expectNear(annulus.handleRects().value(index).center(), expected[index]);
        // Handle rectangles count from 0 but hits count from 1, since 0 means that nothing was
        // hit. moveHandle() uses the numbers from 1 too.
        EXPECT_EQ(annulus.hitTest(expected[index], true), index + 1);
    }
    EXPECT_EQ(annulus.handleItem()->scenePaths().size(), 4);
    // With false the band is tested instead of the handles: 1 inside it, 0 on the open side at 180
    // degrees and 0 in the hole.
    EXPECT_EQ(annulus.hitTest(at(c, 30, 45), false), 1);
    EXPECT_EQ(annulus.hitTest(at(c, 30, 180), false), 0);
    EXPECT_EQ(annulus.hitTest(c, false), 0);
    EXPECT_TRUE(annulus.intersects(QRectF(at(c, 30, 45), QSizeF(2, 2)), true));
    EXPECT_FALSE(annulus.intersects(QRectF(40, 110, 10, 10), true));
    EXPECT_TRUE(annulus.handleItem()->isVisible());
    annulus.unselect();
    EXPECT_FALSE(annulus.handleItem()->isVisible());
}

TEST(ShapeAnnulusTest, EachHandleDragChangesItsOwnPart)
{
    ShapeTestScene scene;
    struct Case {
        // The sweep before is in stored form and the extent after in reported form, so an
        // untouched sector goes in as -90 and comes out as 90.
        double inner, outer, start, sweep; // before
        int handle;
        QPointF to;
        double innerAfter, outerAfter, startAfter, extentAfter;
    };
    // Scene y grows downwards, so (0, 20) lies at 270 degrees. With the end held at 90, a start
    // moved to 180 leaves 90 + 360 - 180 = 270. The two edges differ when they meet: dragging the
    // end onto the start gives a full 360, but dragging the start onto the end gives 0.
    const Case cases[] = {
        // End edge: the counter-clockwise angle from the start edge.
        {5, 10, 0, -90, 2, {0, 20}, 5, 10, 0, 270},
        {5, 10, 0, -90, 2, {20, 0}, 5, 10, 0, 360},
        // Start edge: the end edge stays at 90.
        {5, 10, 0, -90, 1, {-20, 0}, 5, 10, 180, 270},
        {5, 10, 0, -90, 1, {20, -20}, 5, 10, 45, 45},
        {5, 10, 0, -90, 1, {0, -20}, 5, 10, 90, 0},
        // Inner radius: outside the outer circle it snaps 15 inside, unless
        // that is not positive.
        {5, 10, 0, -90, 3, {12, 0}, 5, 10, 0, 90},
        {5, 40, 0, -90, 3, {45, 0}, 25, 40, 0, 90},
        {5, 40, 0, -90, 3, {0, -12}, 12, 40, 0, 90},
        // Outer radius: on or inside the inner circle it snaps 30 outside.
        {5, 10, 0, -90, 4, {3, 0}, 5, 35, 0, 90},
        {5, 10, 0, -90, 4, {0, 50}, 5, 50, 0, 90},
        // Any other number changes nothing.
        {5, 10, 0, -90, 7, {50, 50}, 5, 10, 0, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "handle " << c.handle << " to " << c.to.x() << "," << c.to.y());
        ODAnnular annulus(&scene);
        annulus.setParams(0, 0, c.inner, c.outer, c.start, c.sweep);
        annulus.updateItem();
        annulus.moveHandle(c.handle, c.to);
        double x, y, ri, ro, start, extent;
        ASSERT_TRUE(annulus.getParams(&x, &y, &ri, &ro, &start, &extent));
        // An inner radius of 45 against an outer of 40 snaps to 40 - 15 = 25; 12 against 10 would
        // snap to -5, so the old 5 stays. An outer radius of 3 against an inner of 5 snaps to 5 +
        // 30 = 35.
        EXPECT_NEAR(ri, c.innerAfter, 1e-4);
        EXPECT_NEAR(ro, c.outerAfter, 1e-4);
        EXPECT_NEAR(start, c.startAfter, 1e-4);
        EXPECT_NEAR(extent, c.extentAfter, 1e-4);
    }

    ODAnnular annulus(&scene);
    annulus.setParams(0, 0, 5, 10, 0, -90);
    annulus.updateParams(0);
    EXPECT_EQ(paramsOf(&annulus), (std::vector<double>{0, 0, 5, 10}));
    annulus.updateItem();
    // A move shifts the centre alone; the radii stay.
    annulus.moveBy({2, 3});
    EXPECT_EQ(paramsOf(&annulus), (std::vector<double>{2, 3, 5, 10}));
}

// While it is drawn, the band keeps a width of 30 until the inner radius
// has passed 50.
TEST(ShapeAnnulusTest, DrawnBandTrailsTheOuterRadius)
{
    ShapeTestScene scene;
    ODAnnular annulus(&scene, {0, 0});
    annulus.setDrawing(true);
    // The first hit test of an annulus being placed picks handle 4, the outer radius, far from any
    // handle, so that the same drag sizes it. The answer is given once; the second call goes by
    // position and finds nothing.
    EXPECT_EQ(annulus.hitTest({300, 300}, false), 4);
    EXPECT_EQ(annulus.hitTest({300, 300}, false), 0);
    // The steps build on each other and must keep their order. 70 gives 70 - 30 = 40 and 85 gives
    // 55; as 55 is past 50, the inner radius then stays there when the outer one goes on to 100.
    const struct {
        double distance, inner, outer;
    } steps[] = {{70, 40, 70}, {85, 55, 85}, {100, 55, 100}};
    for (const auto& s : steps) {
        annulus.moveHandle(4, {s.distance, 0});
        EXPECT_NEAR(annulus.params()[2], s.inner, 1e-4) << s.distance;
        EXPECT_NEAR(annulus.params()[3], s.outer, 1e-4) << s.distance;
    }
}

TEST(ShapeAnnulusTest, SpokesWithArrowHeads)
{
    ShapeTestScene scene;
    ODAnnular annulus(&scene);
    const QPointF c(0, 0);
    struct Case {
        int mode, count;
        double start, sweep;
        std::vector<double> angles; // empty: no spokes
    };
    // Spokes are spread evenly with one on each edge: five over 180 degrees stand 180 / 4 = 45
    // apart. A count of 1 or a mode of 6 gives none.
    const Case cases[] = {
        {4, 5, 0, -180, {0, 45, 90, 135, 180}},
        {5, 3, 0, -90, {0, 45, 90}},
        // A clockwise sector: the spokes stay inside its band.
        {4, 3, 30, 90, {30, -15, -60}},
        {6, 5, 0, -180, {}},
        {4, 1, 0, -180, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " count " << k.count << " sweep " << k.sweep);
        annulus.setParams(0, 0, 10, 30, k.start, k.sweep);
        annulus.setSpokeCounts(k.mode, k.count);
        annulus.updateItem();
        const QPainterPath path = annulus.spokePath();
        EXPECT_EQ(annulus.spokeItem()->path(), path);
        if (k.angles.empty()) {
            EXPECT_TRUE(path.isEmpty());
            continue;
        }
        // Per spoke: the spoke (move, line) and its head (move, line, line).
        ASSERT_EQ(path.elementCount(), int(5 * k.angles.size()));
        for (size_t i = 0; i < k.angles.size(); ++i) {
            // Each spoke takes five path elements: e and e + 1 are its inner and outer ends, e + 2
            // and e + 4 the barbs, and e + 3 the tip between them.
            const int e = int(5 * i);
            const QPointF inner = path.elementAt(e), outer = path.elementAt(e + 1);
            expectNear(inner, at(c, 10, k.angles[i]));
            expectNear(outer, at(c, 30, k.angles[i]));
            // The first and last spokes run along the edges of the band, where contains() may go
            // either way, so only the spokes between them must lie inside.
            EXPECT_TRUE(annulus.item()->path().contains(at(c, 20, k.angles[i])) || i == 0 || i + 1 == k.angles.size());
            const QPointF tip = path.elementAt(e + 3);
            // Mode 4 points the arrows outwards and mode 5 inwards.
            expectNear(tip, k.mode == 4 ? outer : inner);
            for (int barb : {e + 2, e + 4}) {
                const QPointF b = path.elementAt(barb);
                EXPECT_NEAR(QLineF(tip, b).length(), 2.0, 1e-4);
                // The barbs lie on the spoke's side of the tip.
                const QPointF other = k.mode == 4 ? inner : outer;
                // Each barb must be nearer to the other end than the tip is; otherwise the head
                // would point the wrong way.
                EXPECT_LT(QLineF(other, b).length(), QLineF(other, tip).length());
            }
        }
    }
    annulus.setSpoke(true);
    EXPECT_EQ(annulus.kind(), 28);
    annulus.setSpoke(false);
    EXPECT_EQ(annulus.kind(), 10);
    // Clearing has to empty the spokes' item as well as the band's, as they are separate paths.
    annulus.clearItem();
    EXPECT_TRUE(annulus.item()->path().isEmpty());
    EXPECT_TRUE(annulus.spokeItem()->path().isEmpty());
}

TEST_F(ShapeAnnulusToolTest, DrawnByDraggingTheOuterRadius)
{
    Mouse mouse(*scene);
    // Both modes draw the same shape; they differ in the event at the end, where 19 reports a
    // template click.
    for (int mode : {10, 19}) {
        SCOPED_TRACE(mode);
        // Takes away the first round's annulus, so that exactly one shape is expected in either
        // round.
        layer().clearShapes();
        scene->setDrawMode(mode);
        mouse.drag({100, 100}, {170, 100});
        ASSERT_EQ(layer().shapes().size(), 1);
        auto* annulus = dynamic_cast<ODAnnular*>(layer().shapes().first());
        ASSERT_NE(annulus, nullptr);
        EXPECT_FALSE(annulus->isDrawing());
        EXPECT_EQ(annulus->penColor(), scene->getPen());
        double x, y, ri, ro, start, extent;
        ASSERT_TRUE(annulus->getParams(&x, &y, &ri, &ro, &start, &extent));
        // The drag of 70 sets the outer radius, and the inner one trails it by 30. A drawn annulus
        // starts at 1 degree and runs for 359, so it is not quite a closed ring.
        EXPECT_EQ(std::vector<double>({x, y, ri, ro, start, extent}),
                  std::vector<double>({100, 100, 40, 70, 1, 359}));
        // Without continuous drawing, the mode falls back to 0 after one shape.
        EXPECT_EQ(scene->getDrawMode(), 0);
        EXPECT_EQ(log->take(1), std::vector<std::string>{ev(mode == 19 ? "template" : "clicked", annulus->id())});
    }
}

TEST_F(ShapeAnnulusToolTest, ClickRightButtonAndEscape)
{
    Mouse mouse(*scene);
    // A click without a drag leaves nothing.
    scene->setDrawMode(10);
    mouse.click({50, 60});
    EXPECT_TRUE(layer().shapes().isEmpty());
    // An id of -1 reports that drawing ended without a shape; the plain left click follows it as
    // an event of its own.
    EXPECT_EQ(log->take(2), (std::vector<std::string>{"clicked -1", "lclick 50,60"}));

    // The right button cancels an armed mode, with the template code in 19.
    for (int mode : {10, 19}) {
        // Continuous drawing is on to show that the right button disarms the mode even then.
        scene->setContinuousDrawMode(true);
        scene->setDrawMode(mode);
        rightPress();
        EXPECT_EQ(scene->getDrawMode(), 0);
        EXPECT_EQ(log->take(1), std::vector<std::string>{mode == 19 ? "template -1" : "clicked -1"});
    }

    // During a drag the right button and Esc are ignored.
    scene->setDrawMode(10);
    mouse.press({100, 100});
    mouse.move({140, 100});
    rightPress();
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(scene->getDrawMode(), 10);
    mouse.move({160, 100});
    mouse.release({160, 100});
    ASSERT_EQ(layer().shapes().size(), 1);
    // The radius follows the move made after the right press and Esc, 160 - 100 = 60, so the drag
    // really went on.
    EXPECT_NEAR(layer().shapes().first()->params()[3], 60, 1e-4);
    EXPECT_EQ(log->take(1), std::vector<std::string>{ev("clicked", layer().shapes().first()->id())});

    // With continuous drawing on, the mode stays armed for the next one.
    scene->setContinuousDrawMode(true);
    scene->setDrawMode(10);
    mouse.drag({200, 150}, {200, 200});
    mouse.drag({300, 150}, {300, 190});
    EXPECT_EQ(layer().shapes().size(), 3);
    EXPECT_EQ(scene->getDrawMode(), 10);
    // Waits for the reports of the two drags and empties the log; their content is not compared.
    log->take(2);
}

// The layer's per-id services on an annulus and on ids it does not hold.
TEST(ShapeAnnulusTest, LayerServicesForPresentAndAbsentIds)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i) {
        ImageWndShape record;
        // Centres 50 apart with an outer radius of 20 keep the three annuli from touching.
        record.fromTorus(KivPoint(100 + 50 * i, 100), 10, 20, 0, 90);
        ids.append(layer.displayShape(&record));
    }
    const qint64 absent = 987654;
    ODAnnular* first = annulusOf(layer, ids[0]);

    // Fewer texts than ids: the texts run out, nothing reads past them.
    layer.setShapeToolTips({ids[0], absent, ids[1], ids[2]}, {QStringLiteral("a"), QStringLiteral("b")});
    QString text;
    EXPECT_TRUE(layer.getShapeToolTip(ids[0], &text));
    EXPECT_EQ(text, "a");
    // The absent id is passed over without using up a text: "a" goes to the first annulus, "b" to
    // the second, and the third is left without one.
    EXPECT_TRUE(layer.getShapeToolTip(ids[1], &text));
    EXPECT_EQ(text, "b");
    EXPECT_FALSE(layer.getShapeToolTip(ids[2], &text));
    EXPECT_FALSE(layer.getShapeToolTip(absent, &text));
    bool shown = false;
    layer.showShapeToolTips({ids[0], absent}, false);
    layer.isShowShapeToolTip(ids[0], &shown);
    EXPECT_FALSE(shown);
    layer.showShapeToolTip(ids[0], true);
    layer.isShowShapeToolTip(ids[0], &shown);
    EXPECT_TRUE(shown);
    // The tool tip stays centred on the band as it moves.
    const QPointF tipBefore = first->item()->textItem()->pos();
    first->moveBy({30, 20});
    first->updateItem();
    expectNear(first->item()->textItem()->pos(), tipBefore + QPointF(30, 20));

    // Calls of this kind answer 0 when the id is found and -1 when it is not. Hiding empties the
    // item's path, and showing builds it again.
    EXPECT_EQ(layer.setShapeVisible(ids[0], false), 0);
    EXPECT_TRUE(first->item()->path().isEmpty());
    EXPECT_EQ(layer.setShapeVisible(ids[0], true), 0);
    EXPECT_FALSE(first->item()->path().isEmpty());
    EXPECT_EQ(layer.setShapeVisible(absent, true), -1);

    layer.setShapeColor(ids[0], QColor(255, 0, 0), 3);
    EXPECT_EQ(first->item()->pen().color(), QColor(255, 0, 0));
    // The spokes are drawn by a separate item, so colour and width must reach its pen as well.
    EXPECT_EQ(first->spokeItem()->pen().width(), 3);
    layer.setShapeBrush(ids[0], QColor(0, 0, 255, 128));
    EXPECT_EQ(first->item()->brush().color(), QColor(0, 0, 255, 128));
    // These two calls give no result to check; on an unknown id they must simply do nothing.
    layer.setShapeColor(absent, QColor(255, 0, 0), 3);
    layer.setShapeBrush(absent, QColor(255, 0, 0));

    int index = -7;
    EXPECT_EQ(layer.setShapeHighLightPointIndex(ids[0], 2), 0);
    EXPECT_EQ(layer.shapeHighLightPointIndex(ids[0], &index), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(layer.shapeHighLightPointIndex(absent, &index), -1);
    EXPECT_EQ(layer.setHandlePointIsSelectEnable(ids[0], 3, false), 0);
    layer.selectShapeById(ids[0]);
    // Index 3 is the outer-radius handle. Once it is switched off, its centre gives 0 although the
    // annulus is selected; otherwise the answer would be 4.
    EXPECT_EQ(first->hitTest(first->handleRects().value(3).center(), true), 0);
    EXPECT_EQ(layer.setHandlePointIsSelectEnable(absent, 3, false), -1);
    // Selecting also raised the shape, so it now has the highest z value in the layer.
    EXPECT_EQ(first->zValue(), layer.maxZValue());
    EXPECT_TRUE(layer.isShapeSelected(first));

    EXPECT_EQ(layer.setShapeMovable(ids[1], false), 0);
    EXPECT_FALSE(layer.isShapeMovable(ids[1]));
    EXPECT_FALSE(layer.isShapeMovable(absent));
    EXPECT_EQ(layer.setShapeInfo(ids[2], QStringLiteral("ring")), 0);
    QString info;
    EXPECT_EQ(layer.readShapeInfo(ids[2], info), 0);
    EXPECT_EQ(info, "ring");
    EXPECT_EQ(layer.readShapeInfo(absent, info), -1);
    ImageWndShape out;
    EXPECT_EQ(layer.getShape(absent, &out), -1);
    EXPECT_TRUE(layer.removeShapeById(int(ids[1])));
    // A removed id must answer like one that never existed. The pointer in first belongs to
    // another annulus and is not affected.
    EXPECT_EQ(layer.getShape(ids[1], &out), -1);
}

// Fill, outline and spokes in the pen colour at several zooms; handles show
// only while the annulus is selected.
TEST(ShapeAnnulusTest, PaintsBandOutlineSpokesAndHandles)
{
    const QRgb blue = qRgb(0, 0, 255);
    const QRgb red = qRgb(255, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    const QPointF c(100, 100);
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
        // Three outward spokes over 90 degrees stand at 0, 45 and 90, so the point at 45 degrees
        // checked below lies on the middle one.
        record.fromSpokeTorus(KivPoint(c.x(), c.y()), 40, 80, 0, 90, 4, 3);
        ASSERT_GE(scene.shaper().displayShape(&record), 0);
        const QImage picture = renderScene(scene, zoom);
        EXPECT_TRUE(colourNear(picture, at(c, 80, 20), zoom, blue));
        EXPECT_TRUE(colourNear(picture, at(c, 40, 20), zoom, blue));
        EXPECT_TRUE(colourNear(picture, at(c, 60, 45), zoom, blue)); // the middle spoke
        // 30 degrees at radius 60 is clear of the spokes and both outlines, so an exact colour can
        // be asked for. Scene points are multiplied by the zoom to get picture pixels.
        EXPECT_EQ(picture.pixel((at(c, 60, 30) * zoom).toPoint()), filled ? red : white);
        // 135 degrees lies outside the sector and the centre lies in the hole, so both must stay
        // background.
        EXPECT_EQ(picture.pixel((at(c, 60, 135) * zoom).toPoint()), white);
        EXPECT_EQ(picture.pixel((c * zoom).toPoint()), white);
    }

    ShapeTestScene scene;
    scene.setPen(QColor(0, 0, 255));
    ImageWndShape record;
    record.fromTorus(KivPoint(c.x(), c.y()), 40, 80, 0, 90);
    const qint64 id = scene.shaper().displayShape(&record);
    // The outer-radius handle sits at 45 degrees on the outer circle.
    const QPointF handle = at(c, 80, 45) + QPointF(2, -2);
    // The point is moved outwards from the outline by 2 in x and y, so the line does not colour
    // it, yet it lies within the handle once that is shown.
    EXPECT_EQ(renderScene(scene, 1.0).pixel(handle.toPoint()), white);
    scene.shaper().selectShapeById(id);
    EXPECT_NE(renderScene(scene, 1.0).pixel(handle.toPoint()), white);
    scene.shaper().clearSelection();
    EXPECT_EQ(renderScene(scene, 1.0).pixel(handle.toPoint()), white);
}
