/*
 * Checks the layer as the owner of shapes: it turns records into shapes, hands out ids, stacks the
 * shapes by z value and answers later calls by id. Most tests display a few line, arrow or region
 * records, keep the ids and then read, change or remove shapes through them. Region items are
 * stored apart from the other shapes but reached through ids in the same way. Calls with an
 * unknown id must fail with -1, false or null, or do nothing, and leave the rest as it was.
 */
#include "ShapeTestScene.h"

#include "ODShape.h"

#include <gtest/gtest.h>

namespace {

ImageWndShape lineRecord(double x1, double y1, double x2, double y2)
{
    ImageWndShape record;
    record.fromLine(KivPoint(x1, y1), KivPoint(x2, y2));
    return record;
}

// One run in row 10, columns 20 to 40. Tests that look for the region by position depend on these
// numbers.
ImageWndShape regionRecord()
{
    KivRegion region(640, 480);
    region.AppendRun(10, 20, 40);
    ImageWndShape record;
    record.fromRegion(region);
    return record;
}

} // namespace

// Each new shape takes a z value below the earlier ones, so later records lie underneath. Scene
// argument 2 starts at 6000 and the first shape gets 5999. The lower check at 3000 keeps the
// shapes out of the next band down.
TEST(ShapeLayerTest, RecordShapesStackDownwardsInTheLayersBand)
{
    ShapeTestScene scene(2);
    ShaperLayer& layer = scene.shaper();
    EXPECT_EQ(layer.minZValue(), 6000);
    EXPECT_EQ(layer.maxZValue(), 6000);
    const ImageWndShape record = lineRecord(1, 2, 30, 40);
    const qint64 id = layer.displayShape(&record);
    ASSERT_GE(id, 0);
    EXPECT_EQ(layer.shapeById(int(id))->zValue(), 5999);
    EXPECT_LE(layer.minZValue(), 5999);
    const qint64 second = layer.displayShape(&record);
    EXPECT_LT(layer.shapeById(int(second))->zValue(), 5999);
    EXPECT_GT(layer.shapeById(int(second))->zValue(), 3000);

    // A refused record still takes a z value.
    ShapeTestScene chart(0, true);
    const ImageWndShape region = regionRecord();
    EXPECT_EQ(chart.shaper().displayShape(&region), -1);
    // This -1 is a z value, one step below 0, and not the error code that displayShape returned
    // above.
    EXPECT_EQ(chart.shaper().minZValue(), -1);
}

TEST(ShapeLayerTest, AnImageSceneWithoutBackgroundShowsNothing)
{
    ShapeTestScene scene;
    // Must be set before the display call, which then refuses a record that would otherwise be
    // valid.
    scene.hasBackground = false;
    const ImageWndShape record = lineRecord(1, 2, 3, 4);
    EXPECT_EQ(scene.shaper().displayShape(&record), -1);
    EXPECT_TRUE(scene.shaper().shapes().isEmpty());
    EXPECT_EQ(scene.shaper().displayShape(nullptr), -1);
}

TEST(ShapeLayerTest, RecordsRoundTripThroughShapes)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    ImageWndShape arrow;
    arrow.fromArrow(KivPoint(5, 6), KivPoint(70.5, 80.25));
    const QList<ImageWndShape> records = {lineRecord(1.5, 2, 30, 40), ImageWndShape(), arrow, regionRecord()};
    const QList<long> ids = layer.displayShapes(records);
    // The ids close up over the empty record, so ids[1] is the arrow and ids[2] the region,
    // although they were third and fourth in the list. Callers cannot match ids to records by
    // position when some may be refused.
    ASSERT_EQ(ids.size(), 3); // the empty record makes nothing

    ImageWndShape out;
    ASSERT_EQ(layer.getShape(ids[0], &out), 0);
    KivPoint p1, p2;
    ASSERT_TRUE(out.toLine(&p1, &p2));
    EXPECT_EQ(p1.x, 1.5);
    EXPECT_EQ(p2.y, 40);
    ASSERT_EQ(layer.getShape(ids[1], &out), 0);
    ASSERT_TRUE(out.toArrow(&p1, &p2));
    EXPECT_EQ(p2.x, 70.5);
    ASSERT_EQ(layer.getShape(ids[2], &out), 0);
    KivRegion region;
    ASSERT_TRUE(out.toRegion(&region));
    ASSERT_EQ(region.Length(), 1);
    EXPECT_EQ(region[0].lastColumn, 40);

    ImageWndShape untouched;
    untouched.fromPoint(KivPoint(9, 9));
    EXPECT_EQ(layer.getShape(123456789, &untouched), -1);
    // On an unknown id the caller's record keeps its old content, here the point.
    EXPECT_EQ(untouched.shapeType(), ImageWndShape::Point);

    // Shape ids ascending, then region items.
    EXPECT_EQ(layer.shapeIds(), (QList<long>{std::min(ids[0], ids[1]), std::max(ids[0], ids[1]), ids[2]}));
}

// Two layers taking ids in turn leave gaps in each layer's ids; removals
// leave empty slots and, past half of them, a compacted order. Every id
// must still find its own shape, in any order of reading.
TEST(ShapeLayerTest, IdsFindTheirShapesAcrossGapsAndRemovals)
{
    // Both layers draw their ids from one sequence, which is what makes the gaps below.
    ShapeTestScene sceneA, sceneB;
    ShaperLayer& a = sceneA.shaper();
    ShaperLayer& b = sceneB.shaper();
    QList<long> idsA, idsB;
    // Twelve rounds give A 24 shapes and B 12. In A, an even index starts at y = 0 and an odd one
    // at y = 20, which lets the checks tell neighbours apart.
    for (int i = 0; i < 12; ++i) {
        // Runs of consecutive ids in A, broken by single ids of B.
        idsA += a.displayShapes({lineRecord(i, 0, i, 10), lineRecord(i, 20, i, 30)});
        idsB += b.displayShapes({lineRecord(100 + i, 0, 100 + i, 10)});
    }
    ASSERT_EQ(idsA.size(), 24);
    // Reads a line back through its id and returns its starting y. The value -1 means it was not
    // found and cannot be mistaken for a real start, as those are 0 or 20.
    const auto startY = [&](ShaperLayer& layer, long id) {
        ImageWndShape out;
        KivPoint p1, p2;
        if (layer.getShape(id, &out) != 0 || !out.toLine(&p1, &p2))
            return -1.0;
        return p1.y;
    };
    // Indices 0, 3, up to 21: 8 of the 24. They are only chosen here and are removed at the end of
    // round 0.
    QList<long> removed;
    for (int i = 0; i < idsA.size(); i += 3)
        removed << idsA[i];
    // The first removals leave empty slots, the last ones compact the order.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < idsA.size(); ++i) {
            // In round 0 the chosen ids are still present, so gone counts only in round 1.
            const bool gone = removed.contains(idsA[i]);
            SCOPED_TRACE(testing::Message() << "round " << round << " shape " << i);
            EXPECT_EQ(startY(a, idsA[i]), gone && round == 1 ? -1.0 : (i % 2) * 20.0);
            EXPECT_EQ(a.shapeById(int(idsA[i])) == nullptr, gone && round == 1);
        }
        // Reading B backwards covers descending lookups. Its ids fall into the gaps between A's,
        // so A must return null for them and not a neighbouring shape.
        for (int i = idsB.size() - 1; i >= 0; --i) {
            EXPECT_EQ(a.shapeById(int(idsB[i])), nullptr);
            EXPECT_EQ(startY(b, idsB[i]), 0.0);
        }
        if (round == 0) {
            ASSERT_TRUE(a.removeShapes(removed));
            // More than half empty: the order is compacted.
            QList<long> more;
            for (int i = 1; i < idsA.size(); i += 3)
                more << idsA[i];
            // With these 8 more, 16 of 24 slots are empty, which passes the half. Round 1 then
            // looks up ids in the compacted order.
            ASSERT_TRUE(a.removeShapes(more));
            removed += more;
        }
    }
    QList<long> left;
    for (long id : idsA) {
        if (!removed.contains(id))
            left << id;
    }
    // Indices 2, 5, up to 23 remain. The equality also requires that compacting kept them in
    // ascending order.
    EXPECT_EQ(a.shapeIds(), left);
}

TEST(ShapeLayerTest, ChangeShapeSizeNeedsTheShapesOwnKind)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    const ImageWndShape record = lineRecord(0, 0, 10, 10);
    const qint64 id = layer.displayShape(&record);
    ImageWndShape arrow;
    arrow.fromArrow(KivPoint(1, 1), KivPoint(2, 2));
    // An arrow has the same two points as a line but is another kind, so it is refused.
    EXPECT_FALSE(layer.changeShapeSize(id, arrow));
    EXPECT_FALSE(layer.changeShapeSize(id + 1000, record));
    // Despite the method's name, the record's position is taken over too: the line now runs from
    // (3, 4) to (5, 6).
    EXPECT_TRUE(layer.changeShapeSize(id, lineRecord(3, 4, 5, 6)));
    ImageWndShape out;
    ASSERT_EQ(layer.getShape(id, &out), 0);
    KivPoint p1, p2;
    ASSERT_TRUE(out.toLine(&p1, &p2));
    EXPECT_EQ(p1.x, 3);
    EXPECT_EQ(p2.y, 6);
}

TEST(ShapeLayerTest, PerShapeServicesForPresentAndAbsentIds)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    const QList<long> ids = layer.displayShapes({lineRecord(0, 0, 10, 10), lineRecord(20, 0, 30, 10),
                                                 lineRecord(40, 0, 50, 10)});
    ASSERT_EQ(ids.size(), 3);
    // Has to be an id that no shape holds, so it must stay well above the ids handed out.
    const qint64 absent = 99999;

    EXPECT_EQ(layer.setShapeMovable(ids[0], false), 0);
    EXPECT_FALSE(layer.isShapeMovable(ids[0]));
    EXPECT_TRUE(layer.isShapeMovable(ids[1]));
    EXPECT_FALSE(layer.isShapeMovable(absent));
    EXPECT_EQ(layer.setShapeMovable(absent, true), -1);
    EXPECT_EQ(layer.setShapeSelectable(absent, true), -1);
    EXPECT_EQ(layer.setShapeResizable(ids[2], false), 0);
    EXPECT_FALSE(layer.shapeById(int(ids[2]))->isResizable());

    // More ids than texts: the texts go to the present ids in order.
    layer.setShapeToolTips({ids[0], absent, ids[2], ids[1]}, {"first", "second"});
    QString tip;
    EXPECT_TRUE(layer.getShapeToolTip(ids[0], &tip));
    EXPECT_EQ(tip, "first");
    EXPECT_TRUE(layer.getShapeToolTip(ids[2], &tip));
    // The absent id used up no text: ids[0] got the first, ids[2] the second, and ids[1], last in
    // the list, had none left.
    EXPECT_EQ(tip, "second");
    EXPECT_FALSE(layer.getShapeToolTip(absent, &tip));

    QString info = "kept";
    EXPECT_EQ(layer.setShapeInfo(ids[1], "note"), 0);
    EXPECT_EQ(layer.readShapeInfo(ids[1], info), 0);
    EXPECT_EQ(info, "note");
    EXPECT_EQ(layer.readShapeInfo(absent, info), -1);

    EXPECT_EQ(layer.setShapeVisible(ids[1], false), 0);
    EXPECT_FALSE(layer.shapeById(int(ids[1]))->isVisible());
    layer.selectShapeById(ids[1]); // hidden: ignored
    EXPECT_FALSE(layer.isShapeSelected(layer.shapeById(int(ids[1]))));
    layer.selectShapeById(ids[0]);
    EXPECT_TRUE(layer.isShapeSelected(layer.shapeById(int(ids[0]))));
    // Selecting raises the shape to the top of its layer, although it was displayed first.
    EXPECT_EQ(layer.shapeById(int(ids[0]))->zValue(), layer.maxZValue());

    layer.setShapeColor(ids[1], Qt::red, 3); // hidden: stored
    EXPECT_EQ(layer.shapeById(int(ids[1]))->penColor(), QColor(Qt::red));
    EXPECT_EQ(layer.setShapeHighLightPointIndex(absent, 1), -1);
    bool enabled = false;
    EXPECT_EQ(layer.handlePointShowNumberEnable(absent, &enabled), -1);
}

// Walks a region item through its life: found by position, hidden, then removed by id.
TEST(ShapeLayerTest, RegionItemsAreKeptAndRemovedByTheirIds)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    const ImageWndShape record = regionRecord();
    const qint64 id = layer.displayShape(&record);
    ASSERT_GE(id, 0);
    EXPECT_EQ(layer.regionItemCount(), 1);
    EXPECT_TRUE(layer.hasShapes());
    // The point lies in the pixel at row 10, column 25, inside the run; (5, 5) is outside it.
    EXPECT_NE(layer.regionItemAt(QPointF(25.5, 10.5)), nullptr);
    EXPECT_EQ(layer.regionItemAt(QPointF(5, 5)), nullptr);
    EXPECT_EQ(layer.setShapeVisible(id, false), 0);
    // A hidden item is skipped by position but is still stored, as the count of 1 after the failed
    // removal shows.
    EXPECT_EQ(layer.regionItemAt(QPointF(25.5, 10.5)), nullptr);
    layer.removeRegionItem(id + 777);
    EXPECT_EQ(layer.regionItemCount(), 1);
    layer.removeRegionItem(id);
    EXPECT_EQ(layer.regionItemCount(), 0);
    EXPECT_FALSE(layer.hasShapes());
    // Once removed, the id is unknown to the layer and the call reports -1.
    EXPECT_EQ(layer.setShapeVisible(id, true), -1);
}

// The creator holds its own copy of the pen and does not follow the scene. Changes made to the
// scene reach new shapes only after reloadStyle.
TEST(ShapeLayerTest, CreatorTakesTheScenesStyle)
{
    ShapeTestScene scene;
    scene.setLineWidth(2.9f);
    scene.setPen(QColor(1, 2, 3));
    ShapeCreator& creator = *scene.shaper().creator();
    EXPECT_EQ(creator.penColor(), QColor(0, 255, 0, 255));
    EXPECT_EQ(creator.penWidth(), 1);
    creator.reloadStyle();
    // The width is cut to a whole number, so 2.9 becomes 2.
    EXPECT_EQ(creator.penWidth(), 2);
    EXPECT_EQ(creator.penColor(), QColor(1, 2, 3));
    // The last argument is the z value, used as given; a direct call does not take one from the
    // layer's downward count.
    const qint64 id = creator.createLine(0, 0, 5, 5, 17);
    ODShape* shape = scene.shaper().shapeById(int(id));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->zValue(), 17);
    EXPECT_EQ(shape->penWidth(), 2.0f);
    EXPECT_EQ(shape->layer(), &scene.shaper());
}
