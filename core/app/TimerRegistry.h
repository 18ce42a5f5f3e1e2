#pragma once

#include <QObject>
#include <QScriptValue>

#include <functional>
#include <map>
#include <memory>

class QScriptEngine;
class TimerRecord;

// The script timers of the engine: setInterval and setTimeout records, each under the id
// of the Qt timer that fires it, which is also the id scripts receive. A record ends when
// it is cleared, when its code or the object it runs for is gone, and a time-out after it
// ran; an interval started to stop on suspend ends at a suspend.
class TimerRegistry : public QObject
{
public:
    enum Kind { Interval, Timeout };
    // Runs a record's code (a string to evaluate or a function to call) with its `this`.
    using Runner = std::function<void(const QScriptValue &code, const QScriptValue &thisObject)>;

    TimerRegistry(QScriptEngine *engine, Runner run, QObject *parent);
    ~TimerRegistry() override;

    // Starts a timer and gives its id, or -1 when the code is neither a string nor a
    // function, the delay is negative or no timer can be had. Without a context the code
    // runs with the `this` of the script that started the timer.
    QScriptValue start(Kind kind, const QScriptValue &code, int delay, bool stopOnSuspend, const QScriptValue &context);
    // Ends the timer; false when there is none of that kind under the id.
    bool clear(Kind kind, int timerId);
    // Ends the intervals started to stop on suspend, as clearInterval would.
    void endStoppedOnSuspend();
    // Ends every timer.
    void endAll();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    using Table = std::map<int, std::unique_ptr<TimerRecord>>;
    Table &table(Kind kind) { return kind == Interval ? intervals : timeouts; }
    bool isDead(const TimerRecord &record) const;
    void run(const TimerRecord &record);

    QScriptEngine *engine; // the script engine whose scripts start the timers
    Runner runner;         // runs a record's code
    Table intervals;       // running setInterval timers
    Table timeouts;        // pending setTimeout timers
};
