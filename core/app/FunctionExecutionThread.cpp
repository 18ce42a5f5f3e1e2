#include "FunctionExecutionThread.h"

#include "Application.h"
#include "FunctionArguments.h"
#include "IProvider.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutexLocker>

// One queued provider call; it owns its argument record.
struct FunctionCall
{
    FunctionCall(const QString &name, int i, FunctionArguments *a, bool engine)
        : providerName(name), index(i), args(a), engineValues(engine)
    {
    }
    ~FunctionCall() { delete args; }
    FunctionCall(const FunctionCall &) = delete;
    FunctionCall &operator=(const FunctionCall &) = delete;

    QString providerName;    // the provider's name()
    int index;               // the provider's function number
    FunctionArguments *args; // the captured arguments
    bool engineValues;       // some argument is a script value: free the record on the GUI thread
};

namespace {

// Carries a call that has run back to the GUI thread. Qt deletes the event there, after
// delivery or when the application goes with the event still queued, and with it the
// call's script values.
class ReleaseCallEvent : public QEvent
{
public:
    explicit ReleaseCallEvent(FunctionCall *c) : QEvent(eventType()), call(c) {}
    ~ReleaseCallEvent() override { delete call; }

    static QEvent::Type eventType()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

private:
    FunctionCall *call;
};

bool holdsEngineValues(const FunctionArguments *args)
{
    for (int i = 0; i < args->count(); ++i) {
        if (args->at(i).engine())
            return true;
    }
    return false;
}

} // namespace

FunctionExecutionThread::FunctionExecutionThread(Application *app) : QThread(nullptr), application(app) {}

FunctionExecutionThread::~FunctionExecutionThread()
{
    stop();
}

bool FunctionExecutionThread::addCommand(const QString &providerName, int index, FunctionArguments *args)
{
    const bool engineValues = holdsEngineValues(args);
    QMutexLocker lock(&mutex);
    if (draining || stopRequested)
        return false;
    calls.append(new FunctionCall(providerName, index, args, engineValues));
    condition.wakeOne();
    return true;
}

void FunctionExecutionThread::clearCommands()
{
    // A provider function that clears the queue from the worker would wait for itself.
    if (QThread::currentThread() == this)
        return;
    QMutexLocker lock(&mutex);
    // Before the worker starts the queue is empty; after a stop nobody runs it any more.
    if (!isRunning() || finished || stopRequested)
        return;
    draining = true;
    condition.wakeOne();
    while (draining && !finished)
        drained.wait(&mutex);
}

void FunctionExecutionThread::requestStop()
{
    QMutexLocker lock(&mutex);
    stopRequested = true;
    condition.wakeAll();
}

void FunctionExecutionThread::stop()
{
    requestStop();
    wait(); // at once for a worker that never started

    QList<FunctionCall *> rest;
    {
        QMutexLocker lock(&mutex);
        rest.swap(calls);
    }
    qDeleteAll(rest);
}

void FunctionExecutionThread::run()
{
    QMutexLocker lock(&mutex);
    for (;;) {
        while (calls.isEmpty() && !stopRequested) {
            // The queue is empty and no call runs: whoever waits in clearCommands may go.
            if (draining) {
                draining = false;
                drained.wakeAll();
            }
            condition.wait(&mutex);
        }
        if (stopRequested)
            break;
        FunctionCall *call = calls.takeFirst();
        lock.unlock();

        // The provider table does not change while the worker runs.
        if (IProvider *provider = application->providers.value(call->providerName))
            provider->invoke(call->index, call->args);
        finishCall(call);

        lock.relock();
    }
    finished = true;
    draining = false;
    drained.wakeAll();
}

void FunctionExecutionThread::finishCall(FunctionCall *call)
{
    if (call->engineValues)
        QCoreApplication::postEvent(application, new ReleaseCallEvent(call));
    else
        delete call;
}
