/*
 * Carries mouse, shape and zoom events from the threads that push them to client callbacks and Qt
 * receivers. enqueue() stores a code in m_codes and its parameter in the list for that type, and
 * starts the thread when no run is draining. run() takes one event at a time under m_mutex and
 * emits its signals unlocked. The client callbacks are then called by this object's own slots, in
 * the thread the object lives in. A shape-list move is the exception to this free flow, since the
 * worker waits for its delivery before it takes the next event.
 */
#include "EventThread.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace {
// Room set aside in advance, not a limit: the queue grows past it if the worker falls behind.
constexpr int kReservedCodes = 10000;
// How often a worker waiting on a shape-list delivery looks at the stop flag.
constexpr int kStopPollMs = 20;
}

EventThread::EventThread(QObject* parent)
    : QThread(parent)
{
    // A queued connection copies its arguments by meta-type, so the list type is registered before
    // shapeListMoved can be carried by one.
    qRegisterMetaType<QList<long>>("QList<long>");
    m_codes.reserve(kReservedCodes);
    // These signals are emitted in run() on the worker, while the receiver lives in the thread
    // that created it. The default connection type therefore queues the slot calls into that
    // thread.
    connect(this, &EventThread::sendMouseMoveEvent, this, &EventThread::mouseMoveEvent);
    connect(this, &EventThread::sendMouseLClickEvent, this, &EventThread::mouseLClickEvent);
    connect(this, &EventThread::sendShapeResizeEvent, this, &EventThread::shapeResizeEvent);
    connect(this, &EventThread::sendShapeMoveEvent, this, &EventThread::shapeMoveEvent);
    connect(this, &EventThread::sendShapeClickEvent, this, &EventThread::shapeClickEvent);
}

EventThread::~EventThread()
{
    // The worker uses the members of this object, and a QThread must not be destroyed while it
    // runs.
    stopAndWait();
}

void EventThread::stopAndWait()
{
    // Raised before the wait, so that run() leaves at its next look at the queue. Events still
    // queued then are not delivered. The flag is never lowered again, so later pushes start no
    // run.
    m_stop = true;
    wait();
}

void EventThread::setWndID(qint64 wndId) { m_wndId = wndId; }

void EventThread::setShapeResizeCallback(KivShapeEventCallback callback, void* param)
{
    // The parameter is stored ahead of the callback here and in the setters below. The slots read
    // them in the reverse order, so one that sees the new callback also finds its parameter in
    // place.
    m_shapeResizeParam = param;
    m_shapeResizeCallback = callback;
}

void EventThread::setShapeMoveCallback(KivShapeEventCallback callback, void* param)
{
    m_shapeMoveParam = param;
    m_shapeMoveCallback = callback;
}

void EventThread::setShapeClickCallback(KivShapeEventCallback callback, void* param)
{
    m_shapeClickParam = param;
    m_shapeClickCallback = callback;
}

void EventThread::setMouseLClickCallback(KivMouseEventCallback callback, void* param)
{
    m_mouseLClickParam = param;
    m_mouseLClickCallback = callback;
}

void EventThread::setMouseMoveCallback(KivMouseEventCallback callback, void* param)
{
    m_mouseMoveParam = param;
    m_mouseMoveCallback = callback;
}

// Code and parameter go in under one lock, which keeps the lists in step. Pushing shape 7 moved,
// mouse move (3, 4) and shape 9 clicked gives three codes, ids [7, 9] and one point; run() then
// takes 7, the point and 9, each with its own code.
template <class Append>
void EventThread::enqueue(int code, Append&& append)
{
    bool needStart = false;
    {
        QMutexLocker lock(&m_mutex);
        m_codes.append(code);
        append();
        // Only the push that turns the flag from false to true starts a run; the others leave
        // their event to the run already under way.
        needStart = !m_draining;
        m_draining = true;
    }
    if (!needStart || m_stop)
        return;
    // A run that has just cleared the draining flag may still be returning;
    // start() would do nothing while it runs, so let it finish first.
    wait();
    start(QThread::TimeCriticalPriority);
}

// Shape events are queued even without a client callback, because run() also emits a plain signal
// for them.
void EventThread::pushShapeResized(long id) { enqueue(ShapeResized, [&] { m_ids.append(id); }); }
void EventThread::pushShapeMoved(long id) { enqueue(ShapeMoved, [&] { m_ids.append(id); }); }
void EventThread::pushShapeClicked(long id) { enqueue(ShapeClicked, [&] { m_ids.append(id); }); }
void EventThread::pushTemplateShapeClicked(long id) { enqueue(TemplateShapeClicked, [&] { m_ids.append(id); }); }
void EventThread::pushRightShapeClicked(long id) { enqueue(RightShapeClicked, [&] { m_ids.append(id); }); }
void EventThread::pushShapeUnSelect(long id) { enqueue(ShapeUnSelected, [&] { m_ids.append(id); }); }

void EventThread::pushMouseMove(float x, float y)
{
    // Without a callback nobody would get the move, so it costs neither a queue entry nor a thread
    // start.
    if (m_mouseMoveCallback)
        enqueue(MouseMove, [&] { m_points.append(QPointF(x, y)); });
}

void EventThread::pushMouseLClick(float x, float y)
{
    if (m_mouseLClickCallback)
        enqueue(MouseLClick, [&] { m_points.append(QPointF(x, y)); });
}

void EventThread::pushZoom(int value)
{
    enqueue(ZoomButton, [&] { m_ints.append(value); });
}

void EventThread::pushProcessEvent()
{
    enqueue(ProcessEvent, [] {});
}

void EventThread::pushSelectShapeIcon(long id, int icon)
{
    // Emitted at once on the caller's thread, so it can overtake events that are still in the
    // queue.
    emit SelectShapeIcon(id, icon);
}

void EventThread::pushShapeListMoved(QList<long> ids)
{
    enqueue(ShapeListMoved, [&] { m_idLists.append(std::move(ids)); });
}

void EventThread::deliverShapeList(const QList<long>& ids)
{
    // The object lives in the GUI thread: the functor runs there, and is
    // dropped with the object if the scene goes away before it runs.
    QMetaObject::invokeMethod(
        this,
        [this, ids] {
            emit shapeListMoved(ids);
            // Released after the emit, so directly connected receivers have finished with the list
            // before the worker goes on.
            m_listDelivered.release();
        },
        Qt::QueuedConnection);
    while (!m_listDelivered.tryAcquire(1, kStopPollMs)) {
        if (m_stop)
            return;
    }
}

void EventThread::run()
{
    for (;;) {
        int code = 0;
        long id = 0;
        QPointF point;
        QList<long> idList;
        int value = 0;
        {
            QMutexLocker lock(&m_mutex);
            // The test and the clearing of the flag share one lock with enqueue(): a push comes
            // either before the test and is taken by this run, or after the clearing and starts a
            // new one.
            if (m_codes.isEmpty() || m_stop) {
                m_draining = false;
                return;
            }
            code = m_codes.takeFirst();
            // Each code must take from the same list its push method filled. A new code with a
            // parameter needs a case here too, or later events of that type would get the wrong
            // values.
            switch (code) {
            case ShapeResized:
            case ShapeMoved:
            case ShapeClicked:
            case TemplateShapeClicked:
            case RightShapeClicked:
            case ShapeUnSelected:
                id = m_ids.takeFirst();
                break;
            case MouseMove:
            case MouseLClick:
                point = m_points.takeFirst();
                break;
            case ZoomButton:
                value = m_ints.takeFirst();
                break;
            case ShapeListMoved:
                idList = m_idLists.takeFirst();
                break;
            default:
                break;
            }
        }

        // The lock is released by now, so a slot running directly on this thread may push another
        // event without locking m_mutex twice.
        const qint64 wnd = m_wndId;
        switch (code) {
        case ShapeResized:
            emit sendShapeResizeEvent(wnd, id, m_shapeResizeParam);
            emit shapeResized(id);
            break;
        case ShapeMoved:
            emit sendShapeMoveEvent(wnd, id, m_shapeMoveParam);
            emit shapeMoved(id);
            break;
        case MouseMove:
            // Checked again because the callback may have been cleared while the event was
            // waiting.
            if (m_mouseMoveCallback)
                emit sendMouseMoveEvent(wnd, float(point.x()), float(point.y()), m_mouseMoveParam);
            break;
        case MouseLClick:
            if (m_mouseLClickCallback)
                emit sendMouseLClickEvent(wnd, float(point.x()), float(point.y()), m_mouseLClickParam);
            break;
        case ZoomButton:
            // Other values are taken from the queue and dropped: pushZoom(5) emits nothing.
            if (value >= 1 && value <= 4)
                emit Zoom(value);
            break;
        case ShapeClicked:
            emit sendShapeClickEvent(wnd, id, m_shapeClickParam);
            emit shapeClicked(id);
            break;
        case TemplateShapeClicked:
            emit templateShapeClicked(id);
            break;
        case RightShapeClicked:
            emit rightShapeClicked(id);
            break;
        case ShapeUnSelected:
            emit shapeUnSelect(id);
            break;
        case ProcessEvent:
            emit sendProcessEventEv();
            break;
        case ShapeListMoved:
            deliverShapeList(idList);
            break;
        default:
            break;
        }
    }
}

void EventThread::mouseMoveEvent(qlonglong, float x, float y, void*)
{
    // The slots ignore the window id and parameter carried by the signal and read the current
    // members, so a change made while the call was queued takes effect. The local copy makes the
    // test and the call use the same pointer.
    if (KivMouseEventCallback callback = m_mouseMoveCallback)
        callback(m_wndId, x, y, m_mouseMoveParam);
}

void EventThread::mouseLClickEvent(qlonglong, float x, float y, void*)
{
    if (KivMouseEventCallback callback = m_mouseLClickCallback)
        callback(m_wndId, x, y, m_mouseLClickParam);
}

void EventThread::shapeResizeEvent(qlonglong, long lID, void*)
{
    if (KivShapeEventCallback callback = m_shapeResizeCallback)
        callback(m_wndId, lID, m_shapeResizeParam);
}

void EventThread::shapeMoveEvent(qlonglong, long lID, void*)
{
    if (KivShapeEventCallback callback = m_shapeMoveCallback)
        callback(m_wndId, lID, m_shapeMoveParam);
}

void EventThread::shapeClickEvent(qlonglong, long lID, void*)
{
    if (KivShapeEventCallback callback = m_shapeClickCallback)
        callback(m_wndId, lID, m_shapeClickParam);
}
