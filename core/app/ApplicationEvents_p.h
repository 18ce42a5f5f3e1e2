#pragma once

// The custom events through which other threads reach the GUI thread's script engine,
// and the application's own events. Numbers are fixed: plug-ins get theirs from
// IApplication::userCustomEvent(), from 1013 up.
//
// Every record is made by the posting thread and deleted by Qt on the GUI thread, so the
// script values it carries are released where the engine lives.

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QScriptValue>
#include <QString>

#include <memory>

#include "KSObject.h"

enum ApplicationEventType {
    SetVariableEventType = 1000,
    GetVariableEventType = 1001,
    CallFunctionEventType = 1002,
    CallFunction2EventType = 1003,
    CallObjectFunctionEventType = 1004,
    UnLoadEventType = 1005,
    RaiseEventEventType = 1006,
    PowerEventType = 1007,
    ExecuteEventType = 1008,
    FullscreenEventType = 1009,
    RegUnregEventHandlerEventType = 1010,
    FocusChangedEventType = 1011
};

// What a caller that waits for the GUI thread shares with the event it posted. It lives
// as long as either side holds it, so a caller that gives up (shutdown, or the GUI thread
// blocked in clearCommands) leaves nothing dangling behind. Guarded by the application's
// cross-thread mutex.
struct WaitingCall
{
    bool pending = true; // the GUI thread has not answered yet
    QScriptValue result; // the answer, a plain value (see plainResult)
};
using WaitingCallPtr = std::shared_ptr<WaitingCall>;

// A script value that another thread may hold, copy and drop without the engine: booleans,
// numbers, strings, null and undefined become engine-free copies. Anything else (objects,
// arrays, functions) stays the engine's value and must be released on the GUI thread.
inline QScriptValue detachedValue(const QScriptValue &value)
{
    if (!value.isValid())
        return QScriptValue();
    if (value.isUndefined())
        return QScriptValue(QScriptValue::UndefinedValue);
    if (value.isNull())
        return QScriptValue(QScriptValue::NullValue);
    if (value.isBool())
        return QScriptValue(value.toBool());
    if (value.isNumber())
        return QScriptValue(value.toNumber());
    if (value.isString())
        return QScriptValue(value.toString());
    return value;
}

// The answer handed to a waiting caller on another thread: never an engine value, since
// the caller drops it on its own thread. Objects, arrays and functions cross as their
// text, computed here on the GUI thread.
inline QScriptValue plainResult(const QScriptValue &value)
{
    const QScriptValue plain = detachedValue(value);
    if (plain.engine())
        return QScriptValue(value.toString());
    return plain;
}

struct SetVariableEvent : QEvent
{
    SetVariableEvent(const QString &n, const QScriptValue &v)
        : QEvent(static_cast<QEvent::Type>(SetVariableEventType)), name(n), value(v)
    {
    }
    QString name;
    QScriptValue value;
};

struct GetVariableEvent : QEvent
{
    GetVariableEvent(const QString &n, const WaitingCallPtr &w)
        : QEvent(static_cast<QEvent::Type>(GetVariableEventType)), name(n), waiting(w)
    {
    }
    QString name;
    WaitingCallPtr waiting; // always given: GetVariable always waits
};

// 1002 (no object) and 1004 (a call on a widget object).
struct CallFunctionEvent : QEvent
{
    CallFunctionEvent(ApplicationEventType type, KSObject *o, const QString &f, const QList<QScriptValue> &a,
                      const WaitingCallPtr &w)
        : QEvent(static_cast<QEvent::Type>(type)), object(o), function(f), args(a), waiting(w)
    {
    }
    QPointer<KSObject> object; // null for 1002; null for 1004 once the object is gone
    QString function;
    QList<QScriptValue> args;
    WaitingCallPtr waiting; // null when the caller does not wait
};

struct CallFunction2Event : QEvent
{
    CallFunction2Event(const QScriptValue &f, const QScriptValue &t, const QList<QScriptValue> &a,
                       const WaitingCallPtr &w)
        : QEvent(static_cast<QEvent::Type>(CallFunction2EventType)), function(f), thisObject(t), args(a), waiting(w)
    {
    }
    QScriptValue function;
    QScriptValue thisObject;
    QList<QScriptValue> args;
    WaitingCallPtr waiting; // null when the caller does not wait
};

struct UnLoadEvent : QEvent
{
    UnLoadEvent(KSObject *o, bool onUnload)
        : QEvent(static_cast<QEvent::Type>(UnLoadEventType)), object(o), callOnUnload(onUnload)
    {
    }
    QPointer<KSObject> object; // null once the object is gone
    bool callOnUnload;
};

struct RaiseEventEvent : QEvent
{
    RaiseEventEvent(const QString &e, const QList<QScriptValue> &a)
        : QEvent(static_cast<QEvent::Type>(RaiseEventEventType)), event(e), args(a)
    {
    }
    QString event;
    QList<QScriptValue> args;
};

struct PowerEvent : QEvent
{
    explicit PowerEvent(bool power) : QEvent(static_cast<QEvent::Type>(PowerEventType)), on(power) {}
    bool on;
};

struct ExecuteEvent : QEvent
{
    ExecuteEvent(const QString &s, const WaitingCallPtr &w)
        : QEvent(static_cast<QEvent::Type>(ExecuteEventType)), script(s), waiting(w)
    {
    }
    QString script;
    WaitingCallPtr waiting; // null when the caller does not wait
};

struct FullscreenEvent : QEvent
{
    explicit FullscreenEvent(bool on) : QEvent(static_cast<QEvent::Type>(FullscreenEventType)), fullscreen(on) {}
    bool fullscreen;
};

struct RegUnregEventHandlerEvent : QEvent
{
    RegUnregEventHandlerEvent(const QScriptValue &o, const QScriptValue &f, const QString &e, bool reg)
        : QEvent(static_cast<QEvent::Type>(RegUnregEventHandlerEventType)), object(o), function(f), event(e),
          registerHandler(reg)
    {
    }
    QScriptValue object;
    QScriptValue function;
    QString event;
    bool registerHandler;
};

struct FocusChangedEvent : QEvent
{
    FocusChangedEvent() : QEvent(static_cast<QEvent::Type>(FocusChangedEventType)) {}
};
