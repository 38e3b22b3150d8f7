#include "ShapeClickDrawing.h"

#include "GraphicsPolygonItem.h"
#include "ODPolygon.h"
#include "ODPolyline.h"
#include "ODVertexShapeTool.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Driver = ToolDriver<CoreTestScene>;

const QPointF A(20, 20);
const QPointF B(120, 20);
const QPointF C(70, 100);

ODVertexShapeTool* toolOf(int mode)
{
    return dynamic_cast<ODVertexShapeTool*>(ToolRegistry::instance()->tool(mode));
}

ODVertexShape* onlyShape(CoreTestScene& scene)
{
    const QList<ODShape*> shapes = scene.shaper->shapes();
    return shapes.size() == 1 ? dynamic_cast<ODVertexShape*>(shapes.first()) : nullptr;
}

// "clicked" for the plain tools, "template" for the template polygon tool.
std::string finishedEvent(int mode, long id)
{
    return ev(mode == 20 ? "template" : "clicked", id);
}

} // namespace

// Each click sequence in the three click-drawing modes: the vertices of the
// shape left behind (none when it was dropped), whether it is still being
// drawn, and the events. An id of -2 in `events` stands for the new shape.
TEST(ShapePolygonToolTest, ClickSequencesInEveryMode)
{
    struct Case {
        const char* name;
        std::function<void(Driver&)> steps;
        // Per mode 7 (polygon) and 8 (polyline); mode 20 follows mode 7.
        std::vector<QPointF> vertices[2];
        bool inProgress;
        std::vector<long> events[2];
    };
    const std::vector<QPointF> none;
    const Case cases[] = {
        {"click A, move, click B, move, double-click C",
         [](Driver& d) {
             d.click(A);
             d.move((A + B) / 2);
             d.move(B);
             d.click(B);
             d.move(C);
             d.doubleClick(C);
         },
         {{A, B, C}, {A, B, C}},
         false,
         {{-2}, {-2}}},
        // A polygon of two vertices has no area: dropped and reported empty.
        {"click A, double-click B",
         [](Driver& d) {
             d.click(A);
             d.move(B);
             d.doubleClick(B);
         },
         {none, {A, B}},
         false,
         {{-1}, {-2}}},
        {"click A, double-click A without a move",
         [](Driver& d) {
             d.click(A);
             d.doubleClick(A);
         },
         {none, none},
         false,
         {{-1}, {-1}}},
        // Too few vertices to finish: the double click counts as a click and
        // the armed tool takes its press share as one more.
        {"double click as the first input",
         [](Driver& d) { d.doubleClick(A); },
         {{A, A, A, A}, {A, A, A, A}},
         true,
         {{}, {}}},
        // Neither the right button nor Esc stops a shape in progress.
        {"right button and Esc while drawing",
         [](Driver& d) {
             d.click(A);
             d.move(B);
             d.rightPress();
             d.key(Qt::Key_Escape, true);
             d.key(Qt::Key_Escape, false);
         },
         {{A, B}, {A, B}},
         true,
         {{}, {}}},
    };
    for (const Case& c : cases) {
        for (int mode : {7, 8, 20}) {
            SCOPED_TRACE(testing::Message() << c.name << " in mode " << mode);
            const int k = mode == 8 ? 1 : 0;
            CoreTestScene scene(true, true);
            Driver driver(scene);
            scene.setDrawMode(mode);
            c.steps(driver);
            ODVertexShape* shape = onlyShape(scene);
            if (c.vertices[k].empty()) {
                EXPECT_TRUE(scene.shaper->shapes().isEmpty());
            } else {
                ASSERT_NE(shape, nullptr);
                EXPECT_EQ(shape->kind(), mode == 8 ? 8 : 7);
                EXPECT_EQ(shape->points(), QVector<QPointF>(c.vertices[k].begin(), c.vertices[k].end()));
                // The parameter vector mirrors the vertices.
                QVector<double> pairs;
                for (const QPointF& p : c.vertices[k])
                    pairs << p.x() << p.y();
                EXPECT_EQ(shape->params(), pairs);
            }
            EXPECT_EQ(toolOf(mode)->shapeInProgress() != nullptr, c.inProgress);
            EXPECT_EQ(scene.getDrawMode(), c.inProgress || c.events[k].empty() ? mode : 0);
            std::vector<std::string> expected;
            for (long id : c.events[k])
                expected.push_back(finishedEvent(mode, id == -2 ? shape->id() : id));
            EXPECT_EQ(driver.events(expected.size()), expected);
        }
    }
}

TEST(ShapePolygonToolTest, FinishedShapeHasAHandlePerVertexAndEachHandleMovesItsVertex)
{
    ClickScene s(7);
    s.driver.clickThrough({A, B, C});
    ODVertexShape* shape = onlyShape(s.scene);
    ASSERT_NE(shape, nullptr);
    s.driver.events(1);
    shape->select(false);
    const QVector<QPointF> before = shape->points();
    for (int i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shape->hitTest(before[i], true), i + 1);
        EXPECT_EQ(shape->handleRects().value(i).center(), before[i]);
    }
    // Dragging handle n moves vertex n - 1 and its parameter pair only.
    for (int n = 1; n <= before.size(); ++n) {
        SCOPED_TRACE(n);
        const QVector<double> params = shape->params();
        const QPointF target = before[n - 1] + QPointF(7, -3);
        shape->moveHandle(n, target);
        EXPECT_EQ(shape->points()[n - 1], target);
        QVector<double> expected = params;
        expected[2 * (n - 1)] = target.x();
        expected[2 * (n - 1) + 1] = target.y();
        EXPECT_EQ(shape->params(), expected);
    }
}

TEST(ShapePolygonToolTest, RightButtonWhileArmedLeavesTheDrawModeWithAnEmptyReport)
{
    for (int mode : {7, 8, 20}) {
        SCOPED_TRACE(mode);
        ClickScene s(mode);
        s.driver.key(Qt::Key_Escape, true); // keys do nothing
        EXPECT_EQ(s.scene.getDrawMode(), mode);
        s.driver.rightPress();
        EXPECT_EQ(s.scene.getDrawMode(), 0);
        EXPECT_EQ(s.driver.events(1), (std::vector<std::string>{finishedEvent(mode, -1)}));
    }
}

TEST(ShapePolygonToolTest, ContinuousDrawingStartsTheNextShapeAtTheDoubleClick)
{
    CoreTestScene scene(true, true);
    Driver driver(scene);
    scene.setDrawMode(8);
    scene.setContinuousDrawMode(true);
    driver.click(A);
    driver.move(B);
    driver.doubleClick(B);
    EXPECT_EQ(scene.getDrawMode(), 8);
    ASSERT_EQ(scene.shaper->shapes().size(), 2);
    ODVertexShape* next = toolOf(8)->shapeInProgress();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->points(), (QVector<QPointF>{B, B}));
    EXPECT_EQ(driver.events(1).size(), 1u);
}

// In a layer type that holds one shape, the earlier shape goes when the new
// one is finished, not when drawing starts, and an empty drawing keeps it.
TEST(ShapePolygonToolTest, SingleShapeLayerTypeReplacesOnlyOnFinish)
{
    CoreTestScene scene(true, true);
    scene.activeType = 0;
    scene.multi[0] = false;
    Driver driver(scene);
    const auto drawTriangle = [&](QPointF shift) {
        scene.setDrawMode(7);
        driver.clickThrough({A + shift, B + shift, C + shift});
    };
    drawTriangle({});
    ASSERT_EQ(scene.shaper->shapes().size(), 1);
    const int first = scene.shaper->shapes().first()->id();
    EXPECT_EQ(scene.ids[0], QList<long>{first});

    scene.setDrawMode(7);
    driver.click(A + QPointF(5, 5));
    EXPECT_EQ(scene.shaper->shapes().size(), 2);
    EXPECT_NE(scene.shaper->shapeById(first), nullptr);
    driver.doubleClick(A + QPointF(5, 5)); // degenerate: dropped
    ASSERT_EQ(scene.shaper->shapes().size(), 1);
    EXPECT_NE(scene.shaper->shapeById(first), nullptr);

    drawTriangle({10, 10});
    ASSERT_EQ(scene.shaper->shapes().size(), 1);
    const int second = scene.shaper->shapes().first()->id();
    EXPECT_NE(second, first);
    EXPECT_EQ(scene.ids[0], QList<long>{second});
    driver.events(3);
}

// A polygon drawn by the tool is filled in the fill colour and outlined in
// the pen colour, a polyline is neither filled nor closed; both show handle
// squares only while selected.
TEST(ShapePolygonToolTest, DrawnPixels)
{
    const QRgb blue = qRgb(0, 0, 255);
    const QRgb red = qRgb(255, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    for (int mode : {7, 8}) {
        for (double zoom : {1.0, 2.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " at " << zoom);
            const bool closed = mode == 7;
            ClickScene s(mode);
            zoomAtOrigin(s.scene, zoom);
            s.scene.setPen(QColor(0, 0, 255));
            s.scene.setBrush(QColor(255, 0, 0));
            s.driver.clickThrough({A, B, C});
            ODVertexShape* shape = onlyShape(s.scene);
            ASSERT_NE(shape, nullptr);
            s.driver.events(1);

            shape->select(false);
            QImage picture = renderAt(s.scene, zoom);
            EXPECT_TRUE(colourNear(picture, QPointF(70, 20) * zoom, blue));
            EXPECT_TRUE(colourNear(picture, QPointF(95, 60) * zoom, blue));
            EXPECT_EQ(colourNear(picture, QPointF(45, 60) * zoom, blue), closed); // the closing edge
            EXPECT_EQ(picture.pixel((QPointF(70, 50) * zoom).toPoint()), closed ? red : white);
            EXPECT_EQ(picture.pixel((QPointF(150, 150) * zoom).toPoint()), white);
            // A handle square reaches 3 view pixels beyond its vertex.
            const QPoint corner = (A * zoom).toPoint();
            EXPECT_GT(inkBetween(picture, corner - QPoint(4, 4), corner - QPoint(2, 2)), 0);
            shape->unselect();
            picture = renderAt(s.scene, zoom);
            EXPECT_EQ(inkBetween(picture, corner - QPoint(4, 4), corner - QPoint(2, 2)), 0);
        }
    }
}

TEST(ShapePolygonToolTest, PerIdServices)
{
    KivPointArray triangle;
    for (const auto& p : {KivPoint(20, 20), KivPoint(120, 20), KivPoint(70, 100)})
        triangle.Append(p);
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed);
        ShapeTestScene scene;
        ImageWndShape record;
        if (closed)
            record.fromPolygon(triangle);
        else
            record.fromPolyLine(triangle);
        checkPerIdServices(scene.shaper(), scene.shaper().displayShape(&record), true);
    }
}
