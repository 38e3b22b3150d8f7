#include "QtThreadSanitizer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

#include <cstdlib>
#include <memory>

// The test programs are linked with -rdynamic: these definitions take the
// place of Qt's for every call our libraries make, and pass each call on to
// Qt's own after telling ThreadSanitizer what it orders.

namespace {

template <typename Function>
Function qtOwn(const char* symbol)
{
    void* address = dlsym(RTLD_NEXT, symbol);
    if (!address)
        std::abort();
    return reinterpret_cast<Function>(address);
}

// Stands for Qt's event queues: posting releases it, delivering acquires it.
char g_queuedCalls;

// A queued call's functor is shared by the posting thread and the event that
// carries it through a reference count inside Qt, which the checker cannot
// see: whichever side lets go last deletes the functor, so a delete on the
// posting thread after the call ran elsewhere would read as a race. The
// poster keeps one reference more and gives it up through this event, on
// the receiver's thread after the call was delivered: the functor then
// always dies where it ran, as Qt may have it anyway.
class SlotRelease : public QEvent {
public:
    explicit SlotRelease(QtPrivate::QSlotObjectBase* slot) : QEvent(eventType()), m_slot(slot) {}
    SlotRelease(const SlotRelease&) = delete;
    SlotRelease& operator=(const SlotRelease&) = delete;
    ~SlotRelease() override
    {
        // Events of a receiver that is destroyed are deleted undelivered.
        __tsan_acquire(&g_queuedCalls);
        m_slot->destroyIfLastRef();
    }

    static Type eventType()
    {
        static const Type type = static_cast<Type>(QEvent::registerEventType());
        return type;
    }

private:
    QtPrivate::QSlotObjectBase* m_slot;
};

// A wait lets go of the mutex and takes it again inside Qt, out of the
// checker's sight: the caller's lock and unlock around it would otherwise
// read as held throughout, and another thread's lock meanwhile as a double
// lock.
template <typename Wait>
bool waitUnlocked(QMutex* mutex, Wait wait)
{
    __tsan_mutex_pre_unlock(mutex, 0);
    __tsan_mutex_post_unlock(mutex, 0);
    const bool woken = wait();
    __tsan_mutex_pre_lock(mutex, 0);
    __tsan_mutex_post_lock(mutex, 0, 0);
    return woken;
}

} // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto own = qtOwn<void (*)(QMutex*)>("_ZN6QMutex4lockEv");
    __tsan_mutex_pre_lock(this, 0);
    own(this);
    __tsan_mutex_post_lock(this, 0, 0);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto own = qtOwn<bool (*)(QMutex*, int)>("_ZN6QMutex7tryLockEi");
    __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock);
    const bool locked = own(this, timeout);
    __tsan_mutex_post_lock(this, locked ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto own = qtOwn<void (*)(QMutex*)>("_ZN6QMutex6unlockEv");
    __tsan_mutex_pre_unlock(this, 0);
    own(this);
    __tsan_mutex_post_unlock(this, 0);
}

bool QWaitCondition::wait(QMutex* lockedMutex, QDeadlineTimer deadline)
{
    static const auto own = qtOwn<bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer)>(
        "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    return waitUnlocked(lockedMutex, [&] { return own(this, lockedMutex, deadline); });
}

bool QWaitCondition::wait(QMutex* lockedMutex, unsigned long time)
{
    static const auto own =
        qtOwn<bool (*)(QWaitCondition*, QMutex*, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
    return waitUnlocked(lockedMutex, [&] { return own(this, lockedMutex, time); });
}

void QSemaphore::release(int n)
{
    static const auto own = qtOwn<void (*)(QSemaphore*, int)>("_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    own(this, n);
}

void QSemaphore::acquire(int n)
{
    static const auto own = qtOwn<void (*)(QSemaphore*, int)>("_ZN10QSemaphore7acquireEi");
    own(this, n);
    __tsan_acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    static const auto own = qtOwn<bool (*)(QSemaphore*, int)>("_ZN10QSemaphore10tryAcquireEi");
    const bool acquired = own(this, n);
    if (acquired)
        __tsan_acquire(this);
    return acquired;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    static const auto own = qtOwn<bool (*)(QSemaphore*, int, int)>("_ZN10QSemaphore10tryAcquireEii");
    const bool acquired = own(this, n, timeout);
    if (acquired)
        __tsan_acquire(this);
    return acquired;
}

// Signals (moc's code calls this one) and QMetaObject::invokeMethod.
void QMetaObject::activate(QObject* sender, const QMetaObject* meta, int localSignalIndex, void** argv)
{
    static const auto own = qtOwn<void (*)(QObject*, const QMetaObject*, int, void**)>(
        "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(&g_queuedCalls);
    own(sender, meta, localSignalIndex, argv);
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    static const auto own = qtOwn<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    const bool queued = object && slot &&
        (type == Qt::QueuedConnection || (type == Qt::AutoConnection && object->thread() != QThread::currentThread()));
    if (queued)
        slot->ref();
    __tsan_release(&g_queuedCalls);
    const bool posted = own(object, slot, type, ret);
    if (queued) {
        if (posted) {
            auto release = std::make_unique<SlotRelease>(slot);
            __tsan_release(&g_queuedCalls);
            QCoreApplication::postEvent(object, release.release());
        } else {
            slot->destroyIfLastRef();
        }
    }
    return posted;
}

// A QThread's end: it says so by its finished signal, on its own thread
// after run() returned; a wait that saw the end comes after it.
void QThread::start(Priority priority)
{
    static const auto own = qtOwn<void (*)(QThread*, Priority)>("_ZN7QThread5startENS_8PriorityE");
    if (!property("kivTsanEnd").toBool()) {
        setProperty("kivTsanEnd", true);
        connect(this, &QThread::finished, this, [this] { __tsan_release(this); }, Qt::DirectConnection);
    }
    own(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    static const auto own = qtOwn<bool (*)(QThread*, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = own(this, deadline);
    if (ended)
        __tsan_acquire(this);
    return ended;
}

bool QThread::wait(unsigned long time)
{
    static const auto own = qtOwn<bool (*)(QThread*, unsigned long)>("_ZN7QThread4waitEm");
    const bool ended = own(this, time);
    if (ended)
        __tsan_acquire(this);
    return ended;
}

namespace kivtest {

bool ThreadSanitizerApplication::notify(QObject* receiver, QEvent* event)
{
    __tsan_acquire(&g_queuedCalls);
    // Ours alone: the receiver never sees it.
    if (event->type() == SlotRelease::eventType())
        return true;
    return QApplication::notify(receiver, event);
}

} // namespace kivtest
