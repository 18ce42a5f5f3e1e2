#include "TimerRegistry.h"

#include "RenderEngine_p.h"
#include "TimerRecord.h"

#include <QScriptContext>
#include <QScriptEngine>
#include <QTimerEvent>

TimerRegistry::TimerRegistry(QScriptEngine *engine, Runner run, QObject *parent)
    : QObject(parent), engine(engine), runner(std::move(run))
{
}

TimerRegistry::~TimerRegistry() = default;

QScriptValue TimerRegistry::start(Kind kind, const QScriptValue &code, int delay, bool stopOnSuspend,
                                  const QScriptValue &context)
{
    if (!code.isString() && !code.isFunction())
        return QScriptValue(-1);
    // Qt starts no timer for a negative delay; the script learns it as for any refusal.
    if (delay < 0)
        return QScriptValue(-1);
    auto record = std::make_unique<TimerRecord>();
    record->delay = delay;
    record->expression = code;
    record->stopOnSuspend = stopOnSuspend;
    record->context = context;
    if (!context.isValid() || context.isNull() || context.isUndefined()) {
        // By default the code runs with the `this` of the script that started the timer,
        // so a widget's timers end with the widget.
        QScriptContext *current = engine->currentContext();
        QScriptContext *caller = current ? current->parentContext() : nullptr;
        record->context = caller ? caller->thisObject() : engine->globalObject();
    }
    // Intervals of whole seconds (a clock's) wait for the turn of the second of the system
    // clock, so that the clocks of a Today screen, opened at different times, tick at once:
    // the process wakes once a second for all of them. Other intervals and time-outs keep
    // Qt's usual timers.
    const bool wholeSeconds = kind == Interval && delay >= 1000 && delay % 1000 == 0;
    record->timerId = startTimer(delay, wholeSeconds ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    if (record->timerId == 0)
        return QScriptValue(-1);
    const int id = record->timerId;
    table(kind)[id] = std::move(record);
    return QScriptValue(id);
}

bool TimerRegistry::clear(Kind kind, int timerId)
{
    Table &records = table(kind);
    const auto found = records.find(timerId);
    if (found == records.end())
        return false;
    killTimer(timerId);
    records.erase(found);
    return true;
}

void TimerRegistry::endStoppedOnSuspend()
{
    for (auto it = intervals.begin(); it != intervals.end();) {
        if (it->second->stopOnSuspend) {
            killTimer(it->first);
            it = intervals.erase(it);
        } else {
            ++it;
        }
    }
}

void TimerRegistry::endAll()
{
    for (Table *records : {&intervals, &timeouts}) {
        for (const auto &entry : *records)
            killTimer(entry.first);
        records->clear();
    }
}

// A timer dies with its code or with the object it runs for.
bool TimerRegistry::isDead(const TimerRecord &record) const
{
    return !record.expression.isValid() || !record.context.isValid() || wrapsDeletedObject(record.context);
}

void TimerRegistry::run(const TimerRecord &record)
{
    // The code may clear its own timer, which deletes the record: run from copies.
    const QScriptValue code = record.expression;
    const QScriptValue context = record.context;
    runner(code, context);
}

void TimerRegistry::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    const auto interval = intervals.find(id);
    if (interval != intervals.end()) {
        if (isDead(*interval->second)) {
            killTimer(id);
            intervals.erase(interval);
            return;
        }
        run(*interval->second);
        return;
    }
    // A time-out fires once; it leaves its table before it runs, so that its own code
    // cannot clear it.
    killTimer(id);
    const auto timeout = timeouts.find(id);
    if (timeout == timeouts.end())
        return;
    const std::unique_ptr<TimerRecord> record = std::move(timeout->second);
    timeouts.erase(timeout);
    if (!isDead(*record))
        run(*record);
}
