/*
 * Answers a script's reads of a widget object's children by id. The class object's data leads back
 * to the widget object (parentOf). namedChild scans that object's children for one marked
 * namedInParent with the requested id, and property returns that child's script value from
 * ScriptValues. queryProperty claims only read access, and only for ids a child holds right now,
 * so writes and unknown names go on to the rest of the lookup. Enumeration works from a copy of
 * the ids taken when it starts.
 */
#include "ScriptChildNames.h"

#include "KSObject.h"
#include "ScriptValues.h"

#include <QScriptClassPropertyIterator>
#include <QScriptEngine>
#include <QScriptString>
#include <QStringList>

namespace {

// The widget object whose children an object of the class stands for; null once the
// object is gone (the data is its script object, which no longer holds it then).
KSObject *parentOf(const QScriptValue &object)
{
    // Null when the data no longer wraps a KSObject, so every caller below must check it before
    // use.
    return qobject_cast<KSObject *>(object.data().toQObject());
}

// The names at the time the enumeration began, oldest child first.
class ChildNameIterator : public QScriptClassPropertyIterator
{
public:
    ChildNameIterator(const QScriptValue &object, const QStringList &names)
        : QScriptClassPropertyIterator(object), names(names)
    {
    }

    // position starts at -1, before the first name: with 3 names, next() visits 0, 1 and 2, and
    // hasNext() is false at 2.
    bool hasNext() const override { return position + 1 < names.size(); }
    void next() override { ++position; }
    bool hasPrevious() const override { return position > 0; }
    void previous() override { --position; }
    void toFront() override { position = -1; }
    void toBack() override { position = names.size(); }
    QScriptString name() const override { return object().engine()->toStringHandle(names.at(position)); }

private:
    QStringList names; // the children's ids
    int position = -1; // the current name
};

} // namespace

ScriptChildNames::ScriptChildNames(QScriptEngine *engine, ScriptValues *values)
    : QScriptClass(engine), values(values)
{
}

KSObject *ScriptChildNames::namedChild(const KSObject *parent, const QString &id)
{
    // The first match wins, so when two named children share an id, the one earlier in children
    // answers. A child not namedInParent is skipped even when its id matches.
    for (KSObject *child : parent->children) {
        if (child->namedInParent && child->id == id)
            return child;
    }
    return nullptr;
}

QScriptClass::QueryFlags ScriptChildNames::queryProperty(const QScriptValue &object, const QScriptString &name,
                                                         QueryFlags flags, uint *)
{
    const KSObject *parent = parentOf(object);
    // Giving no flags for writes, or for ids no child holds, leaves the name to the rest of the
    // lookup, so a script assigning it stores it as usual.
    if (!parent || !(flags & HandlesReadAccess) || !namedChild(parent, name.toString()))
        return QueryFlags();
    return HandlesReadAccess;
}

QScriptValue ScriptChildNames::property(const QScriptValue &object, const QScriptString &name, uint)
{
    const KSObject *parent = parentOf(object);
    // The parent is checked again here, since it may be gone between the query and the read; an
    // invalid value is returned then.
    KSObject *child = parent ? namedChild(parent, name.toString()) : nullptr;
    return child ? values->scriptValue(child) : QScriptValue();
}

QScriptValue::PropertyFlags ScriptChildNames::propertyFlags(const QScriptValue &, const QScriptString &, uint)
{
    return QScriptValue::PropertyFlags();
}

QScriptClassPropertyIterator *ScriptChildNames::newIterator(const QScriptValue &object)
{
    QStringList names;
    if (const KSObject *parent = parentOf(object)) {
        // Walks children from the back. The iterator keeps its own copy, so children added or
        // removed while a script enumerates do not shift its positions.
        for (auto it = parent->children.crbegin(); it != parent->children.crend(); ++it) {
            if ((*it)->namedInParent)
                names.append((*it)->id);
        }
    }
    return new ChildNameIterator(object, names);
}
