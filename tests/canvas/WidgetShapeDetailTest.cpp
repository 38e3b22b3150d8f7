/*
 * Checks the calls that set and read details of a single shape, and the scaling of the view by
 * two-finger touches. The first test puts every call in a table and runs it first against ids that
 * must be refused and then against an interactive shape, so the output variables show whether a
 * refused call wrote anything. The second sends synthetic touch sequences to the viewport and
 * compares the canvas scale before and after the update. Both start from a window at scale 1 with
 * a plain grey image.
 */
#include "WidgetTestWindow.h"

#include "ImageCtrlView.h"

#include <QScrollBar>
#include <QTouchDevice>
#include <QTouchEvent>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace widgettest;

struct DetailWindow : Window {
    DetailWindow()
    {
        // Default member initialisers run before the constructor body, so the image is already
        // filled when its address is passed on.
        canvas.setBackground(&image);
        canvas.Zoom(1.0f);
        pump();
    }
    KivImage image = grey8(400, 300, 200);
};

// Every per-shape call answers 0 for an interactive shape and -1 for an
// id no interactive shape has, and what is set reads back.
TEST(WidgetShapeDetailTest, HighlightHandleAndInfoCallsReachTheShape)
{
    DetailWindow w;
    PictureCanvas& c = w.canvas;
    ImageWndShape rect;
    rect.fromRect1(KivPoint(20, 20), KivPoint(120, 90));
    const long id = c.displayShape(rect, PictureCanvas::ShapeLayer, PictureCanvas::ROI);
    // The same record on the image layer also gets a valid id, yet the per-shape calls must refuse
    // it because it is not an interactive shape.
    const long painted = c.displayShape(rect, PictureCanvas::ImageLayer, PictureCanvas::ROI);
    ASSERT_GE(id, 0);
    ASSERT_GE(painted, 0);

    // -7 is neither the index nor the size set below, so finding it unchanged later proves that a
    // refused getter left its output alone.
    int index = -7, size = -7;
    bool flag = false;
    QString text = QStringLiteral("first");
    // The order counts: each setter stands before the getter that reads its value back, and both
    // flag getters share one variable.
    const std::function<long(qint64)> calls[] = {
        [&](qint64 i) { return c.setShapeHighLightPointIndex(i, 2); },
        [&](qint64 i) { return c.shapeHighLightPointIndex(i, &index); },
        [&](qint64 i) { return c.setShapeHighLightPointSize(i, 2, 9); },
        [&](qint64 i) { return c.shapeHighLightPointSize(i, 2, &size); },
        [&](qint64 i) { return c.setShapeHighLightPointColor(i, 2, Qt::red); },
        [&](qint64 i) { return c.setHandlePointIsSelectEnable(i, 1, false); },
        [&](qint64 i) { return c.handlePointIsSelectEnable(i, 1, &flag); },
        [&](qint64 i) { return c.setHandlePointShowNumberEnable(i, true); },
        [&](qint64 i) { return c.handlePointShowNumberEnable(i, &flag); },
        [&](qint64 i) { return c.setShapeInfo(i, text); },
        [&](qint64 i) { return c.readShapeInfo(i, text); },
    };
    // The refused calls must run before the accepted ones, while the outputs still hold their
    // starting values.
    for (size_t n = 0; n < std::size(calls); ++n) {
        EXPECT_EQ(calls[n](painted), -1) << "call " << n << " on an image-layer record";
        EXPECT_EQ(calls[n](123456789), -1) << "call " << n << " on an unknown id";
    }
    EXPECT_EQ(index, -7);
    EXPECT_EQ(text, QStringLiteral("first"));

    for (size_t n = 0; n < std::size(calls); ++n)
        EXPECT_EQ(calls[n](id), 0) << "call " << n;
    EXPECT_EQ(index, 2);
    EXPECT_EQ(size, 9);
    EXPECT_TRUE(flag);  // the show-number switch was read last
    // The shared flag was overwritten by the later getter, so selectability is read again;
    // starting from true, only the call can make it false.
    bool selectable = true;
    c.handlePointIsSelectEnable(id, 1, &selectable);
    EXPECT_FALSE(selectable);
    QString info = QStringLiteral("A");
    c.setShapeInfo(id, info);
    // The loop wrote and read the same string, which could not show a change. A fresh variable can
    // hold "A" only if the shape returned it.
    QString back;
    EXPECT_EQ(c.readShapeInfo(id, back), 0);
    EXPECT_EQ(back, QStringLiteral("A"));
}

// The last position is set equal to the current one, so only the start position records how far
// the finger has moved.
QTouchEvent::TouchPoint touchPoint(int id, QPointF start, QPointF now, Qt::TouchPointState state)
{
    QTouchEvent::TouchPoint point(id);
    point.setStartPos(start);
    point.setPos(now);
    point.setLastPos(now);
    point.setState(state);
    return point;
}

TEST(WidgetShapeDetailTest, TwoFingersZoomAndOtherTouchesDoNothing)
{
    DetailWindow w;
    QWidget* viewport = w.canvas.view()->viewport();
    QTouchDevice device;
    device.setType(QTouchDevice::TouchScreen);
    // Qt expects the event's states to be the union of its points' states, hence the loop. The
    // event is delivered synchronously, and pumping then lets queued work finish before the scale
    // is read.
    auto touch = [&](QEvent::Type type, QList<QTouchEvent::TouchPoint> points) {
        Qt::TouchPointStates states;
        for (const auto& p : points)
            states |= p.state();
        QTouchEvent event(type, &device, Qt::NoModifier, states, points);
        QApplication::sendEvent(viewport, &event);
        pump();
        return w.canvas.getScale();
    };
    struct Case {
        const char* what;
        QList<QTouchEvent::TouchPoint> points;
        int direction;  // +1 larger scale, -1 smaller, 0 unchanged
    };
    // Fingers starting 100 apart enlarge the view when they end 140 apart and shrink it at 60,
    // even if just one of them moved. Panning keeps the distance at 100. Two stationary points
    // change nothing although their positions differ, and a shared start gives distance 0, from
    // which no ratio can be formed.
    const Case cases[] = {
        {"apart", {touchPoint(0, {100, 100}, {80, 100}, Qt::TouchPointMoved),
                   touchPoint(1, {200, 100}, {220, 100}, Qt::TouchPointMoved)}, +1},
        {"together", {touchPoint(0, {100, 100}, {120, 100}, Qt::TouchPointMoved),
                      touchPoint(1, {200, 100}, {180, 100}, Qt::TouchPointStationary)}, -1},
        {"panned", {touchPoint(0, {100, 100}, {100, 150}, Qt::TouchPointMoved),
                    touchPoint(1, {200, 100}, {200, 150}, Qt::TouchPointMoved)}, 0},
        {"not moved", {touchPoint(0, {100, 100}, {80, 100}, Qt::TouchPointStationary),
                       touchPoint(1, {200, 100}, {220, 100}, Qt::TouchPointStationary)}, 0},
        {"one finger", {touchPoint(0, {100, 100}, {180, 100}, Qt::TouchPointMoved)}, 0},
        {"same start", {touchPoint(0, {100, 100}, {80, 100}, Qt::TouchPointMoved),
                        touchPoint(1, {100, 100}, {220, 100}, Qt::TouchPointMoved)}, 0},
    };
    for (const Case& c : cases) {
        // Each case starts at scale 1, so a zoom left by the one before cannot affect it.
        w.canvas.Zoom(1.0f);
        QList<QTouchEvent::TouchPoint> pressed;
        // The sequence opens with the fingers at their start positions, and pressing alone must
        // leave the scale at 1.
        for (const auto& p : c.points)
            pressed.append(touchPoint(p.id(), p.startPos(), p.startPos(), Qt::TouchPointPressed));
        EXPECT_DOUBLE_EQ(touch(QEvent::TouchBegin, pressed), 1.0) << c.what;
        const double before = w.canvas.getScale();
        const double after = touch(QEvent::TouchUpdate, c.points);
        if (c.direction > 0)
            EXPECT_GT(after, before) << c.what;
        else if (c.direction < 0)
            EXPECT_LT(after, before) << c.what;
        else
            EXPECT_DOUBLE_EQ(after, before) << c.what;
        // Ending the sequence releases the points, so the next case's begin event starts a new
        // touch.
        QList<QTouchEvent::TouchPoint> released;
        for (const auto& p : c.points)
            released.append(touchPoint(p.id(), p.startPos(), p.startPos(), Qt::TouchPointReleased));
        touch(QEvent::TouchEnd, released);
    }
}

} // namespace
