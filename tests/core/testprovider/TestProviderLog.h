#pragma once

// What the test provider plug-in saw, shared between the plug-in and the tests. Each copy
// of the plug-in library has its own log, reached through the exported function
// testProviderLog() (resolve it with QLibrary on the copy's path).

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

class TestProviderLog
{
public:
    // The provider's functions, by the number it registers them under.
    enum Function {
        Queued = 0,   // "queued": no widget objects, so it may run on the command thread
        Direct = 1,   // "direct": uses widget objects, always on the GUI thread
        Value = 2,    // "value": returns its arguments' texts joined with "|"
        Hold = 3,     // "hold": like Queued, then waits until the gate opens
        CallBack = 4, // "callBack"(function, noWait, payload, this): calls function(payload) through the application
        Nothing = 5,  // "nothing": does nothing at all
        Clear = 6,    // "clear": IApplication::clearCommands() and UnLoad(nullptr) from where it runs
        Read = 7      // "read": like Queued; its reader puts each object argument's "id" in its place
        // The value function "count" (its arguments' number) is registered under Queued's number.
    };

    struct Call
    {
        int index = -1;
        int count = 0;           // FunctionArguments::count()
        bool hadValues = false;  // the record carried an array
        bool hadScriptValues = false; // some of its script values were the engine's
        QStringList arguments;   // texts of the arguments; "<script value>" for values held for the engine
        QThread *thread = nullptr;
        QString result;          // CallBack: what the application answered ("<invalid>" when nothing)
    };

    void reset(const QString &providerName = QStringLiteral("TestProvider"))
    {
        QMutexLocker lock(&mutex);
        name = providerName;
        lifecycle.clear();
        calls.clear();
        running = 0;
        overlapped = false;
        gateOpen = true;
        held = 0;
    }

    void record(const QString &what)
    {
        QMutexLocker lock(&mutex);
        lifecycle << what;
        changed.wakeAll();
    }

    QStringList lifecycleSoFar()
    {
        QMutexLocker lock(&mutex);
        return lifecycle;
    }

    QList<Call> callsSoFar()
    {
        QMutexLocker lock(&mutex);
        return calls;
    }

    // Calls that have entered and not yet returned.
    int runningNow()
    {
        QMutexLocker lock(&mutex);
        return running;
    }

    bool overlapSeen()
    {
        QMutexLocker lock(&mutex);
        return overlapped;
    }

    void closeGate()
    {
        QMutexLocker lock(&mutex);
        gateOpen = false;
    }

    void openGate()
    {
        QMutexLocker lock(&mutex);
        gateOpen = true;
        changed.wakeAll();
    }

    // Waits (bounded) until `count` calls are held at the closed gate.
    bool waitHeld(int count, unsigned long ms = 10000)
    {
        QMutexLocker lock(&mutex);
        while (held < count) {
            if (!changed.wait(&mutex, ms))
                return false;
        }
        return true;
    }

    // Waits (bounded, without running the caller's event loop) until `count` calls entered.
    bool waitCalls(int count, unsigned long ms = 10000)
    {
        QMutexLocker lock(&mutex);
        while (calls.size() < count) {
            if (!changed.wait(&mutex, ms))
                return false;
        }
        return true;
    }

    QString providerName()
    {
        QMutexLocker lock(&mutex);
        return name;
    }

    // Used by the plug-in.
    // Returns the call's place in the log, for leave().
    int enter(const Call &call)
    {
        QMutexLocker lock(&mutex);
        if (running > 0)
            overlapped = true;
        ++running;
        calls << call;
        changed.wakeAll();
        return calls.size() - 1;
    }

    void leave(int position, const QString &result = QString())
    {
        QMutexLocker lock(&mutex);
        --running;
        if (!result.isNull() && position >= 0 && position < calls.size())
            calls[position].result = result;
        changed.wakeAll();
    }

    void holdAtGate()
    {
        QMutexLocker lock(&mutex);
        ++held;
        changed.wakeAll();
        while (!gateOpen)
            changed.wait(&mutex);
        --held;
    }

private:
    QMutex mutex;
    QWaitCondition changed;
    QString name = QStringLiteral("TestProvider");
    QStringList lifecycle;
    QList<Call> calls;
    int running = 0;
    bool overlapped = false;
    bool gateOpen = true;
    int held = 0;
};

using TestProviderLogFunction = TestProviderLog *(*)();
