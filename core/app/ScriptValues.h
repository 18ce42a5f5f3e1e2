#pragma once

#include <QScriptString>
#include <QScriptValue>
#include <QString>

#include <memory>

class KSObject;
class QScriptEngine;
class ScriptChildNames;
class ScriptHost;

// Widget objects' script values: made when a script, a handler call or a look-up first
// needs one, with the object's tree links ("parent", "root", "main") and the handlers its
// file gave it, and the names under which children are shown on their parent's value (or
// as globals). Making a value may run scripts, which may in turn make values: every method
// may be re-entered. It lives inside the engine and goes before the script engine does.
class ScriptValues
{
public:
    // `childNames` is the engine's, made here on first use: it outlives the script engine,
    // where this class does not.
    ScriptValues(QScriptEngine &scriptEngine, ScriptHost &host, std::unique_ptr<ScriptChildNames> &childNames);
    ScriptValues(const ScriptValues &) = delete;
    ScriptValues &operator=(const ScriptValues &) = delete;

    // A widget object's script value, made on first need; objects that no script reaches
    // never get one.
    QScriptValue scriptValue(KSObject *object);
    // `this` of the scripts of an object: its script value, or the global object for none.
    QScriptValue scriptObjectOf(KSObject *object);
    // Whether the object's script value has a function under the name, without making the
    // script value when the answer is known without it.
    bool hasScriptFunction(KSObject *object, const QString &name);
    // The same, where a waiting definition of the name counts even when its text has not
    // been looked at yet.
    bool hasWaitingOrPrototypeFunction(KSObject *object, const QString &name);
    // Sets a property of the object's script value, as a script would.
    void setScriptProperty(KSObject *object, const QString &name, const QScriptValue &value);

    // Children by id: an object is shown under its id on its parent's script value (or as
    // a global when it has no parent), and taken away again when it leaves.
    void nameInParent(KSObject *object);
    void unnameInParent(KSObject *object, KSObject *parent);
    // Drops the object's tree links from its script value and its name from its parent's
    // (at its Remove).
    void dropScripting(KSObject *object);

    // Whether the name is a plain script identifier.
    static bool isIdentifier(const QString &name);

private:
    QScriptEngine &scriptEngine;                    // the engine's script engine
    ScriptHost &host;                               // plain names, waiting handlers, the prototype
    std::unique_ptr<ScriptChildNames> &childNames;  // the engine's children by id, made on first value
    QScriptString linkNames[3];                     // "parent", "root" and "main", the tree links of script values
};
