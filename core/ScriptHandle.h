#pragma once

#include "kestrocore_export.h"

#include <QMetaType>
#include <QScriptValue>

#include <memory>

// A script value held by code that may run off the script engine's thread: the `this`
// object or the function of a callback, the object of an event handler, an object argument
// of a command queued for the command thread. Handles are copied and dropped on any
// thread; the value is released on the engine's (GUI) thread when the last copy goes, and
// what it holds (a property, a conversion, even its kind) is read only there: off that
// thread it is only handed back to the engine, through ScriptCallback or IApplication's
// operations that post to the GUI thread.
class KESTROCORE_EXPORT ScriptHandle
{
public:
    ScriptHandle() = default;
    // Holds the value; on the engine's thread only.
    explicit ScriptHandle(const QScriptValue &value);

    // Whether a value is held, and what it was when it was taken.
    bool isValid() const { return bool(held); }
    bool isFunction() const;
    bool isArray() const;
    bool isQObject() const;

    // The value, to be handed back to the engine; invalid for an empty handle.
    QScriptValue value() const;

private:
    struct Held;
    std::shared_ptr<const Held> held; // shared by the copies; released on the GUI thread
};

Q_DECLARE_METATYPE(ScriptHandle)
