#include "Application.h"

#include "ApplicationEvents_p.h"
#include "FunctionExecutionThread.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

// ---------------------------------------------------------------------------------------
// The command thread.

void Application::clearCommands()
{
    if (!commandThread)
        return;
    // While the GUI thread waits here, callers waiting for it give up (see postAndWait):
    // one of them may be the provider function the queue waits for.
    const bool gui = onGuiThread();
    if (gui)
        setGuiWaitingForCommands(true);
    commandThread->clearCommands();
    if (gui)
        setGuiWaitingForCommands(false);
}

void Application::setGuiWaitingForCommands(bool waiting)
{
    QMutexLocker lock(&crossThreadMutex);
    guiWaitingForCommands += waiting ? 1 : -1;
    crossThreadAnswered.wakeAll();
}

void Application::setThreadedCommands(bool on) { threadedCommands = on; }
bool Application::getThreadedCommands() { return threadedCommands; }

// ---------------------------------------------------------------------------------------
// Cross-thread calls: on the GUI thread they run at once; from any other thread they are
// posted to the application object and handled in customEvent.

QScriptValue Application::postAndWait(QEvent *event, const std::shared_ptr<WaitingCall> &waiting)
{
    // While the GUI thread waits in clearCommands for the command thread's queue, only a
    // call from the command thread itself must give up (the two would wait for each other
    // for ever); a call from any other thread is answered once the GUI thread goes on.
    const bool fromCommandThread = qobject_cast<FunctionExecutionThread *>(QThread::currentThread()) != nullptr;
    const auto mustGiveUp = [this, fromCommandThread] {
        return shutdownBegun || (fromCommandThread && guiWaitingForCommands > 0);
    };
    bool refused;
    {
        QMutexLocker lock(&crossThreadMutex);
        refused = mustGiveUp();
    }
    if (refused) {
        delete event;
        return QScriptValue();
    }
    QCoreApplication::postEvent(this, event);

    // The record is shared with the event, so giving up leaves nothing behind.
    QMutexLocker lock(&crossThreadMutex);
    while (waiting->pending && !mustGiveUp())
        crossThreadAnswered.wait(&crossThreadMutex);
    return waiting->pending ? QScriptValue() : waiting->result;
}

void Application::answer(const std::shared_ptr<WaitingCall> &waiting, const QScriptValue &value)
{
    if (!waiting)
        return;
    // Converted here, on the GUI thread: the caller drops the value on its own thread.
    const QScriptValue result = plainResult(value);
    QMutexLocker lock(&crossThreadMutex);
    waiting->result = result;
    waiting->pending = false;
    crossThreadAnswered.wakeAll();
}

void Application::SetVariable(KSObject *object, QString name, QScriptValue value) { engine.SetVariable(object, name, value); }

void Application::SetVariable(QString name, QScriptValue value)
{
    if (onGuiThread())
        engine.SetVariable(name, value);
    else
        QCoreApplication::postEvent(this, new SetVariableEvent(name, value));
}

QScriptValue Application::GetVariable(KSObject *object, QString name) { return engine.GetVariable(object, name); }

QScriptValue Application::GetVariable(QString name)
{
    if (onGuiThread())
        return engine.GetVariable(name);
    const auto waiting = std::make_shared<WaitingCall>();
    return postAndWait(new GetVariableEvent(name, waiting), waiting);
}

QScriptValue Application::CallFunction(KSObject *object, QString function, QList<QScriptValue> args, bool noWait)
{
    if (onGuiThread())
        return engine.CallFunction(object, function, args);
    if (noWait) {
        QCoreApplication::postEvent(this, new CallFunctionEvent(CallObjectFunctionEventType, object, function, args,
                                                                nullptr));
        return QScriptValue();
    }
    const auto waiting = std::make_shared<WaitingCall>();
    auto *event = new CallFunctionEvent(CallObjectFunctionEventType, object, function, args, waiting);
    // An object already gone gets no call: answer at once instead of waiting for nothing.
    if (event->object.isNull()) {
        delete event;
        return QScriptValue();
    }
    return postAndWait(event, waiting);
}

QScriptValue Application::CallFunction(QString function, QList<QScriptValue> args, bool noWait)
{
    if (onGuiThread())
        return engine.CallFunction(function, args);
    if (noWait) {
        QCoreApplication::postEvent(this, new CallFunctionEvent(CallFunctionEventType, nullptr, function, args,
                                                                nullptr));
        return QScriptValue();
    }
    const auto waiting = std::make_shared<WaitingCall>();
    return postAndWait(new CallFunctionEvent(CallFunctionEventType, nullptr, function, args, waiting), waiting);
}

QScriptValue Application::CallFunction(QScriptValue thisObject, QScriptValue function, QList<QScriptValue> args,
                                       bool noWait)
{
    if (onGuiThread())
        return engine.CallFunction(thisObject, function, args);
    if (noWait) {
        QCoreApplication::postEvent(this, new CallFunction2Event(function, thisObject, args, nullptr));
        return QScriptValue();
    }
    const auto waiting = std::make_shared<WaitingCall>();
    return postAndWait(new CallFunction2Event(function, thisObject, args, waiting), waiting);
}

QScriptValue Application::Execute(QString script, bool noWait)
{
    if (onGuiThread())
        return engine.getScriptEngine()->evaluate(script, QString(), 1);
    if (noWait) {
        QCoreApplication::postEvent(this, new ExecuteEvent(script, nullptr));
        return QScriptValue();
    }
    const auto waiting = std::make_shared<WaitingCall>();
    return postAndWait(new ExecuteEvent(script, waiting), waiting);
}

void Application::UnLoad(KSObject *object, bool callOnUnload)
{
    // No queued provider call may still run while the objects it may refer to go away.
    clearCommands();
    if (onGuiThread())
        engine.Remove(object, callOnUnload);
    else
        QCoreApplication::postEvent(this, new UnLoadEvent(object, callOnUnload));
}

void Application::RaiseEvent(QString &event, QList<QScriptValue> args)
{
    if (onGuiThread())
        engine.RaiseEvent(event, args);
    else
        QCoreApplication::postEvent(this, new RaiseEventEvent(event, args));
}

void Application::registerEventHandler(QScriptValue object, QScriptValue function, QString event)
{
    if (onGuiThread())
        engine.registerEventHandler(object, function, event);
    else
        QCoreApplication::postEvent(this, new RegUnregEventHandlerEvent(object, function, event, true));
}

void Application::unregisterEventHandler(QScriptValue object, QString event)
{
    if (onGuiThread())
        engine.unregisterEventHandler(object, event);
    else
        QCoreApplication::postEvent(this, new RegUnregEventHandlerEvent(object, QScriptValue(QString()), event, false));
}
