/*
 * Drives the drawing canvas without a real user: shapes, their handles, the layer that holds them,
 * the draw and selection tools, and painted regions. Simple cases build a CoreTestScene and call
 * shapes or the layer directly. The interaction cases send mouse presses and drags through the
 * scene, where the draw mode picks the tool, and then compare both the shapes' geometry and the
 * events the log received. Coordinates are chosen so that a drag starts on a given shape or on
 * empty ground, since that decides between moving, resizing and a rubber band. The last case
 * compares the indexed hit search with a plain scan.
 */
#include "CoreSceneFixture.h"
#include "GraphicsHandleItem.h"
#include "GraphicsLineItem.h"
#include "GraphicsRegionItem.h"
#include "GraphicsToolTipItem.h"
#include "ImageWndShape.h"
#include "KivRegion.h"
#include "ODArrowLine.h"
#include "ODItemRegion.h"
#include "ODLine.h"
#include "ODSelectTool.h"
#include "ShapeIdCounter.h"
#include "ToolCursorTable.h"

#include <gtest/gtest.h>

#include <QScrollBar>

#include <random>

namespace {

using CoreInteractionTest = CoreSceneFixture;

TEST(CoreSceneTest, FreshSceneDefaultsArrowSizeAndContinuousDrawMode)
{
    CoreTestScene scene;
    EXPECT_FLOAT_EQ(scene.getScale(), 1.0f);
    EXPECT_EQ(scene.getPen(), QColor(0, 0, 255, 255));
    EXPECT_EQ(scene.getBrush(), QColor(0, 255, 0, 0));
    EXPECT_EQ(scene.getLineWidth(), 0.0f);
    EXPECT_EQ(scene.getCrossSize(), 5.0);
    EXPECT_FALSE(scene.isShapeHoverMode());
    EXPECT_EQ(scene.getShapeHoverColor(), QColor(255, 255, 0, 255));
    EXPECT_EQ(scene.getRegionZValue(), -1);
    QFont font;
    QColor color;
    scene.getToolTipStyle(font, color);
    EXPECT_EQ(font.pointSize(), 12);
    EXPECT_EQ(color, QColor(Qt::blue));
    EXPECT_FALSE(scene.isBoxSelectValid());
    // The qualified name calls the base class's version, so an override in the test scene plays no
    // part.
    EXPECT_EQ(scene.AbstractCtrlscene::getActiveLayerType(), 3);
    ASSERT_NE(scene.getEventThread(), nullptr);

    scene.startBoxSelect();
    // Starting a box selection is not enough; it counts as valid once a rectangle has been set.
    EXPECT_FALSE(scene.isBoxSelectValid());
    scene.setBoxSelectRect(QRectF(1, 1, 5, 5));
    EXPECT_TRUE(scene.isBoxSelectValid());

    // Automatic arrow heads: half the line for short lines, capped by the
    // scene length of 1/40 of the smaller view side (300 / 40 = 7 pixels).
    EXPECT_EQ(scene.arrowSizeForLine(QLineF(0, 0, 20, 0)), 10);
    // Half of 200 would be 100, but the cap is twice the 7 pixels, 14. The line of length 20 stays
    // below the cap with its half, 10.
    EXPECT_EQ(scene.arrowSizeForLine(QLineF(0, 0, 200, 0)), 14);
    EXPECT_EQ(scene.arrowSizeForLine(QLineF(0, 0, 0, 0)), 0);
    // A size set by hand replaces the automatic one, so the same long line now gets 12.
    scene.setArrowSize(12);
    EXPECT_EQ(scene.arrowSizeForLine(QLineF(0, 0, 200, 0)), 12);

    // In continuous mode a return to mode 0 leads back to the last real mode, here 5, so the next
    // shape can be drawn at once. With the switch off, 0 stays 0.
    scene.setContinuousDrawMode(true);
    scene.setDrawMode(5);
    scene.setDrawMode(0);
    EXPECT_EQ(scene.getDrawMode(), 5);
    EXPECT_EQ(scene.lastDrawCursor, 5);
    scene.setContinuousDrawMode(false);
    scene.setDrawMode(0);
    EXPECT_EQ(scene.getDrawMode(), 0);
}

TEST(CoreShapeIdTest, InteractiveIdsSkipNegativeLowWords)
{
    // The low 32 bits must not be negative when read as an int. 0x80000000 is the first such
    // value, and the search jumps to the next number whose low half is 0, 0x100000000. 0x17FFFFFFF
    // may stay, as its low half is the largest positive int.
    struct Case {
        qint64 from;
        qint64 expected;
    };
    const Case cases[] = {
        {0, 0},
        {0x7FFFFFFFLL, 0x7FFFFFFFLL},
        {0x80000000LL, 0x100000000LL},
        {0xFFFFFFFFLL, 0x100000000LL},
        {0x1FFFFFFFFLL, 0x200000000LL},
        {0x17FFFFFFFLL, 0x17FFFFFFFLL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstInteractiveIdFrom(c.from), c.expected) << c.from;

    // Both ids come from one counter, so the interactive one is larger than the one taken before
    // it, and it fits an int without turning negative.
    const qint64 a = takeShapeId();
    const int b = takeInteractiveShapeId();
    EXPECT_GT(qint64(b), a);
    EXPECT_GE(b, 0);
}

TEST(CoreHandleTest, HandlesStaySixPixelSquaresAtEveryScale)
{
    CoreTestScene scene;
    ODLine line(&scene);
    // The fractional start makes sure that the handle's centre is compared after rounding to a
    // view pixel.
    line.setLine(50.3, 60.7, 120, 80);
    line.updateItem();
    // The handle's scene size has to shrink as the zoom grows: 24 units at scale 0.25, 1.5 units
    // at 4.0, and 6 pixels on screen in both cases.
    for (double scale : {0.25, 0.5, 1.0, 2.0, 4.0}) {
        scene.zoom(scale);
        // handleRect in scene units: 6 / scale wide, centred on the point.
        const QRectF r = line.handleRect(QPointF(10, 20));
        EXPECT_DOUBLE_EQ(r.width(), 6.0 / scale);
        EXPECT_EQ(r.center(), QPointF(10, 20));

        // Selecting again after the zoom sets up the handles for the current scale before their
        // paths are read.
        line.select(false);
        const QList<QPainterPath> viewPaths = line.handleItem()->viewPaths();
        ASSERT_EQ(viewPaths.size(), 2);
        const QPoint centre = scene.view->mapFromScene(line.p1());
        EXPECT_EQ(viewPaths[0].boundingRect(), QRectF(centre.x() - 3, centre.y() - 3, 6, 6)) << scale;
        const QRectF inScene = line.handleItem()->scenePaths()[0].boundingRect();
        EXPECT_NEAR(inScene.width(), 6.0 / scale, 1e-9);
        // Handle hits are numbered from 1, with 0 for none, so the second end gives 2. A point 4
        // pixels to the side lies beyond the handle's half width of 3 and misses.
        EXPECT_EQ(line.hitTest(line.p2(), true), 2);
        EXPECT_EQ(line.hitTest(line.p2() + QPointF(4.0 / scale, 0), true), 0);
    }

    GraphicsHandleItem* handles = line.handleItem();
    // The size is half the handle's width and has a lower limit: 2 becomes 3, while 5 is kept and
    // gives a square of 10 pixels.
    handles->setHighLightPointSize(0, 2);
    int size = 0;
    handles->highLightPointSize(0, &size);
    EXPECT_EQ(size, 3);
    handles->setHighLightPointSize(0, 5);
    EXPECT_EQ(handles->viewPaths()[0].boundingRect().size(), QSizeF(10, 10));
    // Dropping the selection hides the handles, resets their z and makes them impossible to hit,
    // so they cannot cover the shape's body.
    line.unselect();
    EXPECT_FALSE(handles->isVisible());
    EXPECT_EQ(handles->zValue(), 0);
    EXPECT_EQ(handles->handleAt(line.p1()), 0);
}

TEST(CoreHandleTest, SceneWithoutViewMapsOneToOne)
{
    // Passing false gives a scene without a view. There is no zoom to undo, and the handle around
    // (50, 10) runs from 47 to 53 and from 7 to 13 in scene units.
    CoreTestScene scene(false);
    ODArrowLine arrow(&scene);
    arrow.setParams(10, 10, 50, 10);
    arrow.updateItem();
    arrow.select(false);
    ASSERT_EQ(arrow.handleItem()->viewPaths().size(), 2);
    EXPECT_EQ(arrow.handleItem()->viewPaths()[1].boundingRect(), QRectF(47, 7, 6, 6));
    EXPECT_EQ(arrow.handleItem()->handleAt(QPointF(50, 10)), 2);
    // Head length without a view follows the line: 2 * 40 / 4.
    EXPECT_EQ(scene.arrowSizeForLine(QLineF(10, 10, 50, 10)), 20);
}

TEST(CoreHandleTest, OverlappingHandlesAndDisabledHandles)
{
    CoreTestScene scene;
    GraphicsHandleItem item;
    scene.addItem(&item);
    // The squares cover 7 to 13 and 8 to 14, so (10, 10) lies in both. The first handle wins until
    // it is disabled, and then the hit falls through to the second.
    item.setHandleRects({{0, QRectF(7, 7, 6, 6)}, {1, QRectF(8, 8, 6, 6)}});
    EXPECT_EQ(item.zValue(), 9999);
    EXPECT_EQ(item.handleAt(QPointF(10, 10)), 1);
    item.setHandlePointIsSelectEnable(0, false);
    EXPECT_EQ(item.handleAt(QPointF(10, 10)), 2);
    EXPECT_FALSE(item.handlePointIsSelectEnable(0));
    item.setHandlePointIsSelectEnable(0, true);
    EXPECT_EQ(item.handleAt(QPointF(10, 10)), 1);
    // addItem gave the scene ownership of an object on the stack; taking it back keeps the scene
    // from deleting it.
    scene.removeItem(&item);
}

TEST(CoreItemTest, LineBandAndToolTipPlacement)
{
    // The band reaches 10 units to each side of the line, so 9 is inside and 11 is outside. It
    // makes a thin line easy to hit.
    const QPainterPath band = GraphicsLineItem::lineBand(QLineF(0, 0, 100, 0));
    EXPECT_TRUE(band.contains(QPointF(50, 9)));
    EXPECT_FALSE(band.contains(QPointF(50, 11)));
    EXPECT_NEAR(band.boundingRect().top(), -10, 1e-4);
    EXPECT_NEAR(band.boundingRect().bottom(), 10, 1e-4);

    struct Case {
        int side;
        int size;
    };
    // The text size does not simply grow with the side: 50 and 100 share one size, and so do 35000
    // and 40000.
    for (const Case& c : {Case{50, 3}, Case{100, 3}, Case{2000, 25}, Case{2448, 25}, Case{35000, 500},
                          Case{40000, 500}, Case{16001, 400}})
        EXPECT_EQ(GraphicsToolTipItem::pointSizeForImageSide(c.side), c.size) << c.side;
}

TEST(CoreLayerTest, TiesAtOneZKeepEveryShapeAndFollowTheTieRules)
{
    CoreTestScene scene;
    auto* first = new ODLine(&scene);
    auto* second = new ODLine(&scene);
    for (ODLine* line : {first, second}) {
        // Both lines have the same geometry, so nothing but the tie rule can decide between them.
        line->setLine(10, 50, 200, 50);
        line->updateItem();
        scene.layer->addShape(line);
    }
    // The rest of the test means something only if the z values are equal.
    ASSERT_EQ(first->zValue(), second->zValue());

    // Body hits only: the earlier id wins a pick, the later one in shapesAt.
    ShapeHitMap hits = scene.layer->selectableShapesAt(QPointF(100, 52));
    // The point is 2 units beside the line, within its band and away from the ends. The last entry
    // of the map is the shape that a pick would take.
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits.last(), first);
    EXPECT_EQ(scene.layer->shapesAt(QPointF(100, 52)).last(), second);

    // Handle hits: the later id wins.
    for (ODLine* line : {first, second})
        line->updateHandles();
    // (10, 50) is the first end of both lines. The handles set up just before turn the body hit
    // into a handle hit, and the tie goes the other way.
    hits = scene.layer->selectableShapesAt(QPointF(10, 50));
    EXPECT_EQ(hits.last(), second);

    // A rubber band over both catches both.
    EXPECT_EQ(scene.layer->shapesInRect(QRectF(0, 0, 300, 100)).size(), 2);
}

TEST(CoreLayerTest, RemovalNeverLeavesADanglingSelection)
{
    CoreTestScene scene;
    QList<ODLine*> lines;
    for (int i = 0; i < 3; ++i) {
        auto* line = new ODLine(&scene);
        line->setLine(0, 10.0 * i, 100, 10.0 * i);
        line->updateItem();
        scene.layer->addShape(line);
        // Passing true keeps the shapes selected so far, so three calls build a selection of
        // three.
        scene.layer->selectShape(line, true);
        lines.append(line);
    }
    ASSERT_EQ(scene.layer->selection().size(), 3);
    // Read before anything is removed, so that the later steps need no pointer to a removed line.
    const long firstId = lines[0]->id();
    const long thirdId = lines[2]->id();
    EXPECT_TRUE(scene.layer->removeShapeById(lines[1]->id()));
    EXPECT_EQ(scene.layer->selection().size(), 2);

    // An unknown id in the middle does not stop the removal of the rest.
    EXPECT_FALSE(scene.layer->removeShapes({firstId, 999999, thirdId}));
    // The call returned false because of the unknown id, yet both lines around it are gone from
    // the layer and from the selection.
    EXPECT_TRUE(scene.layer->selection().isEmpty());
    EXPECT_FALSE(scene.layer->hasShapes());
    // Must cope with a selection already emptied by removal; a pointer left behind would be used
    // here.
    scene.layer->clearSelection();

    // Selecting without keeping others drops every earlier member's flag.
    auto* a = new ODLine(&scene);
    auto* b = new ODLine(&scene);
    auto* c = new ODLine(&scene);
    for (ODLine* line : {a, b, c})
        scene.layer->addShape(line);
    scene.layer->selectShape(a, true);
    scene.layer->selectShape(b, true);
    scene.layer->selectShape(c, false);
    EXPECT_FALSE(a->isLayerSelected());
    EXPECT_FALSE(b->isLayerSelected());
    EXPECT_TRUE(c->isLayerSelected());
    EXPECT_EQ(scene.layer->selection().size(), 1);
    // Clearing the layer has to empty the selection along with it, even though one shape is still
    // selected.
    scene.layer->clearShapes();
    EXPECT_TRUE(scene.layer->selection().isEmpty());
}

TEST(CoreToolTest, CursorTableDefaultsAndOverrides)
{
    ToolCursorTable table;
    EXPECT_EQ(table.drawCursor(2).shape(), Qt::CrossCursor);
    // These numbers show the arrow, among them negative ones and numbers past the known range, so
    // looking up an odd mode must not fail.
    for (int mode : {0, 21, 22, 26, -1, 998, 1001})
        EXPECT_EQ(table.drawCursor(mode).shape(), Qt::ArrowCursor) << mode;
    for (int mode : {1, 20, 23, 24, 25, 999, 1000})
        EXPECT_EQ(table.drawCursor(mode).shape(), Qt::CrossCursor) << mode;
    table.setDrawCursorIcon(0, Qt::PointingHandCursor);
    // A later setting for the same mode replaces the earlier one, and the reset brings back the
    // default and not the first override.
    table.setDrawCursorIcon(0, Qt::WaitCursor);
    EXPECT_EQ(table.drawCursor(0).shape(), Qt::WaitCursor);
    table.resetAllDrawCursorIcon();
    EXPECT_EQ(table.drawCursor(0).shape(), Qt::ArrowCursor);
}

TEST_F(CoreInteractionTest, DrawModesWithoutAToolAreIgnored)
{
    Mouse mouse(*scene);
    // A mode can have a cross cursor, as 24 and 999 do in the cursor table, and still have no tool
    // that draws.
    for (int mode : {24, 25, 999, -3}) {
        scene->setDrawMode(mode);
        mouse.drag(QPointF(10, 10), QPointF(40, 40));
        EXPECT_TRUE(scene->layer->shapes().isEmpty()) << mode;
    }
    scene->setDrawMode(0);
}

TEST_F(CoreInteractionTest, AClickInADrawModeLeavesNoShapeAndReportsNone)
{
    Mouse mouse(*scene);
    scene->setDrawMode(2);
    // Press and release at one point give a shape without extent, which is discarded. The mode
    // still falls back to 0, and the id -1 tells listeners that no shape came of it.
    mouse.click(QPointF(30, 30));
    EXPECT_TRUE(scene->layer->shapes().isEmpty());
    EXPECT_TRUE(scene->layer->selection().isEmpty());
    EXPECT_EQ(scene->getDrawMode(), 0);
    const std::vector<std::string> expected = {"clicked -1", "lclick 30,30"};
    EXPECT_EQ(log->take(2), expected);
}

TEST_F(CoreInteractionTest, OnlyAKeptShapeReplacesTheSingleShapeOfALayerType)
{
    Mouse mouse(*scene);
    scene->activeType = 0;
    // Allows just one shape for layer type 0, so a newly drawn shape must push out the old one.
    scene->multi[0] = false;
    scene->setDrawMode(2);
    mouse.drag(QPointF(20, 20), QPointF(80, 20));
    ASSERT_EQ(scene->layer->shapes().size(), 1);
    const int firstId = scene->layer->shapes().first()->id();

    scene->setDrawMode(2);
    // The click's shape is not kept, so the old line must survive; removing it as soon as the
    // button goes down would lose it.
    mouse.click(QPointF(150, 150));
    ASSERT_EQ(scene->layer->shapes().size(), 1);
    EXPECT_EQ(scene->layer->shapes().first()->id(), firstId);

    scene->setDrawMode(2);
    mouse.drag(QPointF(20, 100), QPointF(90, 120));
    ASSERT_EQ(scene->layer->shapes().size(), 1);
    EXPECT_NE(scene->layer->shapes().first()->id(), firstId);
    // The list of ids for the type is replaced along with the shape and does not grow.
    EXPECT_EQ(scene->ids[0].size(), 1);
}

// Displayed from records, drawn with the mouse, selected one by one and by a
// rubber band, moved, resized and read back, with every event in order.
TEST_F(CoreInteractionTest, LineArrowAndRegionRoundTrip)
{
    Mouse mouse(*scene);
    CoreTestLayer& layer = *scene->layer;

    // From records.
    ImageWndShape lineRecord;
    KivPoint a(300, 20);
    KivPoint b(380, 40);
    lineRecord.fromLine(a, b);
    KivPoint s;
    KivPoint e;
    // The line is built from what the record gives back, so an error in writing or reading it
    // would show up in the positions checked later.
    ASSERT_TRUE(lineRecord.toLine(&s, &e));
    auto* recordLine = new ODLine(scene.get());
    recordLine->setLine(s.x, s.y, e.x, e.y);
    recordLine->updateItem();
    layer.addShape(recordLine);

    // A run is a row with its first and last column, here columns 250 to 260 in rows 200 and 201
    // of an image 400 by 300.
    KivRegion regionIn(400, 300);
    regionIn.AppendRun(200, 250, 260);
    regionIn.AppendRun(201, 250, 260);
    auto region = std::make_unique<ODItemRegion>(scene.get());
    region->setRegion(regionIn);
    // setColor takes no argument and uses the scene's brush, so the brush has to be set first.
    scene->setBrush(QColor(255, 0, 0, 128));
    region->setColor();
    region->updateRegion();
    // The id is read before the region is moved into the layer, because the local pointer is empty
    // afterwards.
    const int regionId = region->id();
    layer.regions.push_back(std::move(region));

    // Drawn with the mouse.
    scene->setDrawMode(2);
    mouse.drag(QPointF(20, 20), QPointF(120, 40));
    scene->setDrawMode(12);
    mouse.drag(QPointF(20, 100), QPointF(120, 100));
    // The line from the record comes first, then the two drawn ones in drawing order. The region
    // is kept in a list of its own and is not counted.
    ASSERT_EQ(layer.shapes().size(), 3);
    auto* drawnLine = dynamic_cast<ODLine*>(layer.shapes()[1]);
    auto* drawnArrow = dynamic_cast<ODArrowLine*>(layer.shapes()[2]);
    ASSERT_NE(drawnLine, nullptr);
    ASSERT_NE(drawnArrow, nullptr);
    EXPECT_EQ(drawnLine->p1(), QPointF(20, 20));
    EXPECT_EQ(drawnLine->p2(), QPointF(120, 40));
    EXPECT_EQ(drawnArrow->p2(), QPointF(120, 100));
    // Each finished drawing sets the mode back to 0, which is why the mode was set again for the
    // arrow.
    EXPECT_EQ(scene->getDrawMode(), 0);
    std::vector<std::string> expected = {ev("clicked", drawnLine->id()), ev("clicked", drawnArrow->id())};
    EXPECT_EQ(log->take(2), expected);

    // A click on empty space forgets the current shape; a click on the
    // region reports the region.
    mouse.click(QPointF(200, 250));
    // Lies in row 200 between columns 250 and 260, so it hits the region, while the click before
    // it at (200, 250) hits nothing.
    mouse.click(QPointF(255, 200.5));
    expected = {"lclick 200,250", ev("clicked", regionId)};
    EXPECT_EQ(log->take(2), expected);

    // Rubber band over the two drawn shapes selects both.
    mouse.drag(QPointF(5, 5), QPointF(150, 130));
    // The band from (5, 5) to (150, 130) starts on empty ground and encloses both drawn shapes;
    // the line from the record begins at x = 300, outside it.
    EXPECT_TRUE(drawnLine->isLayerSelected());
    EXPECT_TRUE(drawnArrow->isLayerSelected());
    EXPECT_FALSE(recordLine->isLayerSelected());
    auto* selectTool = ToolRegistry::instance()->selectionTool();
    EXPECT_EQ(selectTool->mode(), ODSelectTool::ModeMulti);
    // Ascending z; new shapes share the bottom z, so ties go by id.
    expected = {ev("clicked", drawnLine->id()), ev("clicked", drawnArrow->id())};
    EXPECT_EQ(log->take(2), expected);

    // Dragging one of them moves both.
    mouse.drag(QPointF(70, 30), QPointF(80, 35));
    // The drag by (10, 5) applies to both: the line's start goes from (20, 20) to (30, 25) and the
    // arrow's from (20, 100) to (30, 105).
    EXPECT_EQ(drawnLine->p1(), QPointF(30, 25));
    EXPECT_EQ(drawnArrow->p1(), QPointF(30, 105));
    // A group move is reported as one list and not as a move for each shape. The order of the ids
    // within it is left open.
    std::vector<std::string> moved = log->take(1);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(moved[0] == "list " + std::to_string(drawnLine->id()) + " " + std::to_string(drawnArrow->id())
                || moved[0] == "list " + std::to_string(drawnArrow->id()) + " " + std::to_string(drawnLine->id()))
        << moved[0];

    // Leave the multi-selection; select the record line by a click.
    mouse.click(QPointF(200, 250));
    // Takes the record of the click on empty ground out of the log, so that the next comparison
    // starts with the line's own event.
    log->take(1);
    mouse.click(QPointF(340, 30));
    expected = {ev("clicked", recordLine->id())};
    EXPECT_EQ(log->take(1), expected);

    // Move its body, then drag its second handle.
    mouse.drag(QPointF(340, 30), QPointF(330, 50));
    // The body moved by (-10, 20), so the start went from (300, 20) to (290, 40) and the other end
    // to (370, 60).
    EXPECT_EQ(recordLine->p1(), QPointF(290, 40));
    // Starts exactly on the second end, where the handle takes precedence over the body. That end
    // alone moves, and the event is a resize instead of a move.
    mouse.drag(recordLine->p2(), QPointF(390, 100));
    expected = {ev("moved", recordLine->id()), ev("resized", recordLine->id())};
    EXPECT_EQ(log->take(2), expected);

    // Read back as records.
    double x1, y1, x2, y2;
    ASSERT_TRUE(recordLine->getLine(&x1, &y1, &x2, &y2));
    ImageWndShape out;
    KivPoint p1(x1, y1);
    KivPoint p2(x2, y2);
    out.fromLine(p1, p2);
    ASSERT_TRUE(out.toLine(&s, &e));
    EXPECT_EQ(QPointF(s.x, s.y), QPointF(290, 40));
    EXPECT_EQ(QPointF(e.x, e.y), QPointF(390, 100));
    // The arrow still has the offset of (10, 5) from the group move; the later steps on the other
    // line must not have touched it.
    ASSERT_TRUE(drawnArrow->getParams(&x1, &y1, &x2, &y2));
    EXPECT_EQ(QLineF(x1, y1, x2, y2), QLineF(30, 105, 130, 105));
    KivRegion regionOut;
    ASSERT_TRUE(layer.regions.front()->getRegion(&regionOut));
    ImageWndShape regionRecord;
    regionRecord.fromRegion(regionOut);
    EXPECT_EQ(regionRecord.shapeType(), ImageWndShape::Region);
}

TEST(CoreRegionTest, SizeThresholdColouringAndHits)
{
    struct Case {
        qint64 w;
        qint64 h;
        bool partOnly;
    };
    // At 4 bytes a pixel, 25000 by 20000 takes exactly 2,000,000,000 bytes and may still be one
    // full pixmap. One more row adds 100,000 bytes and switches to drawing the visible part. The
    // sides are 64 bit so that such products do not overflow.
    for (const Case& c : {Case{20000, 20000, false}, Case{25000, 20000, false}, Case{25000, 20001, true},
                          Case{1, 1, false}})
        EXPECT_EQ(ODItemRegion::needsVisiblePartOnly(c.w, c.h), c.partOnly) << c.w << "x" << c.h;

    // Being nonzero is not enough for a pixel to be coloured: 254 stays clear like 0, while 1 and
    // 255, which have the lowest bit set, take the colour with its alpha.
    const uchar bits[4] = {1, 255, 0, 254};
    const QImage coloured = ODItemRegion::colourize(bits, 4, 1, 4, QColor(255, 0, 0, 128));
    EXPECT_EQ(qAlpha(coloured.pixel(0, 0)), 128);
    EXPECT_EQ(qAlpha(coloured.pixel(1, 0)), 128);
    EXPECT_EQ(coloured.pixel(2, 0), 0u);
    EXPECT_EQ(coloured.pixel(3, 0), 0u);

    CoreTestScene scene;
    ODItemRegion item(&scene);
    KivRegion none;
    // Before a region is set there is nothing to read back, and the call says so with false.
    EXPECT_FALSE(item.getRegion(&none));
    KivRegion region(30, 30);
    region.AppendRun(5, 10, 20);
    item.setRegion(region);
    // A point belongs to the pixel whose square it lies in: (10.5, 5.9) is column 10 of row 5, the
    // first of the run, while 9.9 is still column 9. The last two points lie outside the image and
    // must simply miss.
    EXPECT_TRUE(item.contains(QPointF(10.5, 5.9)));
    EXPECT_FALSE(item.contains(QPointF(9.9, 5)));
    EXPECT_FALSE(item.contains(QPointF(100, 100)));
    EXPECT_FALSE(item.contains(QPointF(-0.5, 5)));
}

// An image too large for a full pixmap is drawn only where the view shows
// it: a pixmap of the viewport's size, in viewport pixels, redrawn when the
// view scrolls or zooms; a hidden region stays hidden.
TEST(CoreRegionTest, LargeRegionDrawsOnlyTheVisiblePart)
{
    CoreTestScene scene;
    // The picture is compared with the viewport's size, so the view has to be shown and laid out
    // first.
    scene.view->show();
    scene.setBrush(QColor(255, 0, 0, 255));
    KivRegion region(400, 300);
    for (int row = 100; row < 110; ++row)
        region.AppendRun(row, 50, 149);
    // A limit below this region's 480,000 bytes stands in for the 2 GB one.
    ODItemRegion item(&scene, 400 * 300 * 4 - 1);
    // The order matters: the region and its colour must be in place before updateRegion paints the
    // pixmap from them.
    item.setRegion(region);
    item.setColor();
    item.updateRegion();
    ASSERT_TRUE(item.isLargeImageMode());
    ASSERT_TRUE(item.item()->isViewMode());
    const QImage atOne = item.item()->pixmap().toImage();
    EXPECT_EQ(atOne.size(), scene.view->viewport()->size());

    // Maps through the view as it is at the time of the call, so a picture must be probed before
    // the view changes again.
    const auto pixelAt = [&](const QImage& picture, QPointF scenePoint) {
        return picture.pixel(scene.view->mapFromScene(scenePoint));
    };
    // The region covers columns 50 to 149 in rows 100 to 109, so (100, 105) is inside and (30, 30)
    // must stay transparent.
    EXPECT_EQ(pixelAt(atOne, {100, 105}), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(pixelAt(atOne, {30, 30})), 0);

    // Zoomed in and scrolled, the pixmap still has the viewport's size and
    // follows the view.
    scene.zoom(4.0);
    // Scroll bars count view pixels, so a scene position is multiplied by the scale: 50 * 4 = 200
    // across and 80 * 4 = 320 down.
    scene.view->horizontalScrollBar()->setValue(50 * 4);
    scene.view->verticalScrollBar()->setValue(80 * 4);
    item.onZoomChanged(3);
    // Fetched anew after the zoom call, because the picture taken before still shows the old part
    // of the image.
    const QImage zoomed = item.item()->pixmap().toImage();
    EXPECT_EQ(zoomed.size(), scene.view->viewport()->size());
    EXPECT_EQ(pixelAt(zoomed, {60, 105}), qRgb(255, 0, 0));
    // Rows 95 and 115 lie above and below the region. With an offset or scale applied wrongly, the
    // red band would be likely to reach one of them.
    EXPECT_EQ(qAlpha(pixelAt(zoomed, {60, 95})), 0);
    EXPECT_EQ(qAlpha(pixelAt(zoomed, {60, 115})), 0);

    item.setVisible(false);
    // Redrawing for the new zoom must not make the item visible again.
    item.onZoomChanged(0);
    EXPECT_FALSE(item.item()->isVisible());

    // Below the limit the region is one pixmap in scene units.
    ODItemRegion whole(&scene);
    // Same region with the default limit: 480,000 bytes are far below it, so the pixmap has the
    // image's size and the view's zoom scales it.
    whole.setRegion(region);
    whole.setColor();
    whole.updateRegion();
    EXPECT_FALSE(whole.isLargeImageMode());
    EXPECT_FALSE(whole.item()->isViewMode());
    EXPECT_EQ(whole.item()->pixmap().size(), QSize(400, 300));
}

} // namespace

namespace {

// The press query goes through the scene's item index; it must find what
// asking every shape finds, also for zoomed views and selected shapes. One
// case for each zoom; the points of the zooms before it are drawn and
// passed over, so that each case asks at the same points whichever runs.
class CoreLayerIndexedHits : public ::testing::TestWithParam<int> {};

// The parameter is an index into the scales of the test body and not a scale: Zoom2 runs at 3.0.
INSTANTIATE_TEST_SUITE_P(Zooms, CoreLayerIndexedHits, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "Zoom" + std::to_string(info.param); });

TEST_P(CoreLayerIndexedHits, FindWhatAScanOfEveryShapeFinds)
{
    CoreTestScene scene;
    scene.setSceneRect(0, 0, 800, 800);
    // The fixed seed gives the same lines and points on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(0, 800);
    // Each direction reaches up to 80 units either way, so some lines are very short and some may
    // leave the scene's rectangle.
    std::uniform_real_distribution<double> len(-80, 80);
    for (int i = 0; i < 300; ++i) {
        auto* line = new ODLine(&scene);
        const double x = pos(rng);
        const double y = pos(rng);
        line->setLine(x, y, x + len(rng), y + len(rng));
        line->updateItem();
        scene.layer->addShape(line);
        // Every fifth line is selected, 60 of the 300. Their handles reach beyond the body and
        // grow in scene units at scale 0.3, which the index has to allow for.
        if (i % 5 == 0)
            scene.layer->selectShape(line, true);
    }
    const double scales[] = {0.3, 1.0, 3.0};
    for (int zoom = 0; zoom <= GetParam(); ++zoom) {
        const double scale = scales[zoom];
        scene.zoom(scale);
        for (int i = 0; i < 100; ++i) {
            const QPointF p(pos(rng), pos(rng));
            // Placed after the point is drawn: skipping earlier would leave the generator in
            // another state and change the points that follow.
            if (zoom < GetParam())
                continue;
            QSet<int> scanned;
            for (ODShape* shape : scene.layer->shapes()) {
                // A shape counts if either its handles or its body is hit, just as the layer's
                // search has to treat it.
                if (shape->hitTest(p, true) > 0 || shape->hitTest(p, false) > 0)
                    scanned.insert(shape->id());
            }
            QSet<int> indexed;
            for (ODShape* shape : scene.layer->shapesAt(p))
                indexed.insert(shape->id());
            // Compares sets of ids, so the order of the hits plays no part here; a shape found by
            // one search alone fails the test.
            ASSERT_EQ(indexed, scanned) << p.x() << "," << p.y() << " at scale " << scale;
        }
    }
}

} // namespace
