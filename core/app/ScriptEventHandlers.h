#pragma once

#include <QHash>
#include <QList>
#include <QScriptValue>
#include <QString>

#include <functional>

class EventHandlerRecord;
class KSObject;

// The script event handlers registered with the engine: at most one per object and event
// name, listed here by event and object and on the object by event name. Raising an event
// calls each handler of the event with the handler's object as `this`; a handler dropped
// while events are dispatched is freed only after the outermost dispatch.
class ScriptEventHandlers
{
public:
    // Calls a handler function with its object as `this`.
    using Caller = std::function<void(KSObject *object, const QScriptValue &function,
                                      const QList<QScriptValue> &arguments)>;

    explicit ScriptEventHandlers(Caller call);
    ScriptEventHandlers(const ScriptEventHandlers &) = delete;
    ScriptEventHandlers &operator=(const ScriptEventHandlers &) = delete;
    // Frees every record, the retired ones too.
    ~ScriptEventHandlers();

    // Makes the function the handler of a widget object (given as its script value) for
    // the event, in place of the one it had; anything else, or an object being deleted,
    // registers nothing.
    void registerHandler(const QScriptValue &ksObject, const QScriptValue &function, const QString &evtName);
    // Drops the object's handler for the event.
    void unregisterHandler(const QScriptValue &ksObject, const QString &evtName);
    // Drops every handler of an object.
    void release(KSObject *object);
    // Drops every handler (at unload).
    void releaseAll();
    // Calls the handlers registered for the event when it is raised.
    void raise(const QString &eventName, const QList<QScriptValue> &arguments);

protected:
    QHash<QString, QHash<KSObject *, EventHandlerRecord *> *> handlersByEvent; // by event, then object

private:
    void deleteHandlerRecord(EventHandlerRecord *record);

    Caller call;                                 // calls a handler
    int raiseDepth = 0;                          // dispatches under way
    QList<EventHandlerRecord *> retiredHandlers; // dropped during a dispatch, freed after it
};
