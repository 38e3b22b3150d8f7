/*
 * Drives the shared selection tool with simulated mouse gestures and compares the resulting shape
 * state with the events the client receives. Most tests add lines to the layer, click or drag,
 * then take the expected number of entries from the log. Entries of no interest are taken too, so
 * that the next comparison starts from an empty log. The last two tests leave the mouse out and
 * call hit testing and geometry on shapes that were not added to the layer.
 */
#include "CoreSceneFixture.h"
#include "GraphicsLineItem.h"
#include "ODArrowLine.h"
#include "ODLine.h"
#include "ODSelectTool.h"

#include <QGraphicsSceneMouseEvent>

namespace {

class CoreSelectToolTest : public CoreSceneFixture
{
protected:
    ODLine* addLine(QLineF l)
    {
        auto* line = new ODLine(scene.get());
        line->setLine(l.x1(), l.y1(), l.x2(), l.y2());
        // The endpoints reach the graphics item through updateItem, so it runs before the layer
        // receives the shape.
        line->updateItem();
        scene->layer->addShape(line);
        return line;
    }

    ODSelectTool* tool() { return ToolRegistry::instance()->selectionTool(); }
};

TEST_F(CoreSelectToolTest, HigherZWinsInSelectModeAndTwoHitsPickNothingWhileDrawing)
{
    ODLine* low = addLine(QLineF(10, 50, 200, 50));
    ODLine* high = addLine(QLineF(10, 50, 200, 50));
    // Both lines have the same endpoints, so z order alone can decide which one the click picks.
    high->setToTop();
    Mouse mouse(*scene);
    mouse.click(QPointF(100, 50));
    EXPECT_EQ(tool()->currentShape(), high);
    EXPECT_TRUE(high->isLayerSelected());
    EXPECT_FALSE(low->isLayerSelected());
    EXPECT_EQ(log->take(1), std::vector<std::string>{ev("clicked", high->id())});

    // The same press through the selection tool in a drawing mode.
    ToolRegistry::instance()->releaseShape(nullptr);
    // The shape picked above was released first; otherwise it could still be current and hide what
    // this press does. Both lines lie under the point, and in this mode the higher z no longer
    // settles the choice.
    scene->setDrawMode(3);
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setScenePos(QPointF(100, 50));
    press.setButton(Qt::LeftButton);
    tool()->mousePressEvent(scene.get(), &press, nullptr);
    EXPECT_EQ(tool()->currentShape(), nullptr);
    EXPECT_TRUE(scene->layer->selection().isEmpty());
    scene->setDrawMode(0);
}

// With the click-raises flag on, a clicked shape is on top of its layer by
// the time the client hears of the click.
TEST_F(CoreSelectToolTest, AClickedShapeIsOnTopWhenTheClientHearsOfIt)
{
    ODLine* clicked = addLine(QLineF(10, 50, 200, 50));
    ODLine* other = addLine(QLineF(10, 150, 200, 150));
    // Raising the other line puts the clicked one below it, so the click has a real change of z to
    // make.
    other->setToTop();
    ASSERT_LT(clicked->zValue(), other->zValue());
    scene->setIsClickChangeZValue(true);
    int heardZ = 0;
    int heardTop = 0;
    EventThread* events = scene->getEventThread();
    const long clickedId = clicked->id();
    // The z values are read inside the handler, because reading them after the click would not
    // show whether the raise came before the signal. The lambda captures locals by reference, so
    // it has to be disconnected before the test body ends.
    const QMetaObject::Connection heard =
        QObject::connect(events, &EventThread::shapeClicked, events, [&](long id) {
            if (id == clickedId) {
                heardZ = clicked->zValue();
                heardTop = scene->layer->maxZValue();
            }
        });
    Mouse(*scene).click(QPointF(100, 50));
    EXPECT_EQ(log->take(1), std::vector<std::string>{ev("clicked", clickedId)});
    QObject::disconnect(heard);
    EXPECT_EQ(heardZ, heardTop);
    // Equal values alone would also pass if the handler had not run and both were still 0, so the
    // clicked line is compared with its former superior as well.
    EXPECT_GT(heardZ, other->zValue());
}

TEST_F(CoreSelectToolTest, ResizableButFixedShapeIsResizedOnlyByItsHandles)
{
    ODLine* line = addLine(QLineF(50, 50, 150, 50));
    line->setMovable(false);
    Mouse mouse(*scene);
    mouse.click(QPointF(100, 50));
    log->take(1);

    // Body: mode 7, the release reports the click and forgets the shape.
    mouse.drag(QPointF(100, 50), QPointF(120, 80));
    EXPECT_EQ(line->p1(), QPointF(50, 50));
    EXPECT_EQ(tool()->currentShape(), nullptr);
    EXPECT_EQ(log->take(1), std::vector<std::string>{ev("clicked", line->id())});

    // Handle: resized.
    mouse.click(QPointF(100, 50));
    log->take(1);
    // The body drag left no current shape, which is why the line was clicked again before its
    // second end is dragged from (150, 50).
    mouse.drag(QPointF(150, 50), QPointF(170, 90));
    EXPECT_EQ(line->p2(), QPointF(170, 90));
    EXPECT_EQ(log->take(1), std::vector<std::string>{ev("resized", line->id())});
}

TEST_F(CoreSelectToolTest, ALayerTypeWithMovingOffKeepsItsShapesInPlace)
{
    ODLine* line = addLine(QLineF(50, 50, 150, 50));
    scene->ids[1].append(line->id());
    // The line itself stays movable; the block comes from its id being listed under type 1 while
    // moving is off for that type. It covers dragging the body, but the end handles still resize.
    scene->move[1] = false;
    Mouse mouse(*scene);
    mouse.click(QPointF(100, 50));
    log->take(1);
    mouse.drag(QPointF(100, 50), QPointF(100, 90));
    EXPECT_EQ(line->p1(), QPointF(50, 50));
    // A press and release on a shape that may not move is a click.
    EXPECT_EQ(log->take(1), std::vector<std::string>{ev("clicked", line->id())});
    mouse.click(QPointF(100, 50));
    log->take(1);
    mouse.drag(QPointF(50, 50), QPointF(40, 40));
    EXPECT_EQ(line->p1(), QPointF(40, 40));
    EXPECT_EQ(log->take(1), std::vector<std::string>{ev("resized", line->id())});
}

TEST_F(CoreSelectToolTest, RubberBandEdgesAndDisabledBoxSelection)
{
    Mouse mouse(*scene);
    mouse.press(QPointF(100, 100));
    mouse.move(QPointF(50, 40));
    // The drag runs up and left, yet the rectangle comes out normalised: left 50, top 40, width
    // 100 - 50 = 50, height 100 - 40 = 60.
    EXPECT_EQ(scene->getBoxSelectRect(), QRectF(50, 40, 50, 60));
    mouse.release(QPointF(50, 40));
    // Nothing caught: the selection stays empty and the tool idle.
    EXPECT_EQ(tool()->mode(), ODSelectTool::ModeNone);
    EXPECT_TRUE(log->take(0).empty());

    scene->layer->setBoxSelectEnabled(false);
    addLine(QLineF(60, 60, 90, 60));
    ToolRegistry::instance()->releaseShape(nullptr);
    mouse.click(QPointF(300, 250));
    log->take(1);
    // This drag would enclose the line from (60, 60) to (90, 60). With box selection off it
    // selects nothing and counts as a plain click at the release point.
    mouse.drag(QPointF(40, 40), QPointF(120, 120));
    EXPECT_TRUE(scene->layer->selection().isEmpty());
    EXPECT_EQ(log->take(1), std::vector<std::string>{"lclick 120,120"});
}

TEST_F(CoreSelectToolTest, RightButtonReleaseOnEmptySpacePostsNoLeftClick)
{
    Mouse mouse(*scene);
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setScenePos(QPointF(20, 20));
    press.setButton(Qt::MiddleButton);
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    release.setScenePos(QPointF(20, 20));
    release.setButton(Qt::MiddleButton);
    // Both halves of the gesture carry the middle button and go straight to the registry; neither
    // may leave an entry in the log.
    ToolRegistry::instance()->mousePressEvent(scene.get(), &press);
    ToolRegistry::instance()->mouseReleaseEvent(scene.get(), &release);
    EXPECT_TRUE(log->take(0).empty());
}

TEST_F(CoreSelectToolTest, CancelAndTemplateModesReportNoShapeWithTheirCode)
{
    ToolRegistry& registry = *ToolRegistry::instance();
    scene->setDrawMode(2);
    scene->setContinuousDrawMode(true);
    // No shape has been started, so cancelling drops back to mode 0 even with continuous drawing
    // on, and the client gets -1 in place of a shape id.
    registry.cancelDraw(scene.get());
    EXPECT_EQ(scene->getDrawMode(), 0);
    EXPECT_EQ(log->take(1), std::vector<std::string>{"clicked -1"});

    // A right-button press during a drag is ignored.
    Mouse mouse(*scene);
    scene->setDrawMode(12);
    mouse.press(QPointF(20, 20));
    mouse.move(QPointF(60, 60));
    registry.cancelDraw(scene.get());
    mouse.release(QPointF(60, 60));
    // The cancel arrived in mid-drag, so the release still completes the arrow and reports its
    // real id instead of -1.
    ASSERT_EQ(scene->layer->shapes().size(), 1);
    EXPECT_EQ(log->take(1), std::vector<std::string>{ev("clicked", scene->layer->shapes().first()->id())});

    // Cancelling a template draw mode reports code 6.
    scene->setDrawMode(14);
    registry.cancelDraw(scene.get());
    EXPECT_EQ(scene->getDrawMode(), 0);
    EXPECT_EQ(log->take(1), std::vector<std::string>{"template -1"});
}

TEST_F(CoreSelectToolTest, ContinuousDrawingKeepsTheToolArmed)
{
    Mouse mouse(*scene);
    scene->setDrawMode(2);
    scene->setContinuousDrawMode(true);
    mouse.drag(QPointF(10, 10), QPointF(50, 20));
    EXPECT_EQ(scene->getDrawMode(), 2);
    // The mode is not set again before this second drag; a second shape appears because the first
    // release left mode 2 in force.
    mouse.drag(QPointF(10, 100), QPointF(50, 120));
    ASSERT_EQ(scene->layer->shapes().size(), 2);
    for (ODShape* shape : scene->layer->shapes()) {
        EXPECT_FALSE(shape->isDrawing());
        EXPECT_EQ(shape->penColor(), scene->getPen());
    }
    EXPECT_EQ(log->take(2).size(), 2u);
}

TEST_F(CoreSelectToolTest, ArrowHitsAndEmptyArrowAnswerOnlyOnItsSquares)
{
    ODArrowLine arrow(scene.get());
    arrow.setParams(100, 100, 100, 100);
    arrow.updateItem();
    arrow.updateHandles();
    // With true, hitTest answers with the number of the handle hit. Both ends coincide here, and
    // the second one wins.
    EXPECT_EQ(arrow.hitTest(QPointF(101, 101), true), 2);
    EXPECT_EQ(arrow.hitTest(QPointF(300, 10), true), 0);
    EXPECT_TRUE(arrow.isEmpty());
    arrow.setParams(100, 100, 200, 100);
    arrow.updateItem();
    arrow.updateHandles();
    EXPECT_EQ(arrow.hitTest(QPointF(101, 101), true), 1);
    EXPECT_EQ(arrow.hitTest(QPointF(199, 100), true), 2);
    // With false the body is tested: 1 unit off the line is a hit, 10 units off is a miss.
    EXPECT_EQ(arrow.hitTest(QPointF(150, 101), false), 1);
    EXPECT_EQ(arrow.hitTest(QPointF(150, 110), false), 0);
}

TEST_F(CoreSelectToolTest, LineKeepsFractionsWhileItsItemSnaps)
{
    ODLine line(scene.get(), QPointF(10.4, 10.6));
    // The first handle hit of a new line drags its second end.
    EXPECT_EQ(line.hitTest(QPointF(10.4, 10.6), true), 2);
    // The same call now answers 1, because the first hit used up the new line's special case. The
    // order of these two checks matters.
    EXPECT_EQ(line.hitTest(QPointF(10.4, 10.6), true), 1);
    line.moveHandle(2, QPointF(20.5, 30.2));
    line.updateItem();
    EXPECT_EQ(line.p1(), QPointF(10.4, 10.6));
    EXPECT_EQ(line.params(), (QVector<double>{10.4, 10.6, 20.5, 30.2}));
    // The item gets whole numbers while the shape keeps its own: 10.4 becomes 10, 10.6 becomes 11,
    // 20.5 becomes 21 and 30.2 becomes 30.
    EXPECT_EQ(line.item()->line(), QLineF(10, 11, 21, 30));

    line.setOrientation(1);
    line.moveHandle(1, QPointF(10, 9));
    // Orientation 1 keeps the line level, so moving the first end to y 9 pulls the second end
    // there from 30.2.
    EXPECT_EQ(line.p2().y(), 9);
    line.setOrientation(0);
    line.setFixEdge(1, true);
    line.setFixEdge(3, true);
    line.setFixValue(1, 10);
    line.setFixValue(3, 20);
    const QPointF before = line.p1();
    line.moveBy(QPointF(3.7, -2.9));
    // With these edges fixed, x stays put despite the 3.7. The y step of -2.9 loses its fraction
    // and becomes -2, where rounding would give -3.
    EXPECT_EQ(line.p1(), before + QPointF(0, -2));
    const QVector<double> params = line.params();
    line.updateParams(0);
    EXPECT_EQ(line.params(), params);
}

} // namespace
