/*
 * Script timers: setInterval and setTimeout hand their code, delay and `this` context to the timer
 * registry, which gives back the timer's id, and clearInterval and clearTimeout ask it to stop one
 * of that kind by id. runTimerCode runs a fired timer's code and shows any uncaught script error.
 */
#include "RenderEngine.h"

#include "TimerRegistry.h"

// ---------------------------------------------------------------------------------------
// Script timers, kept by the timer registry.

QScriptValue RenderEngine::setInterval(QScriptValue expression, int delay, bool stopOnSuspend, QScriptValue context)
{
    // While the engine is suspended, an interval that would stop on suspend is not started at all:
    // -1 is given in place of an id.
    if (suspended && stopOnSuspend)
        return QScriptValue(-1);
    return timers->start(TimerRegistry::Interval, expression, delay, stopOnSuspend, context);
}

QScriptValue RenderEngine::setInterval(QScriptValue expression, int delay, bool stopOnSuspend)
{
    return setInterval(expression, delay, stopOnSuspend, QScriptValue());
}

QScriptValue RenderEngine::setInterval(QScriptValue expression, int delay)
{
    return setInterval(expression, delay, false, QScriptValue());
}

QScriptValue RenderEngine::setTimeout(QScriptValue expression, int delay, QScriptValue context)
{
    return timers->start(TimerRegistry::Timeout, expression, delay, false, context);
}

QScriptValue RenderEngine::setTimeout(QScriptValue expression, int delay)
{
    return setTimeout(expression, delay, QScriptValue());
}

QScriptValue RenderEngine::clearInterval(int timerId)
{
    return QScriptValue(timers->clear(TimerRegistry::Interval, timerId));
}

QScriptValue RenderEngine::clearTimeout(int timerId)
{
    return QScriptValue(timers->clear(TimerRegistry::Timeout, timerId));
}

void RenderEngine::runTimerCode(const QScriptValue &code, const QScriptValue &thisObject)
{
    // A string is evaluated as code with thisObject as its scope; anything else is called as a
    // function with no arguments.
    if (code.isString())
        host.evaluateIn(thisObject, code.toString());
    else
        host.callIn(thisObject, code, QList<QScriptValue>());
    if (scriptEngine.hasUncaughtException())
        host.showScriptError(true);
}
