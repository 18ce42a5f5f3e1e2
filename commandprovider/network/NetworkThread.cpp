/*
 * Runs script HTTP requests on a worker thread. beginRequest keeps the script's this object and
 * callback under a new number and posts only the number, kind and address to the processor.
 * requestDone, called on the worker, queues deliver to this object's thread, where the entry is
 * taken out and handed to the delivery function.
 */
#include "NetworkThread.h"

#include "NetworkProcessor.h"
#include "Network_p.h"
#include "ScriptCallback.h"

#include <QCoreApplication>


NetworkThread::NetworkThread(Delivery d, QObject *parent)
    : QThread(parent), processor(new NetworkProcessor(this)), delivery(d ? std::move(d) : Delivery(ScriptCallback::call))
{
    processor->moveToThread(this);
}

NetworkThread::~NetworkThread()
{
    shutdown();
    delete processor; // never started: it never ran in the thread
}

void NetworkThread::beginRequest(const QString &url, const QScriptValue &thisObject, const QScriptValue &callback,
                                 int kind)
{
    // Null once run has deleted the processor, so requests after shutdown are dropped.
    if (!processor)
        return;
    const int number = nextNumber++;
    requests.insert(number, {thisObject, callback});
    QCoreApplication::postEvent(processor, new BeginRequestEvent(number, kind, url));
}

void NetworkThread::shutdown()
{
    if (isRunning()) {
        QCoreApplication::postEvent(processor, new ShutdownEvent);
        wait();
    }
    requests.clear();
}

void NetworkThread::requestDone(int number, const QVariantList &values)
{
    QMetaObject::invokeMethod(this, [this, number, values] { deliver(number, values); }, Qt::QueuedConnection);
}

void NetworkThread::run()
{
    exec();
    delete processor;
    processor = nullptr;
}

void NetworkThread::deliver(int number, const QVariantList &values)
{
    const auto it = requests.find(number);
    if (it == requests.end())
        return; // shut down meanwhile
    const Pending request = it.value();
    // Erased before the call, so a number is delivered at most once.
    requests.erase(it);
    delivery(request.thisObject, request.callback, values);
}
