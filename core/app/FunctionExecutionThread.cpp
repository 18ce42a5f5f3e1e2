#include "FunctionExecutionThread.h"

#include "Application.h"
#include "FunctionArguments.h"
#include "IProvider.h"

#include <QMutexLocker>

// One queued provider call; it owns its argument record, which holds nothing of the
// script engine (see AppScriptProxy::Invoke), so any thread may free it.
struct FunctionCall
{
    FunctionCall(const QString &name, int i, FunctionArguments *a) : providerName(name), index(i), args(a) {}
    ~FunctionCall() { delete args; }
    FunctionCall(const FunctionCall &) = delete;
    FunctionCall &operator=(const FunctionCall &) = delete;

    QString providerName;    // the provider's name()
    int index;               // the provider's function number
    FunctionArguments *args; // the captured arguments
};

FunctionExecutionThread::FunctionExecutionThread(Application *app) : QThread(nullptr), application(app) {}

FunctionExecutionThread::~FunctionExecutionThread()
{
    stop();
}

bool FunctionExecutionThread::addCommand(const QString &providerName, int index, FunctionArguments *args)
{
    QMutexLocker lock(&mutex);
    if (draining || stopRequested)
        return false;
    calls.append(new FunctionCall(providerName, index, args));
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
        delete call;

        lock.relock();
    }
    finished = true;
    draining = false;
    drained.wakeAll();
}
