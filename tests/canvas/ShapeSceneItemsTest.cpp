#include "ShapeTestScene.h"

#include "GraphicsHandleItem.h"
#include "GraphicsTextItem.h"
#include "ODLine.h"
#include "ODShape.h"

#include <QCoreApplication>
#include <QGraphicsItem>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

const KivPoint kAt(200, 150);

struct RecordCase {
    const char* name;
    std::function<void(ImageWndShape&)> fill;
};

const RecordCase kSelectableKinds[] = {
    {"line", [](ImageWndShape& r) { r.fromLine(kAt, KivPoint(260, 190)); }},
    {"arrow", [](ImageWndShape& r) { r.fromArrow(kAt, KivPoint(260, 150)); }},
    {"rectangle", [](ImageWndShape& r) { r.fromRect1(kAt, KivPoint(260, 190)); }},
    {"rotated rectangle", [](ImageWndShape& r) { r.fromRect2(kAt, 60, 30, 20); }},
    {"circle", [](ImageWndShape& r) { r.fromCircle(kAt, 25); }},
    {"ellipse", [](ImageWndShape& r) { r.fromEllipse(kAt, 40, 20, 30); }},
    {"annulus", [](ImageWndShape& r) { r.fromTorus(kAt, 20, 40, 0, 90); }},
    {"point", [](ImageWndShape& r) { r.fromPoint(kAt); }},
    {"polygon",
     [](ImageWndShape& r) {
         KivPointArray points;
         points.Append(kAt);
         points.Append(KivPoint(260, 150));
         points.Append(KivPoint(230, 200));
         r.fromPolygon(points);
     }},
};

// The shape the layer displays from the case's record; null if it refuses it.
ODShape* displayCase(ShaperLayer& layer, const RecordCase& c)
{
    ImageWndShape record;
    c.fill(record);
    const qint64 id = layer.displayShape(&record);
    return id >= 0 ? layer.shapeById(int(id)) : nullptr;
}

int itemsOfShapeInScene(QGraphicsScene& scene, int id)
{
    int n = 0;
    for (const QGraphicsItem* item : scene.items())
        n += ODShape::shapeIdOfItem(item) == id ? 1 : 0;
    return n;
}

} // namespace

// A shape keeps its handle item out of the scene until it is first selected;
// from then on the handles show, hide and hit as before.
TEST(ShapeSceneItemsTest, HandleItemsJoinTheSceneWhenTheShapeIsFirstSelected)
{
    for (const RecordCase& c : kSelectableKinds) {
        SCOPED_TRACE(c.name);
        ShapeTestScene scene;
        ShaperLayer& layer = scene.shaper();
        ODShape* shape = displayCase(layer, c);
        ASSERT_NE(shape, nullptr);
        const qint64 id = shape->id();
        GraphicsHandleItem* handles = shape->handleItem();
        ASSERT_NE(handles, nullptr);
        EXPECT_EQ(handles->scene(), nullptr);
        const int drawnItems = itemsOfShapeInScene(scene, int(id));
        EXPECT_GE(drawnItems, 1);

        layer.selectShape(shape, false);
        EXPECT_EQ(handles->scene(), &scene);
        EXPECT_TRUE(handles->isVisible());
        ASSERT_FALSE(handles->scenePaths().isEmpty());
        EXPECT_EQ(itemsOfShapeInScene(scene, int(id)), drawnItems + 1);
        const QPointF onHandle = handles->scenePaths().first().boundingRect().center();
        EXPECT_TRUE(scene.items(onHandle).contains(handles));

        layer.clearSelection();
        EXPECT_FALSE(handles->isVisible());
        EXPECT_EQ(handles->handleAt(onHandle), 0);

        layer.selectShape(shape, false);
        EXPECT_TRUE(handles->isVisible());
        EXPECT_FALSE(handles->scenePaths().isEmpty());

        // Removal takes the shape's items out whether or not they joined.
        EXPECT_TRUE(layer.removeShapeById(int(id)));
        EXPECT_EQ(itemsOfShapeInScene(scene, int(id)), 0);
    }
}

// A shape keeps the handle brush its layer had when the shape was made,
// also when its handle item is made only at its first selection after the
// layer's brush changed.
TEST(ShapeSceneItemsTest, ShapesKeepTheHandleBrushTheyWereMadeWith)
{
    for (const RecordCase& c : kSelectableKinds) {
        SCOPED_TRACE(c.name);
        ShapeTestScene scene;
        ShaperLayer& layer = scene.shaper();
        ODShape* earlier = displayCase(layer, c);
        ASSERT_NE(earlier, nullptr);
        layer.setHandleBrush(QBrush(Qt::blue));
        ODShape* later = displayCase(layer, c);
        ASSERT_NE(later, nullptr);
        layer.selectShape(earlier, true);
        layer.selectShape(later, true);
        const QBrush red(Qt::red, Qt::SolidPattern);
        EXPECT_EQ(earlier->handleItem()->brush(), red);
        // A line's handles are red whatever the layer's brush.
        EXPECT_EQ(later->handleItem()->brush(), std::string(c.name) == "line" ? red : QBrush(Qt::blue));
    }
}

// A zero pen width on an image scene with the solid-pen flag becomes one
// unit per 500 pixels of the background's longer side, plus one; every
// other width, scene or background keeps the width given.
TEST(ShapeSceneItemsTest, PenWidthRule)
{
    struct Case {
        const char* name;
        bool chart;
        bool solid;
        int width, height; // background size; 0 by 0 for none
        float given;
        float stored;
    };
    const Case cases[] = {
        {"1000 x 600", false, true, 1000, 600, 0.0f, 3.0f},
        {"2448 wide", false, true, 2448, 2048, 0.0f, 5.0f},
        {"499 wide", false, true, 499, 300, 0.0f, 1.0f},
        {"600 x 1000", false, true, 600, 1000, 0.0f, 3.0f},
        {"flag off", false, false, 1000, 600, 0.0f, 0.0f},
        {"line chart", true, true, 1000, 600, 0.0f, 0.0f},
        {"no background", false, true, 0, 0, 0.0f, 0.0f},
        {"width given", false, true, 1000, 600, 2.5f, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeTestScene scene(0, c.chart);
        scene.solidPen = c.solid;
        scene.hasBackground = c.width > 0;
        if (scene.hasBackground)
            scene.background = KivImage(c.width, c.height, KIV_IMAGE_8U, 1);
        ODLine line(&scene);
        line.setPenWidth(c.given);
        EXPECT_EQ(line.penWidth(), c.stored);
    }
    // A background without pixels counts as none.
    ShapeTestScene scene;
    scene.solidPen = true;
    scene.background = KivImage();
    ODLine line(&scene);
    line.setPenWidth(0.0f);
    EXPECT_EQ(line.penWidth(), 0.0f);
}

TEST(ShapeSceneItemsTest, NeverSelectedShapesLeaveOnlyTheirDrawnItemsInTheScene)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    const int sceneOwnItems = scene.items().size();
    QList<ImageWndShape> records;
    for (const RecordCase& c : kSelectableKinds) {
        ImageWndShape record;
        c.fill(record);
        records.append(record);
    }
    const QList<long> ids = layer.displayShapes(records);
    ASSERT_EQ(ids.size(), records.size());
    for (long id : ids) {
        const GraphicsHandleItem* handles = layer.shapeById(int(id))->handleItem();
        EXPECT_EQ(handles->scene(), nullptr) << "shape " << id;
    }
    layer.clearShapes();
    EXPECT_EQ(scene.items().size(), sceneOwnItems);
}

// Shapes displayed and removed again before the event loop runs leave
// through the scene's lists of new items: the rest stay where they were,
// the removed ones leave no item behind, and the scene's queued work on
// new items, run afterwards, finds nothing stale.
TEST(ShapeSceneItemsTest, ManyShapesRemovedBeforeAnyEventLeaveNothingBehind)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    const int sceneOwnItems = scene.items().size();
    // A grid of small shapes of several kinds, one per 16 x 16 cell.
    constexpr int kColumns = 40;
    constexpr int kCell = 16;
    constexpr int kShapes = 1200;
    QList<ImageWndShape> records;
    for (int i = 0; i < kShapes; ++i) {
        const KivPoint p(kCell * (i % kColumns) + 6, kCell * (i / kColumns) + 6);
        ImageWndShape r;
        switch (i % 4) {
        case 0: r.fromRect1(p, KivPoint(p.x + 4, p.y + 3)); break;
        case 1: r.fromCircle(KivPoint(p.x + 2, p.y + 2), 2); break;
        case 2: r.fromLine(p, KivPoint(p.x + 4, p.y + 4)); break;
        default: r.fromPoint(KivPoint(p.x + 2, p.y + 2)); break;
        }
        records.append(r);
    }
    const QList<long> ids = layer.displayShapes(records);
    ASSERT_EQ(ids.size(), kShapes);

    // Every other shape, the last first, then the rest of the first half in one call.
    QList<long> kept;
    for (int i = kShapes - 1; i >= 0; --i) {
        if (i % 2) {
            ASSERT_TRUE(layer.removeShapeById(int(ids[i])));
        }
    }
    for (int i = 0; i < kShapes; i += 2)
        kept.append(ids[i]);
    const QList<long> firstHalf = kept.mid(0, kept.size() / 2);
    EXPECT_TRUE(layer.removeShapes(firstHalf));
    kept = kept.mid(kept.size() / 2);
    EXPECT_EQ(layer.shapeIds(), kept);

    // The survivors are found where they lie, and only they.
    const auto idsIn = [&layer](const QRectF& area) {
        QList<long> found;
        for (const ODShape* shape : layer.shapesInRect(area))
            found.append(shape->id());
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(idsIn(QRectF(0, 0, 640, 480)), kept);
    const int lastCell = 2 * (kept.size() - 1) + kShapes / 2;
    const QRectF lastCellArea(kCell * (lastCell % kColumns) + 4, kCell * (lastCell / kColumns) + 4, 8, 8);
    EXPECT_EQ(idsIn(lastCellArea), QList<long>{kept.last()});
    for (long id : ids.mid(0, kShapes / 2))
        EXPECT_EQ(itemsOfShapeInScene(scene, int(id)), 0) << "shape " << id;

    layer.removeShapes(kept);
    EXPECT_TRUE(layer.shapeIds().isEmpty());
    EXPECT_EQ(scene.items().size(), sceneOwnItems);
    QCoreApplication::processEvents();
    EXPECT_EQ(scene.items().size(), sceneOwnItems);

    ImageWndShape again;
    again.fromRect1(KivPoint(300, 200), KivPoint(340, 230));
    const qint64 againId = layer.displayShape(&again);
    ASSERT_GE(againId, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(idsIn(QRectF(290, 190, 60, 50)), QList<long>{long(againId)});
}

// Rake arrows and spokes are drawn by an extra item that only the forms
// having them put into the scene.
TEST(ShapeSceneItemsTest, SideItemsJoinTheSceneOnlyForTheFormsThatDrawThem)
{
    struct Case {
        const char* name;
        std::function<void(ImageWndShape&)> plain;
        std::function<void(ImageWndShape&)> withSide;
    };
    const Case cases[] = {
        {"rectangle rake", [](ImageWndShape& r) { r.fromRect1(kAt, KivPoint(260, 190)); },
         [](ImageWndShape& r) { r.fromRakeRect1(kAt, KivPoint(260, 190), 1, 3); }},
        {"rotated rectangle rake", [](ImageWndShape& r) { r.fromRect2(kAt, 60, 30, 20); },
         [](ImageWndShape& r) { r.fromRakeRect2(kAt, 60, 30, 20, 1, 3); }},
        {"annulus spokes", [](ImageWndShape& r) { r.fromTorus(kAt, 20, 40, 0, 90); },
         [](ImageWndShape& r) { r.fromSpokeTorus(kAt, 20, 40, 0, 90, 4, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeTestScene scene;
        ShaperLayer& layer = scene.shaper();
        const int sceneOwnItems = scene.items().size();
        ImageWndShape plain, withSide;
        c.plain(plain);
        c.withSide(withSide);
        const qint64 plainId = layer.displayShape(&plain);
        const qint64 sideId = layer.displayShape(&withSide);
        ASSERT_GE(plainId, 0);
        ASSERT_GE(sideId, 0);
        EXPECT_EQ(itemsOfShapeInScene(scene, int(sideId)), itemsOfShapeInScene(scene, int(plainId)) + 1);
        layer.clearShapes();
        EXPECT_EQ(scene.items().size(), sceneOwnItems);
    }
}

// The rubber band takes a shape whose bounds it holds without a path test,
// and still tests the shape itself where it only meets the bounds. Image
// shapes and rectangle matrices are never taken, not even inside the band.
TEST(ShapeSceneItemsTest, RubberBandMeetsTheShapeNotJustItsBounds)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    ImageWndShape circle, turned, image, matrix;
    circle.fromCircle(KivPoint(100, 100), 50);
    // 100 x 20 turned upright: it spans x 290..310, y 150..250.
    turned.fromRect2(KivPoint(300, 200), 100, 20, 90);
    // 40 x 30 pixels at (420, 40).
    KivImage tile(40, 30, KIV_IMAGE_8U, 1);
    tile.Mat().setTo(90);
    image.fromImage(KivPoint(420, 40), tile);
    // Two 30 x 20 rectangles centred at (500, 380) and (560, 380).
    KivPointArray centres;
    centres.Append(KivPoint(500, 380));
    centres.Append(KivPoint(560, 380));
    matrix.fromRect2Matrix(centres, 15, 10, 0, -1);
    const qint64 circleId = layer.displayShape(&circle);
    const qint64 turnedId = layer.displayShape(&turned);
    const qint64 imageId = layer.displayShape(&image);
    const qint64 matrixId = layer.displayShape(&matrix);
    ASSERT_GE(circleId, 0);
    ASSERT_GE(turnedId, 0);
    ASSERT_GE(imageId, 0);
    ASSERT_GE(matrixId, 0);
    const QMap<qint64, QString> names{
        {circleId, "circle"}, {turnedId, "turned"}, {imageId, "image"}, {matrixId, "matrix"}};

    struct Case {
        const char* name;
        QRectF band;
        QStringList taken;
    };
    const Case cases[] = {
        {"holds every shape", {0, 0, 640, 480}, {"circle", "turned"}},
        {"holds both", {20, 20, 320, 260}, {"circle", "turned"}},
        {"crosses the circle's ring", {140, 90, 30, 20}, {"circle"}},
        {"inside the circle's hole", {90, 90, 20, 20}, {}},
        {"holds the turned rectangle", {285, 145, 30, 110}, {"turned"}},
        {"crosses the turned rectangle", {200, 195, 100, 10}, {"turned"}},
        {"where the unturned rectangle would lie", {250, 180, 25, 15}, {}},
        {"beside both", {400, 300, 50, 50}, {}},
        {"holds the image shape", {410, 30, 60, 50}, {}},
        {"inside the image shape", {430, 50, 10, 10}, {}},
        {"holds the matrix", {470, 360, 120, 40}, {}},
        {"crosses one matrix rectangle", {480, 370, 40, 5}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList taken;
        for (const ODShape* shape : layer.shapesInRect(c.band))
            taken.append(names.value(shape->id(), "unknown"));
        taken.sort();
        EXPECT_EQ(taken, c.taken);
    }
}

// Every item a shape puts into the scene (drawn items, side items, handles)
// answers with the shape's id, whatever Qt item class it is built on; the
// tool tip's text and items of no shape answer with none.
TEST(ShapeSceneItemsTest, EveryItemOfEveryKindCarriesItsShapeId)
{
    const auto points = [](std::initializer_list<KivPoint> list) {
        KivPointArray out;
        for (const KivPoint& p : list)
            out.Append(p);
        return out;
    };
    KivImage tile(8, 6, KIV_IMAGE_8U, 1);
    tile.Mat().setTo(90);
    std::vector<RecordCase> kinds(std::begin(kSelectableKinds), std::end(kSelectableKinds));
    kinds.push_back({"text", [](ImageWndShape& r) { r.fromText(kAt, KivVar("label"), KivFont()); }});
    kinds.push_back({"arc", [](ImageWndShape& r) { r.fromArc(kAt, 30, 10, 120); }});
    kinds.push_back({"image", [&tile](ImageWndShape& r) { r.fromImage(kAt, tile); }});
    kinds.push_back({"rectangle matrix", [&](ImageWndShape& r) {
                         r.fromRect2Matrix(points({kAt, KivPoint(260, 150)}), 10, 6, 15, -1);
                     }});
    kinds.push_back({"circle matrix", [&](ImageWndShape& r) {
                         r.fromCircleMatrix(points({kAt, KivPoint(260, 150)}), 8, 4, -1);
                     }});
    kinds.push_back({"polyline", [&](ImageWndShape& r) {
                         r.fromPolyLine(points({kAt, KivPoint(260, 150), KivPoint(230, 200)}));
                     }});
    kinds.push_back({"free lines", [&](ImageWndShape& r) {
                         r.fromIrregular(points({kAt, KivPoint(210, 160), KivPoint(230, 170)}));
                     }});
    kinds.push_back({"free polygon", [&](ImageWndShape& r) {
                         r.fromAnyPolygon(points({kAt, KivPoint(260, 150), KivPoint(230, 200)}), {0, 0, 0});
                     }});
    kinds.push_back({"rectangle rake", [](ImageWndShape& r) { r.fromRakeRect1(kAt, KivPoint(260, 190), 1, 3); }});
    kinds.push_back({"rotated rectangle rake", [](ImageWndShape& r) { r.fromRakeRect2(kAt, 60, 30, 20, 1, 3); }});
    kinds.push_back({"annulus spokes", [](ImageWndShape& r) { r.fromSpokeTorus(kAt, 20, 40, 0, 90, 4, 3); }});

    for (const RecordCase& c : kinds) {
        SCOPED_TRACE(c.name);
        ShapeTestScene scene;
        ShaperLayer& layer = scene.shaper();
        const QGraphicsItem* unrelated = scene.addRect(QRectF(kAt.x, kAt.y, 20, 20));
        const QList<QGraphicsItem*> before = scene.items();
        const QSet<QGraphicsItem*> sceneOwn(before.begin(), before.end());
        ODShape* shape = displayCase(layer, c);
        ASSERT_NE(shape, nullptr);
        const qint64 id = shape->id();
        layer.selectShape(shape, false);
        layer.setShapeToolTip(id, QStringLiteral("tip"));

        GraphicsHandleItem* handles = shape->handleItem();
        ASSERT_NE(handles, nullptr);
        int tagged = 0;
        for (const QGraphicsItem* item : scene.items()) {
            if (sceneOwn.contains(const_cast<QGraphicsItem*>(item)) || dynamic_cast<const GraphicsTextItem*>(item))
                EXPECT_EQ(ODShape::shapeIdOfItem(item), -1);
            else
                EXPECT_EQ(ODShape::shapeIdOfItem(item), id) << "item of type " << item->type();
            tagged += ODShape::shapeIdOfItem(item) == id ? 1 : 0;
        }
        EXPECT_EQ(ODShape::shapeIdOfItem(unrelated), -1);
        EXPECT_GE(tagged, 1);
        EXPECT_EQ(ODShape::shapeIdOfItem(handles), id);
    }
}
