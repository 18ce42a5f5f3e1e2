#pragma once

#include <QPointer>
#include <QScriptValue>
#include <QString>

class KSObject;

// One registered script event handler, at most one per object and event name. The
// engine's ScriptEventHandlers own it and list it by event and object; the object lists it
// by event name.
class EventHandlerRecord
{
public:
    QPointer<KSObject> object; // `this` of the call; null once the object is deleted
    QScriptValue function;     // the handler function
    QString eventName;         // the event's name
};
