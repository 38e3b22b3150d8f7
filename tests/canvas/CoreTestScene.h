/*
 * Gives canvas tests a small scene to act on, a way to send it mouse input and a record of what it
 * reports. Mouse sends widget events to the view's viewport; the view turns them into scene
 * events, and the scene's handlers pass them to the shared tool registry together with the scene.
 * The registry's tools can then reach the layer, the cursor state and the id lists through the
 * scene's overrides. EventLog listens to an EventThread and turns its deliveries into text, which
 * a test collects with take() after the input. Mouse needs a scene that was built with a view.
 */
#pragma once

#include "AbstractCtrlscene.h"
#include "EventThread.h"
#include "ODItemRegion.h"
#include "ODShapeLayer.h"
#include "ShaperLayer.h"
#include "ToolRegistry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

// A layer that keeps region items of its own, as the image scene's layer does.
class CoreTestLayer : public ODShapeLayer
{
public:
    using ODShapeLayer::ODShapeLayer;
    ~CoreTestLayer() override = default;

    // No shape can be built from a record on this layer: these overrides all answer -1. A test
    // that shows records asks for the shaper layer instead.
    qint64 createRect1FromRecord() override { return -1; }
    qint64 createRect2FromRecord() override { return -1; }
    qint64 createEllipseFromRecord() override { return -1; }
    qint64 createCircleFromRecord() override { return -1; }
    qint64 createPolygonFromRecord() override { return -1; }
    qint64 createLineFromRecord() override { return -1; }
    qint64 createPointFromRecord() override { return -1; }
    qint64 createTorusFromRecord() override { return -1; }

    // Where visible regions overlap, the one earliest in the vector wins. The result is still
    // owned by regions, and null means that no visible region holds the point.
    ODItemRegion* regionItemAt(const QPointF& point) override
    {
        for (auto& region : regions) {
            if (region->isVisible() && region->contains(point))
                return region.get();
        }
        return nullptr;
    }

    std::vector<std::unique_ptr<ODItemRegion>> regions;
};

// A scene with one layer and an optional view, whose mouse handlers hand
// every button but the right one to the tool registry, as the chart scene does.
class CoreTestScene : public AbstractCtrlscene
{
public:
    // With a shaper layer the scene shows records as the image window does,
    // over a 400 x 300 background.
    explicit CoreTestScene(bool withView = true, bool withShaperLayer = false)
        : background(400, 300, KIV_IMAGE_8U, 1)
    {
        setSceneRect(0, 0, 400, 300);
        layer = std::make_unique<CoreTestLayer>(this);
        if (withShaperLayer)
            shaper = std::make_unique<ShaperLayer>(this, 0);
        if (withView) {
            view = std::make_unique<QGraphicsView>(this);
            // Without scroll bars and frame, and aligned to the top left, the 400 x 300 viewport
            // shows the scene rectangle exactly. At scale 1, viewport pixel (x, y) is then scene
            // point (x, y).
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            view->setFrameShape(QFrame::NoFrame);
            view->resize(400, 300);
        }
    }

    ~CoreTestScene() override
    {
        // Shapes leave the scene before it goes.
        shaper.reset();
        // Left to member destruction, the view would go first and the layers after it; the
        // explicit resets turn that order round.
        layer.reset();
        view.reset();
    }

    // Needs a view. The view's transform and the scene's own scale must carry the same value, and
    // both are set before the handles are updated.
    void zoom(double scale)
    {
        view->setTransform(QTransform::fromScale(scale, scale));
        setScale(float(scale));
        updateShapeHandles(0);
    }

    QGraphicsView* getView() override { return view.get(); }
    QList<ODShapeLayer*> getLayers() override
    {
        if (shaper)
            return {shaper.get()};
        return {layer.get()};
    }
    void addShape(ODShape* shape) override { getShapeLayer()->addShape(shape); }
    bool isLineChart() override { return false; }
    void getViewSize(double& width, double& height) override
    {
        width = view ? view->viewport()->width() : 0;
        height = view ? view->viewport()->height() : 0;
    }
    void setLimitMouse(bool on) override { limitMouse = on; }
    ODShapeLayer* getShapeLayer() override
    {
        // The plain layer exists even beside a shaper layer, but the shaper layer then takes its
        // place here and in getLayers().
        if (shaper)
            return shaper.get();
        return layer.get();
    }
    KivImage* backgroundImage() override { return shaper ? &background : nullptr; }
    void setDrawCursor(int mode) override { lastDrawCursor = mode; }
    void addLayerShapeId(long id, int type) override
    {
        // Only types 0 to 2 have a list, so other types and negative ids are dropped. The other
        // calls that take a type index their arrays directly and need 0 to 2.
        if (id >= 0 && type >= 0 && type <= 2)
            ids[type].append(id);
    }
    bool isEnableMultiShape(int type) override { return multi[type]; }
    bool isEnableMoveShape(int type) override { return move[type]; }
    QList<long> getLayerShapeIds(int type) override { return ids[type]; }
    void clearLayerShapeIds(int type) override { ids[type].clear(); }
    void removeLayerShapeId(long id) override
    {
        // The caller gives no type, so the id is taken out of all three lists.
        for (QList<long>& booked : ids)
            booked.removeAll(id);
    }
    int getActiveLayerType() override { return activeType; }

    KivImage background;
    std::unique_ptr<CoreTestLayer> layer;
    std::unique_ptr<ShaperLayer> shaper;
    std::unique_ptr<QGraphicsView> view;
    bool limitMouse = false;
    int lastDrawCursor = -1;
    // Lies outside the 0 to 2 range of the lists above, so a test that needs one of those types
    // has to set it.
    int activeType = 3;
    bool multi[3] = {true, true, true};
    bool move[3] = {true, true, true};
    QList<long> ids[3];

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override
    {
        if (event->button() != Qt::RightButton)
            ToolRegistry::instance()->mousePressEvent(this, event);
    }
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override
    {
        // A move event names no button as its cause, so moves pass this check even while the right
        // button is held.
        if (event->button() != Qt::RightButton)
            ToolRegistry::instance()->mouseMoveEvent(this, event);
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override
    {
        if (event->button() != Qt::RightButton)
            ToolRegistry::instance()->mouseReleaseEvent(this, event);
    }
};

// Records what the scene's event thread delivers, in order, as text.
class EventLog
{
public:
    // The handlers hold a pointer to this log but are bound to the life of the thread object, so
    // the log must outlive every delivery. With that object as context, Qt runs them in the thread
    // it lives in.
    explicit EventLog(EventThread* thread)
    {
        auto add = [this](const char* name) {
            return [this, name](long id) { events.push_back(std::string(name) + " " + std::to_string(id)); };
        };
        QObject::connect(thread, &EventThread::shapeResized, thread, add("resized"));
        QObject::connect(thread, &EventThread::shapeMoved, thread, add("moved"));
        QObject::connect(thread, &EventThread::shapeClicked, thread, add("clicked"));
        QObject::connect(thread, &EventThread::templateShapeClicked, thread, add("template"));
        QObject::connect(thread, &EventThread::shapeListMoved, thread, [this](QList<long> ids) {
            std::string s = "list";
            for (long id : ids)
                s += " " + std::to_string(id);
            events.push_back(s);
        });
        thread->setMouseLClickCallback(&EventLog::onLeftClick, this);
    }

    // Waits until n events arrived (or 5 s passed), then takes them.
    std::vector<std::string> take(size_t n)
    {
        QElapsedTimer timer;
        timer.start();
        while (events.size() < n && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        // These extra rounds pick up deliveries beyond the n expected, so a surplus event shows in
        // the result instead of leaking into the next take(). After a timeout the result may be
        // shorter than n.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }

    std::vector<std::string> events;

private:
    static void onLeftClick(qint64, float x, float y, void* self)
    {
        // Coordinates are cut to whole numbers, so 50.9 is logged as 50.
        static_cast<EventLog*>(self)->events.push_back("lclick " + std::to_string(int(x)) + ","
                                                        + std::to_string(int(y)));
    }
};

inline std::string ev(const char* name, long id)
{
    return std::string(name) + " " + std::to_string(id);
}

// Drives the scene through its test window, as a user's mouse would.
class Mouse
{
public:
    explicit Mouse(CoreTestScene& scene) : m_scene(scene) {}

    void press(QPointF p, Qt::MouseButton button = Qt::LeftButton)
    {
        m_button = button;
        send(QEvent::MouseButtonPress, p, button, button);
    }
    void move(QPointF p) { send(QEvent::MouseMove, p, Qt::NoButton, m_button); }
    void release(QPointF p)
    {
        // As in Qt's own events, the released button is named as the cause but is no longer among
        // those held.
        send(QEvent::MouseButtonRelease, p, m_button, Qt::NoButton);
        m_button = Qt::NoButton;
    }
    void drag(QPointF from, QPointF to)
    {
        press(from);
        // The stop half way gives the tools two moves: a drag from x = 100 to 170 moves to 135 and
        // then to 170.
        move((from + to) / 2);
        move(to);
        release(to);
    }
    void click(QPointF p)
    {
        press(p);
        release(p);
    }

private:
    void send(QEvent::Type type, QPointF scenePos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QWidget* viewport = m_scene.view->viewport();
        // Scene points are rounded to whole viewport pixels, so under zoom a tool may see a
        // slightly different point. The event is sent synchronously, so it has been handled when
        // this returns.
        const QPoint local = m_scene.view->mapFromScene(scenePos);
        QMouseEvent event(type, local, viewport->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }

    CoreTestScene& m_scene;
    Qt::MouseButton m_button = Qt::NoButton;
};
