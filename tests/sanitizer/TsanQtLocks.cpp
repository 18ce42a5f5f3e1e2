// A library preloaded into the tests of the ThreadSanitizer run (scripts/test.sh --thread)
// that shows the sanitizer the locks Qt takes for our code. Qt is not built with the
// sanitizer, so a QMutex, a QReadWriteLock, a QWaitCondition or a QSemaphore orders
// nothing it can see, and every access our code makes under one would be reported as a
// race. The library stands in front of Qt's functions that our code calls, calls them
// through, and tells the sanitizer what they did: a lock taken acquires what its last
// unlock released (__tsan_acquire / __tsan_release on the lock's address), a wait gives
// its mutex up and takes it again, a wake releases for the waiter, a semaphore's release
// for its acquire. The locks Qt takes inside itself (its event queues, its threads' ends)
// stay unseen; the reports that leaves are judged in tests/sanitizer/tsan.supp. An event
// our code posts to another thread's object hands what it carries over: the post releases
// on the event's address, its delivery through QObject::event (which our classes' tables
// name, and the application object's) acquires it. A function our code queues to an object (QMetaObject::invokeMethod)
// travels in an event Qt makes: the queueing releases on one address that the delivery of
// every such call (a MetaCall event) acquires.
// It is built without the sanitizer; in a process without the sanitizer's runtime (a
// program a test starts) it only passes the calls on.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMutex>
#include <QReadWriteLock>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>

#include <dlfcn.h>

extern "C" {
void __tsan_acquire(void *address) __attribute__((weak));
void __tsan_release(void *address) __attribute__((weak));
}

namespace {

void acquired(const void *address)
{
    if (__tsan_acquire)
        __tsan_acquire(const_cast<void *>(address));
}

void released(const void *address)
{
    if (__tsan_release)
        __tsan_release(const_cast<void *>(address));
}

// Qt's own definition of a function this library stands in front of.
template<typename Function>
Function qt(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Where queued function calls hand over what they carry.
char queuedCalls;

void delivering(QEvent *event)
{
    acquired(event);
    if (event->type() == QEvent::MetaCall)
        acquired(&queuedCalls);
}

} // namespace

// The fast path of QBasicMutex (inline, in our code) takes and gives the lock with
// atomics the sanitizer sees on the mutex's first word; the slow paths, inside Qt, are
// told here on the same address.
void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto real = qt<void (*)(QBasicMutex *)>("_ZN11QBasicMutex12lockInternalEv");
    real(this);
    acquired(this);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto real = qt<bool (*)(QBasicMutex *, int)>("_ZN11QBasicMutex12lockInternalEi");
    const bool locked = real(this, timeout);
    if (locked)
        acquired(this);
    return locked;
}

void QBasicMutex::unlockInternal() noexcept
{
    static const auto real = qt<void (*)(QBasicMutex *)>("_ZN11QBasicMutex14unlockInternalEv");
    released(this);
    real(this);
}

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto real = qt<void (*)(QMutex *)>("_ZN6QMutex4lockEv");
    real(this);
    acquired(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto real = qt<bool (*)(QMutex *, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = real(this, timeout);
    if (locked)
        acquired(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto real = qt<void (*)(QMutex *)>("_ZN6QMutex6unlockEv");
    released(this);
    real(this);
}

void QReadWriteLock::lockForRead()
{
    static const auto real = qt<void (*)(QReadWriteLock *)>("_ZN14QReadWriteLock11lockForReadEv");
    real(this);
    acquired(this);
}

void QReadWriteLock::lockForWrite()
{
    static const auto real = qt<void (*)(QReadWriteLock *)>("_ZN14QReadWriteLock12lockForWriteEv");
    real(this);
    acquired(this);
}

bool QReadWriteLock::tryLockForRead()
{
    static const auto real = qt<bool (*)(QReadWriteLock *)>("_ZN14QReadWriteLock14tryLockForReadEv");
    const bool locked = real(this);
    if (locked)
        acquired(this);
    return locked;
}

bool QReadWriteLock::tryLockForRead(int timeout)
{
    static const auto real = qt<bool (*)(QReadWriteLock *, int)>("_ZN14QReadWriteLock14tryLockForReadEi");
    const bool locked = real(this, timeout);
    if (locked)
        acquired(this);
    return locked;
}

bool QReadWriteLock::tryLockForWrite()
{
    static const auto real = qt<bool (*)(QReadWriteLock *)>("_ZN14QReadWriteLock15tryLockForWriteEv");
    const bool locked = real(this);
    if (locked)
        acquired(this);
    return locked;
}

bool QReadWriteLock::tryLockForWrite(int timeout)
{
    static const auto real = qt<bool (*)(QReadWriteLock *, int)>("_ZN14QReadWriteLock15tryLockForWriteEi");
    const bool locked = real(this, timeout);
    if (locked)
        acquired(this);
    return locked;
}

void QReadWriteLock::unlock()
{
    static const auto real = qt<void (*)(QReadWriteLock *)>("_ZN14QReadWriteLock6unlockEv");
    released(this);
    real(this);
}

// A wait gives the mutex up, sleeps, and takes it again: what the mutex's last holder
// released and what the wake released are both acquired.
bool QWaitCondition::wait(QMutex *lockedMutex, QDeadlineTimer deadline)
{
    static const auto real =
        qt<bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer)>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    released(lockedMutex);
    const bool woken = real(this, lockedMutex, deadline);
    acquired(this);
    acquired(lockedMutex);
    return woken;
}

bool QWaitCondition::wait(QMutex *lockedMutex, unsigned long time)
{
    static const auto real = qt<bool (*)(QWaitCondition *, QMutex *, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
    released(lockedMutex);
    const bool woken = real(this, lockedMutex, time);
    acquired(this);
    acquired(lockedMutex);
    return woken;
}

bool QWaitCondition::wait(QReadWriteLock *lockedReadWriteLock, QDeadlineTimer deadline)
{
    static const auto real = qt<bool (*)(QWaitCondition *, QReadWriteLock *, QDeadlineTimer)>(
        "_ZN14QWaitCondition4waitEP14QReadWriteLock14QDeadlineTimer");
    released(lockedReadWriteLock);
    const bool woken = real(this, lockedReadWriteLock, deadline);
    acquired(this);
    acquired(lockedReadWriteLock);
    return woken;
}

bool QWaitCondition::wait(QReadWriteLock *lockedReadWriteLock, unsigned long time)
{
    static const auto real =
        qt<bool (*)(QWaitCondition *, QReadWriteLock *, unsigned long)>("_ZN14QWaitCondition4waitEP14QReadWriteLockm");
    released(lockedReadWriteLock);
    const bool woken = real(this, lockedReadWriteLock, time);
    acquired(this);
    acquired(lockedReadWriteLock);
    return woken;
}

void QWaitCondition::wakeOne()
{
    static const auto real = qt<void (*)(QWaitCondition *)>("_ZN14QWaitCondition7wakeOneEv");
    released(this);
    real(this);
}

void QWaitCondition::wakeAll()
{
    static const auto real = qt<void (*)(QWaitCondition *)>("_ZN14QWaitCondition7wakeAllEv");
    released(this);
    real(this);
}

void QSemaphore::acquire(int n)
{
    static const auto real = qt<void (*)(QSemaphore *, int)>("_ZN10QSemaphore7acquireEi");
    real(this, n);
    acquired(this);
}

bool QSemaphore::tryAcquire(int n)
{
    static const auto real = qt<bool (*)(QSemaphore *, int)>("_ZN10QSemaphore10tryAcquireEi");
    const bool got = real(this, n);
    if (got)
        acquired(this);
    return got;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    static const auto real = qt<bool (*)(QSemaphore *, int, int)>("_ZN10QSemaphore10tryAcquireEii");
    const bool got = real(this, n, timeout);
    if (got)
        acquired(this);
    return got;
}

void QSemaphore::release(int n)
{
    static const auto real = qt<void (*)(QSemaphore *, int)>("_ZN10QSemaphore7releaseEi");
    released(this);
    real(this, n);
}

void QCoreApplication::postEvent(QObject *receiver, QEvent *event, int priority)
{
    static const auto real = qt<void (*)(QObject *, QEvent *, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    released(event);
    real(receiver, event, priority);
}

bool QObject::event(QEvent *event)
{
    static const auto real = qt<bool (*)(QObject *, QEvent *)>("_ZN7QObject5eventEP6QEvent");
    delivering(event);
    return real(this, event);
}

// The application object's class is Qt's own, whose table names its event function
// inside Qt, where QObject::event is called without passing here; QGuiApplication's and
// QApplication's call this one across libraries.
bool QCoreApplication::event(QEvent *event)
{
    static const auto real = qt<bool (*)(QCoreApplication *, QEvent *)>("_ZN16QCoreApplication5eventEP6QEvent");
    delivering(event);
    return real(this, event);
}

bool QThread::event(QEvent *event)
{
    static const auto real = qt<bool (*)(QThread *, QEvent *)>("_ZN7QThread5eventEP6QEvent");
    delivering(event);
    return real(this, event);
}

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *ret)
{
    static const auto real = qt<bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    released(&queuedCalls);
    return real(object, slot, type, ret);
}
