#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

class Application;
class FunctionArguments;
struct FunctionCall;

// The command thread: runs the provider functions that touch no widget objects, one at a
// time and in the order they were queued, so that device work does not stall the GUI.
// Queued calls only ever come from the script proxy on the GUI thread, their arguments
// already read into plain values there.
class FunctionExecutionThread : public QThread
{
    Q_OBJECT
public:
    explicit FunctionExecutionThread(Application *application);
    ~FunctionExecutionThread() override;

    // Queues a call and takes its record; false (nothing queued, the record left to the
    // caller) while a clearCommands() waits or once a stop was asked for.
    bool addCommand(const QString &providerName, int index, FunctionArguments *args);
    // Returns once every call queued before it has run and the queue is empty. Returns at
    // once when the worker is not running or when called on the worker itself, since
    // nobody could empty the queue then.
    void clearCommands();
    // Asks the worker to end after the call in progress; no further call starts.
    void requestStop();
    // requestStop(), then waits for the worker. Calls still queued are not run; they are
    // freed here, on the calling (GUI) thread.
    void stop();

protected:
    void run() override;

private:
    QMutex mutex;               // guards calls, stopRequested, draining and finished
    QWaitCondition condition;   // wakes the worker
    QWaitCondition drained;     // wakes clearCommands() callers
    QList<FunctionCall *> calls; // the queue, first in first out
    Application *application;   // where providers are looked up
    bool stopRequested = false; // the worker is to end; never reset, so an early stop is kept
    bool finished = false;      // the worker's loop has ended
    bool draining = false;      // a clearCommands() waits for the queue to empty
};
