#pragma once

#include <QScriptValue>

// One pending script timer (setInterval or setTimeout), owned by the engine and kept in
// its table under the Qt timer's id.
class TimerRecord
{
public:
    int timerId = 0;            // the engine's Qt timer; also the id the script receives
    int delay = 0;              // period or delay in milliseconds, as the script gave it
    QScriptValue expression;    // the code: a string to evaluate or a function to call
    QScriptValue context;       // `this` while the code runs
    bool stopOnSuspend = false; // the interval ends when the engine is suspended
};
