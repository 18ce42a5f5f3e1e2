/*
 * Keeps at most one script handler per object and event, indexed twice. handlersByEvent maps an
 * event name to a table of records by object, and each KSObject's eventHandlers maps event names
 * to those same records, so release finds an object's entries without scanning every event. Every
 * removal goes through deleteHandlerRecord, which only retires a record while raiseDepth is above
 * zero. raise copies the event's table, raises the depth, and frees the retired records when the
 * outermost dispatch returns. An event's table is deleted as soon as it empties.
 */
#include "ScriptEventHandlers.h"

#include "EventHandlerRecord.h"
#include "KSObject.h"
#include "RenderEngine_p.h"

#include <QPair>
#include <QVector>

#include <utility>

ScriptEventHandlers::ScriptEventHandlers(Caller call) : call(std::move(call))
{
}

ScriptEventHandlers::~ScriptEventHandlers()
{
    // A record is either still in a table or in retiredHandlers, never both, because
    // deleteHandlerRecord either frees or retires it after it has been taken out.
    for (QHash<KSObject *, EventHandlerRecord *> *table : qAsConst(handlersByEvent)) {
        qDeleteAll(*table);
        delete table;
    }
    qDeleteAll(retiredHandlers);
}

void ScriptEventHandlers::registerHandler(const QScriptValue &ksObject, const QScriptValue &function,
                                          const QString &evtName)
{
    if (!ksObject.isValid() || !function.isValid())
        return;
    KSObject *object = widgetObject(ksObject);
    if (!object || object->markedForDeletion)
        return;
    auto *record = new EventHandlerRecord; // owned through handlersByEvent
    record->object = object;
    record->function = function;
    record->eventName = evtName;
    // A reference to the slot, so a table made here is stored in handlersByEvent at once.
    QHash<KSObject *, EventHandlerRecord *> *&table = handlersByEvent[evtName];
    if (!table)
        table = new QHash<KSObject *, EventHandlerRecord *>;
    // The replaced record is read before insert overwrites it. It is dropped only after both
    // indexes point at the new one, and through deleteHandlerRecord, so a dispatch that copied it
    // never meets freed memory.
    EventHandlerRecord *previous = table->value(object);
    table->insert(object, record);
    if (!object->eventHandlers)
        object->eventHandlers = new QHash<QString, EventHandlerRecord *>;
    object->eventHandlers->insert(evtName, record);
    if (previous)
        deleteHandlerRecord(previous);
}

void ScriptEventHandlers::unregisterHandler(const QScriptValue &ksObject, const QString &evtName)
{
    KSObject *object = widgetObject(ksObject);
    QHash<KSObject *, EventHandlerRecord *> *table = handlersByEvent.value(evtName);
    if (!object || !table)
        return;
    EventHandlerRecord *record = table->take(object);
    // Removing an emptied table lets raise return at its null check for events nobody handles.
    if (table->isEmpty()) {
        handlersByEvent.remove(evtName);
        delete table;
    }
    if (object->eventHandlers)
        object->eventHandlers->remove(evtName);
    // record is null when the object had no handler for this event; the object's own map entry is
    // removed all the same.
    if (record)
        deleteHandlerRecord(record);
}

void ScriptEventHandlers::release(KSObject *object)
{
    if (!object || !object->eventHandlers)
        return;
    // Each event the object handled names the table to take it from; events whose table is already
    // gone are skipped.
    for (auto it = object->eventHandlers->cbegin(); it != object->eventHandlers->cend(); ++it) {
        QHash<KSObject *, EventHandlerRecord *> *table = handlersByEvent.value(it.key());
        if (!table)
            continue;
        if (EventHandlerRecord *record = table->take(object)) {
            if (table->isEmpty()) {
                handlersByEvent.remove(it.key());
                delete table;
            }
            deleteHandlerRecord(record);
        }
    }
    delete object->eventHandlers;
    object->eventHandlers = nullptr;
}

void ScriptEventHandlers::releaseAll()
{
    for (QHash<KSObject *, EventHandlerRecord *> *table : qAsConst(handlersByEvent)) {
        for (EventHandlerRecord *record : qAsConst(*table))
            deleteHandlerRecord(record);
        delete table;
    }
    handlersByEvent.clear();
}

// A record dropped while events are dispatched stays allocated until the outermost
// dispatch ends, so that a dispatch never meets a freed record, nor a new record at a
// freed one's address.
void ScriptEventHandlers::deleteHandlerRecord(EventHandlerRecord *record)
{
    // A handler that unregisters itself during raise runs at depth 1: its record is retired here
    // and freed when raise returns to depth 0.
    if (raiseDepth > 0)
        retiredHandlers.append(record);
    else
        delete record;
}

void ScriptEventHandlers::raise(const QString &eventName, const QList<QScriptValue> &arguments)
{
    const QString name = eventName;
    const QHash<KSObject *, EventHandlerRecord *> *table = handlersByEvent.value(name);
    if (!table)
        return;
    // Handlers may register, unregister and remove objects while the event is raised: the
    // dispatch runs over a snapshot and calls only records that are still registered, so
    // handlers registered meanwhile wait for the next event.
    QVector<QPair<KSObject *, EventHandlerRecord *>> snapshot;
    snapshot.reserve(table->size());
    for (auto it = table->cbegin(); it != table->cend(); ++it)
        snapshot.append(qMakePair(it.key(), it.value()));
    ++raiseDepth;
    for (const auto &entry : qAsConst(snapshot)) {
        const QHash<KSObject *, EventHandlerRecord *> *current = handlersByEvent.value(name);
        // The table is looked up again for each entry, because handlers may delete or replace it.
        // Comparing record pointers skips records dropped or replaced meanwhile, and retired
        // records keep their addresses taken until the end, so a new record cannot match an old
        // entry.
        if (!current || current->value(entry.first) != entry.second)
            continue;
        KSObject *object = entry.second->object.data();
        // An object that is gone or marked for deletion is skipped without a call.
        if (!object || object->markedForDeletion)
            continue;
        call(object, entry.second->function, arguments);
    }
    // A raise nested inside a handler only lowers the depth; retired records are freed once, by
    // the outermost raise.
    if (--raiseDepth == 0) {
        qDeleteAll(retiredHandlers);
        retiredHandlers.clear();
    }
}
