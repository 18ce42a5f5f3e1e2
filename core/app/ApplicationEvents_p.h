#pragma once

// The custom events through which other threads reach the GUI thread's script engine,
// and the application's own events. Numbers are fixed: plug-ins get theirs from
// IApplication::userCustomEvent(), from 1013 up.

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QScriptValue>
#include <QString>

class KSObject;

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

struct FullscreenEvent : QEvent
{
    explicit FullscreenEvent(bool on) : QEvent(static_cast<QEvent::Type>(FullscreenEventType)), fullscreen(on) {}
    bool fullscreen;
};

struct FocusChangedEvent : QEvent
{
    FocusChangedEvent() : QEvent(static_cast<QEvent::Type>(FocusChangedEventType)) {}
};

struct PowerEvent : QEvent
{
    explicit PowerEvent(bool power) : QEvent(static_cast<QEvent::Type>(PowerEventType)), on(power) {}
    bool on;
};
