#pragma once

#include <QList>
#include <QMutex>
#include <QPointF>
#include <QSemaphore>
#include <QThread>

#include <atomic>

// Client callbacks of the image window: the mouse kind gets scene x and y,
// the shape kind a shape id; both get the window id and their own parameter.
using KivMouseEventCallback = void (*)(qint64 wndId, float x, float y, void* param);
using KivShapeEventCallback = void (*)(qint64 wndId, long id, void* param);

// The single road by which mouse and shape events reach the client. Any
// thread queues an event; a worker drains the queue in order and emits one
// signal per event, which reaches receivers in the GUI thread as a queued
// call, so callbacks never run inside the mouse handler that caused them.
class EventThread : public QThread
{
    Q_OBJECT

public:
    enum EventCode {
        ShapeResized = 0,
        ShapeMoved = 1,
        MouseMove = 2,
        MouseLClick = 3,
        ZoomButton = 4,
        ShapeClicked = 5,
        TemplateShapeClicked = 6,
        RightShapeClicked = 7,
        ShapeUnSelected = 8,
        ProcessEvent = 9,
        SelectShapeIconChosen = 10,
        ShapeListMoved = 11
    };

    explicit EventThread(QObject* parent = nullptr);
    ~EventThread() override;

    void setWndID(qint64 wndId);
    void setShapeResizeCallback(KivShapeEventCallback callback, void* param);
    void setShapeMoveCallback(KivShapeEventCallback callback, void* param);
    void setShapeClickCallback(KivShapeEventCallback callback, void* param);
    void setMouseLClickCallback(KivMouseEventCallback callback, void* param);
    void setMouseMoveCallback(KivMouseEventCallback callback, void* param);

    void pushShapeResized(long id);
    void pushShapeMoved(long id);
    void pushMouseMove(float x, float y);
    void pushMouseLClick(float x, float y);
    void pushZoom(int value);
    void pushShapeClicked(long id);
    void pushTemplateShapeClicked(long id);
    void pushRightShapeClicked(long id);
    void pushShapeUnSelect(long id);
    void pushProcessEvent();
    void pushSelectShapeIcon(long id, int icon);
    void pushShapeListMoved(QList<long> ids);

    // Stops the worker and waits for it. A pending shape-list delivery is
    // abandoned, so a GUI thread that is tearing the scene down never waits
    // on a delivery only it could make.
    void stopAndWait();

signals:
    void sendMouseMoveEvent(qlonglong WndID, float x, float y, void* parameter);
    void sendMouseLClickEvent(qlonglong WndID, float x, float y, void* parameter);
    void sendShapeResizeEvent(qlonglong WndID, long lID, void* parameter);
    void sendShapeMoveEvent(qlonglong WndID, long lID, void* parameter);
    void sendShapeClickEvent(qlonglong WndID, long lID, void* parameter);
    void sendProcessEventEv();
    void Zoom(int model);
    void shapeResized(long id);
    void shapeMoved(long id);
    void shapeClicked(long id);
    void templateShapeClicked(long id);
    void rightShapeClicked(long id);
    void shapeUnSelect(long id);
    // Emitted on the GUI thread while the worker waits for it to return.
    void shapeListMoved(QList<long> ids);
    void SelectShapeIcon(long id, int icon);

private slots:
    void mouseMoveEvent(qlonglong WndID, float x, float y, void* parameter);
    void mouseLClickEvent(qlonglong WndID, float x, float y, void* parameter);
    void shapeResizeEvent(qlonglong WndID, long lID, void* parameter);
    void shapeMoveEvent(qlonglong WndID, long lID, void* parameter);
    void shapeClickEvent(qlonglong WndID, long lID, void* parameter);

protected:
    void run() override;

private:
    // Appends the code and, through append, its parameter under the lock,
    // then starts a run unless one is draining.
    template <class Append>
    void enqueue(int code, Append&& append);
    void deliverShapeList(const QList<long>& ids);

    // Written on the GUI thread, read by the worker as well.
    std::atomic<KivShapeEventCallback> m_shapeResizeCallback{nullptr};
    std::atomic<KivShapeEventCallback> m_shapeMoveCallback{nullptr};
    std::atomic<KivShapeEventCallback> m_shapeClickCallback{nullptr};
    std::atomic<KivMouseEventCallback> m_mouseLClickCallback{nullptr};
    std::atomic<KivMouseEventCallback> m_mouseMoveCallback{nullptr};
    std::atomic<void*> m_shapeResizeParam{nullptr};
    std::atomic<void*> m_shapeMoveParam{nullptr};
    std::atomic<void*> m_shapeClickParam{nullptr};
    std::atomic<void*> m_mouseLClickParam{nullptr};
    std::atomic<void*> m_mouseMoveParam{nullptr};
    std::atomic<qint64> m_wndId{0};

    QMutex m_mutex;
    QList<int> m_codes;
    QList<long> m_ids;
    QList<QPointF> m_points;
    QList<QList<long>> m_idLists;
    QList<int> m_ints;
    // Set by an enqueue that starts a run, cleared by the worker when it
    // finds the queue empty; both under m_mutex, so no event is left behind.
    bool m_draining = false;
    std::atomic<bool> m_stop{false};
    QSemaphore m_listDelivered;
};
