#pragma once

#include <QHash>
#include <QScriptValue>
#include <QThread>
#include <QVariantList>

#include <functional>

class NetworkProcessor;

// The command provider's network thread: HTTP requests of the scripts run here, one access
// manager and one data connection serving them all. The script's this object and callback
// of a request stay on the GUI thread in a table keyed by the request's number; only the
// number, the kind and the address cross to the thread, and the results come back as plain
// values, which are turned into script values on the GUI thread just before the callback.
// Every request gets exactly one callback, unless the thread is shut down first.
class NetworkThread : public QThread
{
    Q_OBJECT
public:
    enum Kind { Raw = 1, RSS = 2, Weather = 3 };

    // Calls a request's callback with its plain result values; runs on the GUI thread.
    using Delivery = std::function<void(const QScriptValue &thisObject, const QScriptValue &callback,
                                        const QVariantList &values)>;

    // The processor is made here and moved to the thread, so requests made before the
    // thread runs wait for it. Without a delivery the values go to the core's result
    // hand-off.
    explicit NetworkThread(Delivery delivery = Delivery(), QObject *parent = nullptr);
    // Shuts the thread down when it still runs.
    ~NetworkThread() override;

    // Queues a request of `kind` for `url` (GUI thread). Nothing happens once shut down.
    void beginRequest(const QString &url, const QScriptValue &thisObject, const QScriptValue &callback, int kind);
    // Aborts the pending requests (their callbacks are not called), releases the data
    // connection and returns when the thread has finished (GUI thread).
    void shutdown();

    // The processor's hand-back of a finished request, from the network thread.
    void requestDone(int number, const QVariantList &values);

protected:
    void run() override;

private:
    struct Pending
    {
        QScriptValue thisObject;
        QScriptValue callback;
    };

    void deliver(int number, const QVariantList &values);

    NetworkProcessor *processor; // lives in the thread; deleted by run() when it ends
    QHash<int, Pending> requests; // requests not answered yet, by number (GUI thread only)
    int nextNumber = 1;
    Delivery delivery;
};
