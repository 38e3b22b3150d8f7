#include "WidgetTestWindow.h"

#include "ImageCtrlScene.h"
#include "ODShape.h"
#include "ShaperLayer.h"

#include <QGraphicsItem>

#include <memory>

#include <gtest/gtest.h>

using namespace widgettest;

namespace {

constexpr int kKinds = 12;

// Shapes of every kind in turn, scattered over a 600 x 450 image.
QList<ImageWndShape> mixedRecords(int count)
{
    const KivImage tile = grey8(4, 4, 30);
    const KivFont font;
    QList<ImageWndShape> records;
    for (int i = 0; i < count; ++i) {
        const KivPoint p(20 + (i * 37) % 540, 20 + (i * 53) % 400);
        ImageWndShape r;
        switch (i % kKinds) {
        case 0: r.fromPoint(p); break;
        case 1: r.fromLine(p, KivPoint(p.x + 12, p.y + 6)); break;
        case 2: r.fromArrow(p, KivPoint(p.x + 14, p.y)); break;
        case 3: r.fromRect1(p, KivPoint(p.x + 10, p.y + 8)); break;
        case 4: r.fromRect2(p, 12, 6, 30); break;
        case 5: r.fromCircle(p, 6); break;
        case 6: r.fromEllipse(p, 8, 4, 20); break;
        case 7: r.fromTorus(p, 4, 9, 0, 270); break;
        case 8: {
            KivPointArray triangle;
            triangle.Append(p);
            triangle.Append(KivPoint(p.x + 10, p.y));
            triangle.Append(KivPoint(p.x + 5, p.y + 10));
            r.fromPolygon(triangle);
            break;
        }
        case 9: {
            KivPointArray centres;
            centres.Append(p);
            centres.Append(KivPoint(p.x + 12, p.y));
            r.fromRect2Matrix(centres, 5, 3, 15, -1);
            break;
        }
        case 10: r.fromText(p, KivVar("t"), font); break;
        default: r.fromImage(p, tile); break;
        }
        records.append(r);
    }
    return records;
}

int shapeItemsInScene(QGraphicsScene& scene)
{
    int n = 0;
    for (const QGraphicsItem* item : scene.items())
        n += ODShape::shapeIdOfItem(item) >= 0 ? 1 : 0;
    return n;
}

// Displays the records in the shown window's layer, paints them, selects
// every seventh and removes a batch and single shapes before the caller
// ends the layer.
QList<long> showSelectAndThin(Window& w, ShaperLayer& layer, int count)
{
    const QList<long> ids = layer.displayShapes(mixedRecords(count));
    EXPECT_EQ(ids.size(), count);
    w.grabView();
    for (int i = 0; i < ids.size(); i += 7)
        layer.selectShape(layer.shapeById(int(ids[i])), true);
    // A batch large enough to be removed as many, with selected shapes in it.
    EXPECT_TRUE(layer.removeShapes(ids.mid(0, 140)));
    for (int i = 141; i < ids.size(); i += 97)
        EXPECT_TRUE(layer.removeShapeById(int(ids[i])));
    w.grabView();
    return ids;
}

} // namespace

// Many shapes of every kind, some selected with their handles, some
// removed before: clearing the layer takes every shape item out of the
// scene and the next paint shows the bare image; a window closed while
// holding them ends them with it (the sanitizers see a use after free or
// a leak there).
TEST(WidgetTeardownTest, ManyMixedShapesEndWithTheLayerAndTheWindow)
{
    constexpr int kCount = 1200;
    const KivImage image = grey8(600, 450, 120);
    {
        Window w;
        KivImage background = image;
        w.canvas.setBackground(&background);
        w.canvas.Zoom(1.0f);
        ShaperLayer& layer = *w.canvas.scene()->getShaperLayer();
        const QList<long> ids = showSelectAndThin(w, layer, kCount);
        ASSERT_FALSE(layer.selection().isEmpty());
        ASSERT_GT(shapeItemsInScene(*w.canvas.scene()), 0);

        layer.clearShapes();
        EXPECT_TRUE(layer.shapeIds().isEmpty());
        EXPECT_TRUE(layer.selection().isEmpty());
        EXPECT_EQ(layer.shapeById(int(ids.last())), nullptr);
        EXPECT_EQ(shapeItemsInScene(*w.canvas.scene()), 0);
        const QImage bare = w.grabView();
        const QPoint first = w.canvas.view()->mapFromScene(QPointF(20, 20));
        EXPECT_EQ(qGray(bare.pixel(first)), 120);

        // Displayed again and left for the window to end.
        showSelectAndThin(w, layer, kCount);
        ASSERT_FALSE(layer.selection().isEmpty());
    }
}

// A second layer of many shapes in the window's scene ends while the scene's
// item index is being rebuilt for a larger image: its items leave the scene,
// and the window's own shapes are still found by hit queries and selected by
// a click, before and after the index is rebuilt.
TEST(WidgetTeardownTest, EndingALayerLeavesTheOtherLayersHitTestable)
{
    Window w;
    KivImage background = grey8(600, 450, 120);
    w.canvas.setBackground(&background);
    w.canvas.Zoom(1.0f);
    AbstractCtrlscene& scene = *w.canvas.scene();
    ShaperLayer& own = *w.canvas.scene()->getShaperLayer();
    const QList<QPointF> centres = {{60, 60}, {300, 220}, {540, 400}};
    QList<ImageWndShape> records;
    for (const QPointF& c : centres) {
        ImageWndShape r;
        r.fromRect1(KivPoint(c.x() - 8, c.y() - 8), KivPoint(c.x() + 8, c.y() + 8));
        records.append(r);
    }
    const QList<long> ownIds = own.displayShapes(records);
    ASSERT_EQ(ownIds.size(), centres.size());

    auto other = std::make_unique<ShaperLayer>(&scene, 1);
    ASSERT_EQ(other->displayShapes(mixedRecords(600)).size(), 600);
    w.grabView();

    // A larger image moves the scene's rect: the index drops every item and
    // takes them in again at the next event loop, after the layer ended.
    KivImage larger = grey8(900, 700, 120);
    w.canvas.setBackground(&larger);
    ASSERT_EQ(scene.sceneRect(), QRectF(0, 0, 900, 700));
    other.reset();
    for (const QGraphicsItem* item : scene.items()) {
        const int id = ODShape::shapeIdOfItem(item);
        if (id >= 0) {
            EXPECT_NE(own.shapeById(id), nullptr) << "item of shape " << id << " outlived its layer";
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < centres.size(); ++i) {
            const ShapeHitMap hits = own.shapesAt(centres[i]);
            ASSERT_EQ(hits.size(), 1) << "pass " << pass << ", shape " << i;
            EXPECT_EQ(hits.first()->id(), ownIds[i]);
        }
        w.grabView();
    }
    for (int i = 0; i < centres.size(); ++i) {
        const QPointF edge(centres[i].x() + 8, centres[i].y());
        w.mouse(QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
        w.mouse(QEvent::MouseButtonRelease, edge, Qt::LeftButton, Qt::NoButton);
        pump();
        const QSet<ODShape*> selected = own.selection();
        ASSERT_EQ(selected.size(), 1) << "shape " << i;
        EXPECT_EQ((*selected.begin())->id(), ownIds[i]);
    }
}
