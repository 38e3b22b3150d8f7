#include "CoreTestScene.h"
#include "WidgetTestWindow.h"

#include "ImageCtrlScene.h"
#include "GraphicsPointItem.h"
#include "ODPoint.h"
#include "ODPointTool.h"
#include "ODShape.h"
#include "ODShapeTool.h"

#include <QKeyEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace widgettest;

// An image window at zoom 1 with its scene's events logged; draw modes are
// armed as the client arms them.
struct ToolWindow : Window {
    ToolWindow()
    {
        canvas.setBackground(&image);
        canvas.Zoom(1.0f);
        canvas.view()->horizontalScrollBar()->setValue(0);
        canvas.view()->verticalScrollBar()->setValue(0);
        pump();
        log = std::make_unique<EventLog>(canvas.scene()->getEventThread());
    }
    ~ToolWindow()
    {
        canvas.scene()->setContinuousDrawMode(false);
        canvas.scene()->setDrawMode(0);
        ToolRegistry::instance()->resetTools();
    }

    ShaperLayer& layer() { return *canvas.scene()->getShaperLayer(); }
    // Every event posted so far: the scene posts in order, so all of them
    // come before a mark posted now.
    std::vector<std::string> posted()
    {
        const std::string mark = ev("moved", -7);
        canvas.scene()->getEventThread()->pushShapeMoved(-7);
        std::vector<std::string> events;
        while (std::find(events.begin(), events.end(), mark) == events.end()) {
            const std::vector<std::string> more = log->take(1);
            if (more.empty())
                break;
            events.insert(events.end(), more.begin(), more.end());
        }
        events.erase(std::remove(events.begin(), events.end(), mark), events.end());
        return events;
    }
    void arm(int mode) { canvas.SelectDrawROIMode(static_cast<PictureCanvas::DrawMode>(mode)); }
    void press(QPointF p, Qt::MouseButton button) { mouse(QEvent::MouseButtonPress, p, button, button); }
    void key(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(canvas.scene(), &event);
    }

    KivImage image = grey8(400, 300, 128);
    std::unique_ptr<EventLog> log;
};

struct ToolCase {
    int mode;
    const char* event; // "clicked" (code 5) or "template" (code 6)
    int kind;
    // Checks the record read back after a drag from (50, 60) to (150, 120).
    std::function<void(const ImageWndShape&)> check;
};

void checkRect1(const ImageWndShape& record)
{
    KivPoint a, b;
    ASSERT_TRUE(record.toRect1(&a, &b));
    EXPECT_EQ(QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)), QRectF(50, 60, 100, 60));
}

void checkEllipse(const ImageWndShape& record)
{
    KivPoint c;
    double a = 0, b = 0, angle = -1;
    ASSERT_TRUE(record.toEllipse(&c, &a, &b, &angle));
    EXPECT_EQ(QPointF(c.x, c.y), QPointF(50, 60));
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 60);
    EXPECT_EQ(angle, 0);
}

void checkCircle(const ImageWndShape& record)
{
    KivPoint c;
    double r = 0;
    ASSERT_TRUE(record.toCircle(&c, &r));
    EXPECT_EQ(QPointF(c.x, c.y), QPointF(50, 60));
    EXPECT_NEAR(r, std::hypot(100.0, 60.0), 1e-4);
}

void checkRect2(const ImageWndShape& record)
{
    // Drawn from the press point by its first handle, then normalised.
    KivPoint c;
    double w = 0, h = 0, angle = -1;
    ASSERT_TRUE(record.toRect2(&c, &w, &h, &angle));
    EXPECT_EQ(QPointF(c.x, c.y), QPointF(100, 90));
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 60);
    EXPECT_EQ(angle, 0);
}

const std::vector<ToolCase>& dragCases()
{
    static const std::vector<ToolCase> cases = {
        {3, "clicked", 3, checkRect1},   {14, "template", 3, checkRect1}, {5, "clicked", 5, checkEllipse},
        {17, "template", 5, checkEllipse}, {6, "clicked", 6, checkCircle}, {18, "template", 6, checkCircle},
        {4, "clicked", 4, checkRect2},     {15, "template", 4, checkRect2},
    };
    return cases;
}

} // namespace

TEST(ShapeToolRegistryTest, EveryDragModeHasItsOwnTool)
{
    ToolRegistry* tools = ToolRegistry::instance();
    for (const ToolCase& c : dragCases())
        EXPECT_NE(tools->tool(c.mode), nullptr) << c.mode;
    // A template mode shares the class, not the object, of its plain mode.
    for (auto [plain, templ] : {std::pair<int, int>{3, 14}, {4, 15}, {5, 17}, {6, 18}}) {
        EXPECT_NE(tools->tool(plain), tools->tool(templ));
        EXPECT_EQ(typeid(*tools->tool(plain)), typeid(*tools->tool(templ)));
    }
}

TEST(ShapeToolRegistryTest, EachDragModeDrawsItsKindAndReportsIt)
{
    ToolWindow w;
    for (const ToolCase& c : dragCases()) {
        SCOPED_TRACE(c.mode);
        w.canvas.clearAllROI();
        w.log->take(0);
        w.arm(c.mode);
        ASSERT_EQ(w.canvas.scene()->getDrawMode(), c.mode);
        w.drag({50, 60}, {150, 120});
        ASSERT_EQ(w.layer().shapes().size(), 1);
        ODShape* shape = w.layer().shapes().first();
        EXPECT_EQ(shape->kind(), c.kind);
        EXPECT_FALSE(shape->isDrawing());
        EXPECT_TRUE(w.layer().isShapeSelected(shape));
        EXPECT_EQ(w.canvas.scene()->getDrawMode(), 0);
        EXPECT_EQ(w.log->take(1), std::vector<std::string>{ev(c.event, shape->id())});
        ImageWndShape back;
        ASSERT_EQ(w.layer().getShape(shape->id(), &back), 0);
        c.check(back);
    }
}

TEST(ShapeToolRegistryTest, ClicksAndCancelsLeaveNoShape)
{
    ToolWindow w;
    for (const ToolCase& c : dragCases()) {
        SCOPED_TRACE(c.mode);
        w.canvas.clearAllROI();
        w.log->take(0);

        // A click without a drag: no shape, "none" reported, mode left.
        w.arm(c.mode);
        w.press({70, 70}, Qt::LeftButton);
        w.mouse(QEvent::MouseButtonRelease, {70, 70}, Qt::LeftButton, Qt::NoButton);
        EXPECT_TRUE(w.layer().shapes().isEmpty());
        EXPECT_TRUE(w.canvas.scene()->layerShapeIds(PictureCanvas::ROI)->isEmpty());
        EXPECT_EQ(w.canvas.scene()->getDrawMode(), 0);
        EXPECT_EQ(w.log->take(2), (std::vector<std::string>{ev(c.event, -1), "lclick 70,70"}));

        // The right button while armed cancels: "none", mode 0.
        w.arm(c.mode);
        w.press({70, 70}, Qt::RightButton);
        w.mouse(QEvent::MouseButtonRelease, {70, 70}, Qt::RightButton, Qt::NoButton);
        EXPECT_EQ(w.canvas.scene()->getDrawMode(), 0);
        EXPECT_TRUE(w.layer().shapes().isEmpty());
        EXPECT_EQ(w.log->take(1), std::vector<std::string>{ev(c.event, -1)});

        // During a drag the right button and Esc change nothing: the drag
        // goes on and ends with the shape.
        w.arm(c.mode);
        w.press({50, 60}, Qt::LeftButton);
        w.mouse(QEvent::MouseMove, {100, 90}, Qt::NoButton, Qt::LeftButton);
        w.press({100, 90}, Qt::RightButton);
        w.key(Qt::Key_Escape);
        EXPECT_EQ(w.canvas.scene()->getDrawMode(), c.mode);
        w.mouse(QEvent::MouseMove, {150, 120}, Qt::NoButton, Qt::LeftButton);
        w.mouse(QEvent::MouseButtonRelease, {150, 120}, Qt::LeftButton, Qt::NoButton);
        ASSERT_EQ(w.layer().shapes().size(), 1);
        EXPECT_EQ(w.log->take(1), std::vector<std::string>{ev(c.event, w.layer().shapes().first()->id())});
    }
}

TEST(ShapeToolRegistryTest, ContinuousDrawingStaysArmed)
{
    ToolWindow w;
    w.canvas.setContionusDrawMode(true);
    w.arm(3);
    w.drag({20, 20}, {60, 50});
    w.drag({100, 100}, {140, 150});
    EXPECT_EQ(w.layer().shapes().size(), 2);
    EXPECT_EQ(w.canvas.scene()->getDrawMode(), 3);
}

TEST(ShapeToolRegistryTest, PointToolPlacesAPointWhereTheButtonComesUp)
{
    ToolWindow w;
    ToolRegistry* tools = ToolRegistry::instance();
    ASSERT_NE(dynamic_cast<ODPointTool*>(tools->tool(1)), nullptr);
    ASSERT_NE(dynamic_cast<ODPointTool*>(tools->tool(16)), nullptr);
    EXPECT_NE(tools->tool(1), tools->tool(16));
    w.canvas.scene()->setCrossSize(7);
    for (auto [mode, event] : {std::pair<int, const char*>{1, "clicked"}, {16, "template"}}) {
        SCOPED_TRACE(mode);
        w.canvas.clearAllROI();
        // An earlier record shape loses the selection to the new point.
        const long other = w.canvas.displayShape(lineShape(10, 10, 100, 10), PictureCanvas::ShapeLayer,
                                                 PictureCanvas::ROI);
        w.layer().selectShapeById(other);
        w.log->take(0);
        w.arm(mode);
        w.press({30, 30}, Qt::LeftButton);
        w.mouse(QEvent::MouseMove, {35, 40}, Qt::NoButton, Qt::LeftButton);
        w.mouse(QEvent::MouseButtonRelease, {40, 45}, Qt::LeftButton, Qt::NoButton);
        ASSERT_EQ(w.layer().shapes().size(), 2);
        auto* point = dynamic_cast<ODPoint*>(w.layer().shapes().last());
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->scenePos(), QPointF(40, 45));
        EXPECT_EQ(point->params(), (QVector<double>{40, 45}));
        EXPECT_EQ(point->size(), 7);
        EXPECT_EQ(w.layer().selection(), QSet<ODShape*>{point});
        EXPECT_FALSE(point->handleRects().isEmpty());
        EXPECT_EQ(w.canvas.scene()->getDrawMode(), 0);
        EXPECT_EQ(w.log->take(1), std::vector<std::string>{ev(event, point->id())});
        ImageWndShape back;
        ASSERT_EQ(w.layer().getShape(point->id(), &back), 0);
        KivPoint p;
        ASSERT_TRUE(back.toPoint(&p));
        EXPECT_EQ(QPointF(p.x, p.y), QPointF(40, 45));

        // The right button while armed reports "none" and places nothing.
        w.arm(mode);
        w.press({70, 70}, Qt::RightButton);
        w.mouse(QEvent::MouseButtonRelease, {70, 70}, Qt::RightButton, Qt::NoButton);
        EXPECT_EQ(w.layer().shapes().size(), 2);
        EXPECT_EQ(w.canvas.scene()->getDrawMode(), 0);
        EXPECT_EQ(w.log->take(1), std::vector<std::string>{ev(event, -1)});
    }

    // With continuous drawing every click places one more point.
    w.canvas.clearAllROI();
    w.canvas.setContionusDrawMode(true);
    w.arm(1);
    for (QPointF p : {QPointF(10, 10), QPointF(20, 20), QPointF(30, 30)}) {
        w.press(p, Qt::LeftButton);
        w.mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    EXPECT_EQ(w.layer().shapes().size(), 3);
    EXPECT_EQ(w.canvas.scene()->getDrawMode(), 1);
}

namespace {

// When and how a client takes away the shape being drawn.
enum class Taking {
    LayerBetweenEvents,    // clearLayer between a move and the release
    LayerFromMoveCallback, // clearLayer from its mouse-move callback
    TypeBetweenEvents,     // clearAllROI or clearAllOverlay, the type drawn for
    TypeFromMoveCallback,
    LayerOnLimitAtStart, // a listener of the mouse limit clears the layer as
    LayerOnLimitAtEnd,   // the drawing starts, or as it ends
};

struct TakingCase {
    Taking taking;
    PictureCanvas::ShapeLayerType type;
    const char* name;
};

// A client that takes the drawing away once it is asked to, from its
// mouse-move callback or from a listener of the view's mouse limit.
struct TakingClient {
    std::function<void()> take;
    bool onMove = false;
    bool onLimit = false;

    static void moved(qint64, float, float, void* self)
    {
        auto* client = static_cast<TakingClient*>(self);
        if (std::exchange(client->onMove, false))
            client->take();
    }
    void limitChanged()
    {
        if (std::exchange(onLimit, false))
            take();
    }
};

// The point and text tools make their shape at the release.
bool placesAtRelease(int mode) { return mode == 1 || mode == 16 || mode == 23; }
// The polygon, polyline, free polygon and arc tools draw click by click.
bool drawsByClicks(int mode) { return mode == 7 || mode == 8 || mode == 11 || mode == 20 || mode == 22; }

} // namespace

// Mid-drawing the shape is in its layer and booked under the type it is
// drawn for, so the client finds it there and can take it away: by clearing
// the layer or the type, between two events or from within its mouse-move
// callback, or from a listener of the mouse limit as the drawing starts or
// ends. No tool then works on a freed shape, a release after the shape went
// posts nothing, and the next drawing works.
TEST(ShapeToolRegistryTest, ClearingTheLayerMidDrawingLeavesNoToolHoldingAShape)
{
    const TakingCase cases[] = {
        {Taking::LayerBetweenEvents, PictureCanvas::ROI, "layer between events"},
        {Taking::LayerFromMoveCallback, PictureCanvas::ROI, "layer from the move callback"},
        {Taking::TypeBetweenEvents, PictureCanvas::ROI, "ROI between events"},
        {Taking::TypeFromMoveCallback, PictureCanvas::ROI, "ROI from the move callback"},
        {Taking::TypeBetweenEvents, PictureCanvas::Overlay, "overlay between events"},
        {Taking::TypeFromMoveCallback, PictureCanvas::Overlay, "overlay from the move callback"},
        {Taking::LayerOnLimitAtStart, PictureCanvas::ROI, "layer as the mouse limit goes on"},
        {Taking::LayerOnLimitAtEnd, PictureCanvas::ROI, "layer as the mouse limit goes off"},
    };
    for (const TakingCase& c : cases) {
        ToolWindow w;
        const bool byType = c.taking == Taking::TypeBetweenEvents || c.taking == Taking::TypeFromMoveCallback;
        const bool fromCallback = c.taking == Taking::LayerFromMoveCallback || c.taking == Taking::TypeFromMoveCallback;
        const auto otherType = c.type == PictureCanvas::ROI ? PictureCanvas::Overlay : PictureCanvas::ROI;
        TakingClient client;
        client.take = [&] {
            if (!byType)
                w.canvas.clearLayer(PictureCanvas::ShapeLayer);
            else if (c.type == PictureCanvas::ROI)
                w.canvas.clearAllROI();
            else
                w.canvas.clearAllOverlay();
        };
        w.canvas.registerMouseMoveEvent(&TakingClient::moved, &client);
        QObject::connect(w.canvas.view(), &ImageCtrlView::limitMouseChanged, [&client] { client.limitChanged(); });
        for (int mode = 1; mode < ToolRegistry::kToolCount; ++mode) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            w.canvas.scene()->setDrawMode(0);
            w.canvas.clearLayer(PictureCanvas::ShapeLayer);
            if (c.type == PictureCanvas::ROI)
                w.arm(mode);
            else
                w.canvas.selectDrawOverlayMode(static_cast<PictureCanvas::DrawMode>(mode));
            ASSERT_EQ(w.canvas.scene()->getDrawMode(), mode);
            w.canvas.scene()->setDrawText("label");
            w.posted();

            client.onLimit = c.taking == Taking::LayerOnLimitAtStart;
            w.press({50, 60}, Qt::LeftButton);
            client.onMove = fromCallback;
            w.mouse(QEvent::MouseMove, {100, 90}, Qt::NoButton, Qt::LeftButton);
            if (fromCallback) {
                ASSERT_TRUE(pumpUntil([&] { return !client.onMove; }));
            } else if (!placesAtRelease(mode) && c.taking != Taking::LayerOnLimitAtStart) {
                ASSERT_EQ(w.layer().shapes().size(), 1);
                const long id = w.layer().shapes().first()->id();
                ImageWndShape record;
                EXPECT_EQ(w.canvas.getShape(id, &record, c.type), 0);
                EXPECT_EQ(w.canvas.getShape(id, &record, otherType), -1);
            }
            if (c.taking == Taking::LayerBetweenEvents || c.taking == Taking::TypeBetweenEvents)
                client.take();
            if (c.taking != Taking::LayerOnLimitAtEnd) {
                EXPECT_TRUE(w.layer().shapes().isEmpty());
                EXPECT_TRUE(w.canvas.scene()->layerShapeIds(c.type)->isEmpty());
            }
            client.onLimit = c.taking == Taking::LayerOnLimitAtEnd;
            w.mouse(QEvent::MouseButtonRelease, {100, 90}, Qt::LeftButton, Qt::NoButton);
            if (c.taking == Taking::LayerOnLimitAtEnd) {
                if (drawsByClicks(mode)) {
                    w.press({100, 90}, Qt::LeftButton);
                    w.mouse(QEvent::MouseButtonRelease, {100, 90}, Qt::LeftButton, Qt::NoButton);
                    w.mouse(QEvent::MouseMove, {150, 120}, Qt::NoButton, Qt::NoButton);
                    w.press({150, 120}, Qt::LeftButton);
                    w.mouse(QEvent::MouseButtonRelease, {150, 120}, Qt::LeftButton, Qt::NoButton);
                    w.mouse(QEvent::MouseButtonDblClick, {150, 120}, Qt::LeftButton, Qt::LeftButton);
                    w.mouse(QEvent::MouseButtonRelease, {150, 120}, Qt::LeftButton, Qt::NoButton);
                }
                EXPECT_FALSE(client.onLimit);
                EXPECT_TRUE(w.layer().shapes().isEmpty());
            } else if (!placesAtRelease(mode)) {
                EXPECT_EQ(w.posted(), std::vector<std::string>{});
            }
            client.onLimit = false;

            w.press({120, 130}, Qt::LeftButton);
            w.mouse(QEvent::MouseMove, {160, 150}, Qt::NoButton, Qt::LeftButton);
            w.mouse(QEvent::MouseButtonRelease, {160, 150}, Qt::LeftButton, Qt::NoButton);
            EXPECT_LE(w.layer().shapes().size(), 2);
            for (ODShape* shape : w.layer().shapes())
                EXPECT_GT(shape->kind(), 0);
            pump();
        }
        w.canvas.registerMouseMoveEvent(nullptr, nullptr);
    }
}

// A drawing left unfinished because the client arms another draw mode
// leaves its layer and its booking, and frees the mouse, so only the shapes
// drawn to the end stay.
TEST(ShapeToolRegistryTest, AbandonedDrawingLeavesItsLayer)
{
    ToolWindow w;
    for (int mode : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22}) {
        SCOPED_TRACE(mode);
        w.canvas.scene()->setDrawMode(0);
        w.canvas.clearLayer(PictureCanvas::ShapeLayer);
        w.arm(3);
        w.drag({10, 10}, {40, 30});
        ASSERT_EQ(w.layer().shapes().size(), 1);
        ODShape* kept = w.layer().shapes().first();

        w.arm(mode);
        w.press({50, 60}, Qt::LeftButton);
        w.mouse(QEvent::MouseMove, {100, 90}, Qt::NoButton, Qt::LeftButton);
        ASSERT_EQ(w.layer().shapes().size(), 2);
        EXPECT_TRUE(w.canvas.view()->isLimitMouse());
        w.arm(5);
        EXPECT_EQ(w.layer().shapes(), QList<ODShape*>{kept});
        EXPECT_EQ(w.canvas.scene()->layerShapeIds(PictureCanvas::ROI)->values(), QList<long>{kept->id()});
        EXPECT_FALSE(w.canvas.view()->isLimitMouse());
        w.mouse(QEvent::MouseButtonRelease, {100, 90}, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(w.layer().shapes(), QList<ODShape*>{kept});
        w.log->take(0);
    }
}
