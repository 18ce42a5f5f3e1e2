#pragma once

#include <QScriptClass>

class KSObject;
class QScriptEngine;
class ScriptValues;

// Children by id on a widget object's script object, found when a script asks for them
// instead of being stored on every object: an object of this class sits between a
// widget object's script object and the script objects' common prototype, its data the
// widget object's script object. It answers (and enumerates, oldest first) the ids of
// the children named this way (KSObject::namedInParent); the script object's own
// properties, those a script set included, come before it.
class ScriptChildNames : public QScriptClass
{
public:
    ScriptChildNames(QScriptEngine *engine, ScriptValues *values);

    QueryFlags queryProperty(const QScriptValue &object, const QScriptString &name, QueryFlags flags,
                             uint *id) override;
    QScriptValue property(const QScriptValue &object, const QScriptString &name, uint id) override;
    QScriptValue::PropertyFlags propertyFlags(const QScriptValue &object, const QScriptString &name,
                                              uint id) override;
    QScriptClassPropertyIterator *newIterator(const QScriptValue &object) override;

    // The child that a script reaches by this id on the parent's script object.
    static KSObject *namedChild(const KSObject *parent, const QString &id);

private:
    ScriptValues *values; // makes the children's script objects
};
