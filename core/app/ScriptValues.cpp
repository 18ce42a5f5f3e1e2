#include "ScriptValues.h"

#include "KSObject.h"
#include "ScriptChildNames.h"
#include "ScriptHost.h"

#include <QScriptEngine>
#include <QVector>

ScriptValues::ScriptValues(QScriptEngine &scriptEngine, ScriptHost &host, std::unique_ptr<ScriptChildNames> &childNames)
    : scriptEngine(scriptEngine), host(host), childNames(childNames)
{
}

bool ScriptValues::isIdentifier(const QString &name)
{
    if (name.isEmpty() || name.at(0).isDigit())
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')))
            return false;
    }
    return true;
}

QScriptValue ScriptValues::scriptValue(KSObject *object)
{
    if (!object)
        return QScriptValue();
    if (object->scriptObjectMade || !object->scripted)
        return object->scriptObject;
    host.checkWaitingDefinitions();
    if (object->scriptObjectMade)
        return object->scriptObject;

    // The values of its tree links come first: making one may run scripts, which may
    // in turn have made this object's value meanwhile. A file's top object is its own
    // root (and its own main without a parent): that link is the value made here.
    struct Link
    {
        const QScriptString *name;
        QScriptValue value;
        bool self;
    };
    Link links[3];
    int linkCount = 0;
    if (!object->scriptLinksDropped) {
        if (!linkNames[0].isValid()) {
            linkNames[0] = scriptEngine.toStringHandle(QStringLiteral("parent"));
            linkNames[1] = scriptEngine.toStringHandle(QStringLiteral("root"));
            linkNames[2] = scriptEngine.toStringHandle(QStringLiteral("main"));
        }
        KSObject *const targets[3] = {object->parent, object->root.data(), object->main};
        for (int i = 0; i < 3; ++i) {
            if (targets[i])
                links[linkCount++] = {&linkNames[i], targets[i] == object ? QScriptValue() : scriptValue(targets[i]),
                                      targets[i] == object};
        }
        if (object->scriptObjectMade)
            return object->scriptObject;
    }

    // The links are stored first, while the value is a plain script object with the
    // default prototype: such objects share the layouts of their properties, where a
    // QObject's value looks for a member of the name first and a value with a prototype of
    // its own needs a new layout for each property it gets. Then the value gets that
    // prototype (the object that shows its children by id, between it and the common
    // prototype) and is made to wrap the object. This gives the links' names what storing
    // them on the wrapping value gives as long as none is a member of the object and no
    // getter or setter of scripts along the common prototype's chain has the name (it
    // would run with a plain object as `this`); otherwise they are stored on the wrapping
    // value, as any script property.
    // The value is made to wrap the object itself rather than made for it: a value made
    // for the widget object would also be entered among the engine's wrapped QObjects and
    // connected to the object's destruction, which only scripts that connect to the
    // object's signals need (the engine does it for them).
    const QScriptValue &prototype = host.wrapperPrototype();
    QScriptValue value = scriptEngine.newObject();
    for (int i = 0; i < linkCount; ++i) {
        if (links[i].self)
            links[i].value = value;
    }
    bool plainLinks = true;
    for (int i = 0; i < linkCount && plainLinks; ++i) {
        const QString name = links[i].name->toString();
        plainLinks = host.isPlainName(object, name) && !host.prototypeHasAccessor(name);
    }
    if (plainLinks) {
        for (int i = 0; i < linkCount; ++i)
            value.setProperty(*links[i].name, links[i].value, QScriptValue::KeepExistingFlags);
    }
    if (!object->pendingFunctions.isEmpty())
        host.installWaiting(object, value);
    if (!childNames)
        childNames = std::make_unique<ScriptChildNames>(&scriptEngine, this);
    QScriptValue children = scriptEngine.newObject(childNames.get(), value);
    children.setPrototype(prototype);
    value.setPrototype(children);
    object->scriptObject = value;
    object->scriptObjectMade = true;
    host.releasePlaceholder(object);
    if (!plainLinks) {
        for (int i = 0; i < linkCount; ++i)
            host.setPlainProperty(object, links[i].name->toString(), links[i].value);
    }

    return object->scriptObject;
}

// `this` of the scripts of an object: its script object, or the global object for none.
QScriptValue ScriptValues::scriptObjectOf(KSObject *object)
{
    return object ? scriptValue(object) : scriptEngine.globalObject();
}

bool ScriptValues::hasScriptFunction(KSObject *object, const QString &name)
{
    host.checkWaitingDefinitions();
    return hasWaitingOrPrototypeFunction(object, name);
}

// The same, where a waiting definition of the name counts even when its text has not been
// looked at yet: the caller makes the script value next (see CallFunction).
bool ScriptValues::hasWaitingOrPrototypeFunction(KSObject *object, const QString &name)
{
    if (!object)
        return false;
    if (object->scripted && !object->scriptObjectMade) {
        for (const auto &function : qAsConst(object->pendingFunctions)) {
            if (function.first == name)
                return true;
        }
        // Without a script value the object's plain names hold only children by id, none of
        // them a function; what else a script value would answer comes from its prototype.
        if (host.isPlainName(object, name))
            return host.prototypeHasFunction(name);
        scriptValue(object);
    }
    if (object->scriptObjectMade)
        return host.plainProperty(object, name).isFunction();
    return object->scriptObject.property(name).isFunction();
}

void ScriptValues::setScriptProperty(KSObject *object, const QString &name, const QScriptValue &value)
{
    scriptValue(object);
    if (object->scriptObjectMade)
        host.setPlainProperty(object, name, value);
    else
        object->scriptObject.setProperty(name, value, QScriptValue::KeepExistingFlags);
}

// A child is shown under its id through its parent's children object (ScriptChildNames),
// which needs neither script value made. A newer child of the same id takes the name over,
// as does the child from a value a script stored under it. An id that reaches one of the
// parent's members or dynamic properties, or a getter or setter of scripts, is stored on
// the parent's script value instead, as any script property, running the setter.
void ScriptValues::nameInParent(KSObject *object)
{
    KSObject *parent = object->parent;
    if (!parent) {
        host.setPlainProperty(nullptr, object->id, scriptValue(object));
        return;
    }
    for (KSObject *sibling : qAsConst(parent->children)) {
        if (sibling->namedInParent && sibling != object && sibling->id == object->id) {
            sibling->namedInParent = false;
            break;
        }
    }
    bool shown = host.isPlainName(parent, object->id) && !host.prototypeHasAccessor(object->id);
    if (shown && parent->scriptObjectMade) {
        shown = host.holdPlaceholder(parent, object->id, false);
        if (shown) {
            if (parent->scriptObject.property(object->id, QScriptValue::ResolveLocal).isValid())
                parent->scriptObject.setProperty(object->id, QScriptValue());
            host.releasePlaceholder(parent);
        }
    }
    object->namedInParent = shown;
    if (!shown) {
        scriptValue(parent);
        host.setPlainProperty(parent, object->id, scriptValue(object));
    }
}

void ScriptValues::unnameInParent(KSObject *object, KSObject *parent)
{
    if (object->namedInParent) {
        object->namedInParent = false;
        return;
    }
    // Siblings may share an id: a stored name goes only when it is this object's.
    if (object->scriptObjectMade && (!parent || parent->scriptObjectMade)
        && host.plainProperty(parent, object->id).toQObject() == object)
        host.setPlainProperty(parent, object->id, QScriptValue());
}

void ScriptValues::dropScripting(KSObject *object)
{
    if (object->scriptObjectMade) {
        host.setPlainProperty(object, QStringLiteral("parent"), QScriptValue());
        host.setPlainProperty(object, QStringLiteral("root"), QScriptValue());
        host.setPlainProperty(object, QStringLiteral("main"), QScriptValue());
    }
    object->scriptLinksDropped = true;
    unnameInParent(object, object->parent);
}
