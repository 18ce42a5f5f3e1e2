#include "RenderEngine.h"

#include "RenderEngine_p.h"
#include "TimerRecord.h"

#include <QScriptContext>
#include <QTimerEvent>

#include <memory>

// ---------------------------------------------------------------------------------------
// Script timers.

QScriptValue RenderEngine::setInterval(QScriptValue expression, int delay, bool stopOnSuspend, QScriptValue context)
{
    if (!expression.isString() && !expression.isFunction())
        return QScriptValue(-1);
    if (suspended && stopOnSuspend)
        return QScriptValue(-1);
    return startTimerRecord(intervals, expression, delay, stopOnSuspend, context);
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
    if (!expression.isString() && !expression.isFunction())
        return QScriptValue(-1);
    return startTimerRecord(timeouts, expression, delay, false, context);
}

QScriptValue RenderEngine::setTimeout(QScriptValue expression, int delay)
{
    return setTimeout(expression, delay, QScriptValue());
}

QScriptValue RenderEngine::startTimerRecord(QHash<int, TimerRecord *> &table, const QScriptValue &expression,
                                            int delay, bool stopOnSuspend, const QScriptValue &context)
{
    // Qt starts no timer for a negative delay; the script learns it as for any refusal.
    if (delay < 0)
        return QScriptValue(-1);
    auto record = std::make_unique<TimerRecord>();
    record->delay = delay;
    record->expression = expression;
    record->stopOnSuspend = stopOnSuspend;
    record->context = context;
    if (!context.isValid() || context.isNull() || context.isUndefined()) {
        // By default the code runs with the `this` of the script that started the timer,
        // so a widget's timers end with the widget.
        QScriptContext *current = scriptEngine.currentContext();
        QScriptContext *caller = current ? current->parentContext() : nullptr;
        record->context = caller ? caller->thisObject() : scriptEngine.globalObject();
    }
    // Intervals of whole seconds (a clock's) wait for the turn of the second of the system
    // clock, so that the clocks of a Today screen, opened at different times, tick at once:
    // the process wakes once a second for all of them. Other intervals and time-outs keep
    // Qt's usual timers.
    const bool wholeSeconds = &table == &intervals && delay >= 1000 && delay % 1000 == 0;
    record->timerId = startTimer(delay, wholeSeconds ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    if (record->timerId == 0)
        return QScriptValue(-1);
    const int id = record->timerId;
    table.insert(id, record.release()); // the table owns the record from here
    return QScriptValue(id);
}

QScriptValue RenderEngine::clearInterval(int timerId)
{
    TimerRecord *record = intervals.take(timerId);
    if (!record)
        return QScriptValue(false);
    killTimer(record->timerId);
    delete record;
    return QScriptValue(true);
}

QScriptValue RenderEngine::clearTimeout(int timerId)
{
    TimerRecord *record = timeouts.take(timerId);
    if (!record)
        return QScriptValue(false);
    killTimer(record->timerId);
    delete record;
    return QScriptValue(true);
}

// A timer dies with its code or with the object it runs for.
bool RenderEngine::isDead(const TimerRecord *record) const
{
    return !record->expression.isValid() || !record->context.isValid() || wrapsDeletedObject(record->context);
}

void RenderEngine::runTimerRecord(const TimerRecord *record)
{
    // The code may clear its own timer, which deletes the record: run from copies.
    const QScriptValue expression = record->expression;
    const QScriptValue context = record->context;
    if (expression.isString())
        evaluateIn(context, expression.toString());
    else
        callIn(context, expression, QList<QScriptValue>());
    if (scriptEngine.hasUncaughtException())
        showScriptError(true);
}

void RenderEngine::endTimerRecords(QHash<int, TimerRecord *> &table)
{
    for (TimerRecord *record : qAsConst(table)) {
        killTimer(record->timerId);
        delete record;
    }
    table.clear();
}

void RenderEngine::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    if (TimerRecord *record = intervals.value(id)) {
        if (isDead(record)) {
            killTimer(id);
            intervals.remove(id);
            delete record;
            return;
        }
        runTimerRecord(record);
        return;
    }
    // A time-out fires once; it leaves its table before it runs, so that its own code
    // cannot clear it.
    killTimer(id);
    const std::unique_ptr<TimerRecord> record(timeouts.take(id));
    if (!record || isDead(record.get()))
        return;
    runTimerRecord(record.get());
}
