#include "RenderEngine.h"

#include "EventHandlerRecord.h"
#include "KSImage.h"
#include "KSObject.h"
#include "RegularFile.h"
#include "RenderEngine_p.h"
#include "ScriptChildNames.h"

#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QScriptContext>
#include <QScriptValueIterator>
#include <QVector>

#include <cerrno>
#include <cstring>
#include <memory>

// ---------------------------------------------------------------------------------------
// Plain image files loaded as objects.

// A plain image file becomes an image object that holds the cache reference taken here
// (under the lower-cased name) and gives it back at its end. It gets no script object and
// no path, and its item stays at the top level of the scene.
KSObject *RenderEngine::CreatePlainImage(QString &file, KSObject *parent, QString &id)
{
    QPixmap *pixmap = resourceManager.GetImage(file);
    auto *image = new KSImage(pixmap, file, this);
    image->id = id;
    if (parent) {
        image->root = parent->root;
        image->parent = parent;
        image->main = parent->main;
    } else {
        image->root = image;
        image->main = image;
    }
    return image;
}


// ---------------------------------------------------------------------------------------
// The object registry: loading, ids and paths, script objects, removal.

static bool isAbsoluteName(const QString &file)
{
    return file.startsWith(QLatin1Char('\\')) || file.startsWith(QLatin1Char('/'));
}

KSObject *RenderEngine::Load(QString file, KSObject *parent, QString id, bool raiseOnLoad, void *userData)
{
    if (id.isEmpty())
        id = GenerateId(parent);
    else if (!IdIsValid(id, parent))
        return nullptr;
    // Nothing may be loaded under an object on its way out (marked, or inside a Remove
    // that is running its "onUnload" handlers): it would be left behind unregistered.
    for (KSObject *o = parent; o; o = o->parent) {
        if (o->markedForDeletion || removing.contains(o))
            return nullptr;
    }

    loadInProgress = true;
    ++scriptRuns; // scripts may have run since the last load
    KSObject *result = nullptr;
    const int arrow = file.indexOf(QLatin1String("->"));
    if (arrow >= 0) {
        QString partPath = file.mid(arrow + 2);
        QString name = file.left(arrow);
        if (!isAbsoluteName(name))
            name.prepend(AppPath);
        result = KSObject::LoadPartial(name, this, parent, id, partPath, raiseOnLoad, userData);
        if (!result)
            reportMissingFile(name);
    } else if (file.endsWith(QLatin1String(".xml")) || file.endsWith(QLatin1String(".kso"))) {
        if (!isAbsoluteName(file))
            file.prepend(AppPath);
        result = KSObject::Load(file, this, parent, id, raiseOnLoad, userData);
        if (!result)
            reportMissingFile(file);
    } else {
        if (!isAbsoluteName(file))
            file.prepend(AppPath);
        result = CreatePlainImage(file, parent, id);
    }
    checkWaitingDefinitions();
    // A handler of the load ("onLoad", a Script element) may have removed the object
    // again: it is on its way out and nothing registers it.
    if (result && result->markedForDeletion)
        result = nullptr;
    if (!parent && result)
        topLevelObjects.insert(result->id, result);
    loadInProgress = false;
    return result;
}

// An object file that cannot be read makes the load fail in silence for the user (a
// widget whose file is gone just snaps back into the bar): the log names it and says why,
// once per file. A file that was read and made nothing has a note of its own.
void RenderEngine::reportMissingFile(const QString &file)
{
    if (missingFilesReported.contains(file))
        return;
    const RegularFile::Problem problem = RegularFile::check(QFile::encodeName(file).toStdString(),
                                                            static_cast<size_t>(MaxObjectFile));
    const int error = errno;
    QString why;
    switch (problem) {
    case RegularFile::NoProblem:
        return;
    case RegularFile::Missing:
        why = QStringLiteral("object file not found:");
        break;
    case RegularFile::NotRegular:
        why = QStringLiteral("object file is no regular file (a folder, a pipe, a device or a link to one):");
        break;
    case RegularFile::TooLarge:
        why = QStringLiteral("object file is larger than %1 bytes:").arg(MaxObjectFile);
        break;
    case RegularFile::Unreadable:
        why = QStringLiteral("object file cannot be read (%1):").arg(QString::fromLocal8Bit(std::strerror(error)));
        break;
    }
    missingFilesReported.insert(file);
    qCWarning(lcEngine).noquote() << why << file;
}

KSObject *RenderEngine::Load(QString file, QString id, bool raiseOnLoad, void *userData)
{
    return Load(file, nullptr, id, raiseOnLoad, userData);
}

bool RenderEngine::IdIsValid(QString &id, KSObject *parent)
{
    return parent || !topLevelObjects.contains(id);
}

QString RenderEngine::GenerateId(KSObject *parent)
{
    // "KSO" followed by the first free number; the search goes on as far as it must.
    for (int n = 0;; ++n) {
        QString candidate = QStringLiteral("KSO") + QString::number(n);
        const bool taken = parent ? FindChildIndex(parent, candidate) != -1 : topLevelObjects.contains(candidate);
        if (!taken)
            return candidate;
    }
}

// A widget object's script object answers a name from the object's Qt properties and
// methods first and only then from its plain script properties, so every read and write
// of a plain name compares it with each member of the object's class. The tree links,
// the children by id and the handlers are plain names, used for every object a file
// makes. While one of them is used, the script object holds an empty placeholder QObject
// instead of the widget object (its members are a part of every widget object's, none of
// them the name), which gives the same answer at once; the object goes back in right
// after. A name that is a member of the object's class or one of its dynamic properties,
// and a getter or setter that scripts defined (which would run with the placeholder in
// its `this`), take the usual way.
bool RenderEngine::holdPlaceholder(KSObject *holder, const QString &name, bool deleting)
{
    if (!holder || !holder->scriptObjectMade || !isPlainName(holder, name))
        return false;
    scriptEngine.newQObject(holder->scriptObject, &wrapperPlaceholder, QScriptEngine::QtOwnership, objectWrapOptions);
    // Deleting a property runs no script code.
    if (!deleting
        && holder->scriptObject.propertyFlags(name) & (QScriptValue::PropertyGetter | QScriptValue::PropertySetter)) {
        releasePlaceholder(holder);
        return false;
    }
    return true;
}

void RenderEngine::releasePlaceholder(KSObject *holder)
{
    scriptEngine.newQObject(holder->scriptObject, holder, QScriptEngine::QtOwnership, objectWrapOptions);
}

bool RenderEngine::isIdentifier(const QString &name)
{
    if (name.isEmpty() || name.at(0).isDigit())
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')))
            return false;
    }
    return true;
}

bool RenderEngine::isPlainName(QObject *object, const QString &name)
{
    if (name.contains(QLatin1Char('(')) || !object->dynamicPropertyNames().isEmpty())
        return false;
    const QMetaObject *meta = object->metaObject();
    auto names = memberNames.find(meta);
    if (names == memberNames.end()) {
        QSet<QString> members;
        for (int i = 0; i < meta->methodCount(); ++i)
            members.insert(QString::fromLatin1(meta->method(i).name()));
        for (int i = 0; i < meta->propertyCount(); ++i)
            members.insert(QString::fromLatin1(meta->property(i).name()));
        names = memberNames.insert(meta, members);
    }
    return !names->contains(name);
}

QScriptValue RenderEngine::plainProperty(KSObject *holder, const QString &name)
{
    if (!holder)
        return scriptEngine.globalObject().property(name);
    const bool held = holdPlaceholder(holder, name, false);
    const QScriptValue value = holder->scriptObject.property(name);
    if (held)
        releasePlaceholder(holder);
    return value;
}

void RenderEngine::setPlainProperty(KSObject *holder, const QString &name, const QScriptValue &value)
{
    checkWaitingDefinitions(); // a setter of scripts may run
    if (!holder) {
        scriptEngine.globalObject().setProperty(name, value, QScriptValue::KeepExistingFlags);
        return;
    }
    const bool held = holdPlaceholder(holder, name, !value.isValid());
    holder->scriptObject.setProperty(name, value, QScriptValue::KeepExistingFlags);
    if (held)
        releasePlaceholder(holder);
}

QScriptValue RenderEngine::scriptValue(KSObject *object)
{
    if (!object)
        return QScriptValue();
    if (object->scriptObjectMade || !object->scripted)
        return object->scriptObject;
    checkWaitingDefinitions(object);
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
    if (!wrapperPrototype.isValid())
        wrapperPrototype = scriptEngine.newQObject(&wrapperPlaceholder).prototype();
    QScriptValue value = scriptEngine.newObject();
    for (int i = 0; i < linkCount; ++i) {
        if (links[i].self)
            links[i].value = value;
    }
    bool plainLinks = true;
    for (int i = 0; i < linkCount && plainLinks; ++i) {
        const QString name = links[i].name->toString();
        plainLinks = isPlainName(object, name) && !prototypeHasAccessor(name);
    }
    if (plainLinks) {
        for (int i = 0; i < linkCount; ++i)
            value.setProperty(*links[i].name, links[i].value, QScriptValue::KeepExistingFlags);
    }
    if (!childNames)
        childNames = std::make_unique<ScriptChildNames>(this);
    QScriptValue children = scriptEngine.newObject(childNames.get(), value);
    children.setPrototype(wrapperPrototype);
    value.setPrototype(children);
    object->scriptObject = value;
    object->scriptObjectMade = true;
    releasePlaceholder(object);
    if (!plainLinks) {
        for (int i = 0; i < linkCount; ++i)
            setPlainProperty(object, links[i].name->toString(), links[i].value);
    }

    if (!object->pendingFunctions.isEmpty()) {
        QVector<QPair<QString, QScriptProgram>> pending;
        pending.swap(object->pendingFunctions);
        definePending(object, pending);
    }
    return object->scriptObject;
}

// The handlers an object's file gave it, defined once its script value is made. Nothing of
// scripts has run since: a name that is no member of the object and that the common
// prototype has no getter or setter under is defined while the value holds the
// placeholder (see holdPlaceholder), as a handler's definition only stores a function.
// When every name is such a name, the definitions are compiled together: most of what
// compiling a short script costs is the same for any text, so one program that holds
// them all, each at its own line, costs little more than one of them. A definition that
// does not start below the one before it in the same file starts a program of its own
// (the closing brace that ends a definition stands on a line of its own, on which the
// next may start). Should a program fail (none was found wrong when its text was read), its
// definitions are made one by one, each failing one showing its error.
void RenderEngine::definePending(KSObject *object, const QVector<QPair<QString, QScriptProgram>> &pending)
{
    bool together = true;
    for (const auto &function : pending)
        together = together && isPlainName(object, function.first) && !prototypeHasAccessor(function.first);
    if (!together) {
        const int runs = scriptRuns;
        for (const auto &function : pending) {
            const bool held =
                runs == scriptRuns && isPlainName(object, function.first) && !prototypeHasAccessor(function.first);
            if (!held || !defineHeld(object, function.second)) {
                scriptEngine.clearExceptions();
                defineFunction(object, function.first, function.second);
            }
        }
        return;
    }
    int first = 0;
    while (first < pending.size()) {
        // The definitions first..last-1 form one program, each on its own line.
        const QScriptProgram &head = pending.at(first).second;
        QString code = head.sourceCode();
        int line = head.firstLineNumber() + code.count(QLatin1Char('\n'));
        int last = first + 1;
        for (; last < pending.size(); ++last) {
            const QScriptProgram &next = pending.at(last).second;
            if (next.fileName() != head.fileName() || next.firstLineNumber() < line)
                break;
            code += QLatin1Char(';') + QString(next.firstLineNumber() - line, QLatin1Char('\n')) + next.sourceCode();
            line = next.firstLineNumber() + next.sourceCode().count(QLatin1Char('\n'));
        }
        const QScriptProgram program =
            last == first + 1 ? head : objectProgram(code, head.fileName(), head.firstLineNumber());
        if (!defineHeld(object, program)) {
            scriptEngine.clearExceptions();
            for (int i = first; i < pending.size(); ++i)
                defineFunction(object, pending.at(i).first, pending.at(i).second);
            return;
        }
        first = last;
    }
}

// Runs definitions while the object's script value holds the placeholder; false when they
// failed (the failure is left pending for the caller).
bool RenderEngine::defineHeld(KSObject *object, const QScriptProgram &program)
{
    scriptEngine.newQObject(object->scriptObject, &wrapperPlaceholder, QScriptEngine::QtOwnership, objectWrapOptions);
    scriptEngine.clearExceptions();
    QScriptContext *context = scriptEngine.pushContext();
    context->setThisObject(object->scriptObject);
    scriptEngine.evaluate(program);
    scriptEngine.popContext();
    releasePlaceholder(object);
    return !scriptEngine.hasUncaughtException();
}

// Stores a handler's function under its name: the definition runs with the placeholder
// in the script object when it may (see holdPlaceholder); an error of its text is shown
// once the object is back in.
void RenderEngine::defineFunction(KSObject *object, const QString &name, const QScriptProgram &program)
{
    const bool held = holdPlaceholder(object, name, false);
    evaluateIn(object->scriptObject, program);
    if (held)
        releasePlaceholder(object);
    if (scriptEngine.hasUncaughtException())
        showScriptError(false);
}

bool RenderEngine::hasScriptFunction(KSObject *object, const QString &name)
{
    checkWaitingDefinitions();
    return hasWaitingOrPrototypeFunction(object, name);
}

// The same, where a waiting definition of the name counts even when its text has not been
// looked at yet: the caller makes the script value next (see CallFunction).
bool RenderEngine::hasWaitingOrPrototypeFunction(KSObject *object, const QString &name)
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
        if (isPlainName(object, name))
            return prototypeHasFunction(name);
        scriptValue(object);
    }
    if (object->scriptObjectMade)
        return plainProperty(object, name).isFunction();
    return object->scriptObject.property(name).isFunction();
}

void RenderEngine::setScriptProperty(KSObject *object, const QString &name, const QScriptValue &value)
{
    scriptValue(object);
    if (object->scriptObjectMade)
        setPlainProperty(object, name, value);
    else
        object->scriptObject.setProperty(name, value, QScriptValue::KeepExistingFlags);
}

// A load asks the prototype about every object's id, handlers and "onLoad", while the
// prototype changes only when scripts run. During a load the answers are kept until a
// script may have run (scriptRuns moves). In such a stretch the first names are looked up
// one by one, as a load that runs a handler per object (an "onLoad" each) asks a few names
// between two runs; once more are asked, the chain is looked through once for whether it
// has any getter or setter of scripts at all, which answers every further name at once.
void RenderEngine::refreshPrototypeAnswers()
{
    if (prototypeAnswersRuns == scriptRuns)
        return;
    prototypeAnswersRuns = scriptRuns;
    prototypeFunctions.clear();
    prototypeAccessorNames.clear();
    prototypeChainSeen = false;
}

void RenderEngine::seePrototypeChain()
{
    prototypeChainSeen = true;
    prototypeAccessors = false;
    for (QScriptValue p = wrapperPrototype; p.isObject() && !prototypeAccessors; p = p.prototype()) {
        QScriptValueIterator it(p);
        while (it.hasNext()) {
            it.next();
            const QScriptValue::PropertyFlags flags = it.flags();
            if (flags & (QScriptValue::PropertyGetter | QScriptValue::PropertySetter)
                && !(flags & QScriptValue::QObjectMember)) {
                prototypeAccessors = true;
                break;
            }
        }
    }
}

bool RenderEngine::prototypeHasAccessor(const QString &name)
{
    if (!wrapperPrototype.isValid())
        wrapperPrototype = scriptEngine.newQObject(&wrapperPlaceholder).prototype();
    const auto lookUp = [this, &name] {
        return bool(wrapperPrototype.propertyFlags(name) & (QScriptValue::PropertyGetter | QScriptValue::PropertySetter));
    };
    if (!loadInProgress)
        return lookUp();
    refreshPrototypeAnswers();
    if (prototypeChainSeen && !prototypeAccessors)
        return false;
    const auto found = prototypeAccessorNames.constFind(name);
    if (found != prototypeAccessorNames.cend())
        return found.value();
    constexpr int namesLookedUp = 8;
    if (!prototypeChainSeen && prototypeAccessorNames.size() >= namesLookedUp) {
        seePrototypeChain();
        if (!prototypeAccessors)
            return false;
    }
    const bool accessor = lookUp();
    if (prototypeAccessorNames.size() < 256)
        prototypeAccessorNames.insert(name, accessor);
    return accessor;
}

bool RenderEngine::prototypeHasFunction(const QString &name)
{
    if (!wrapperPrototype.isValid())
        wrapperPrototype = scriptEngine.newQObject(&wrapperPlaceholder).prototype();
    if (!loadInProgress)
        return wrapperPrototype.property(name).isFunction();
    refreshPrototypeAnswers();
    const auto found = prototypeFunctions.constFind(name);
    if (found != prototypeFunctions.cend())
        return found.value();
    const bool function = wrapperPrototype.property(name).isFunction();
    if (prototypeFunctions.size() < 256)
        prototypeFunctions.insert(name, function);
    return function;
}

// A child is shown under its id through its parent's children object (ScriptChildNames),
// which needs neither script value made. A newer child of the same id takes the name over,
// as does the child from a value a script stored under it. An id that reaches one of the
// parent's members or dynamic properties, or a getter or setter of scripts, is stored on
// the parent's script value instead, as any script property, running the setter.
void RenderEngine::nameInParent(KSObject *object)
{
    KSObject *parent = object->parent;
    if (!parent) {
        setPlainProperty(nullptr, object->id, scriptValue(object));
        return;
    }
    for (KSObject *sibling : qAsConst(parent->children)) {
        if (sibling->namedInParent && sibling != object && sibling->id == object->id) {
            sibling->namedInParent = false;
            break;
        }
    }
    bool shown = isPlainName(parent, object->id) && !prototypeHasAccessor(object->id);
    if (shown && parent->scriptObjectMade) {
        shown = holdPlaceholder(parent, object->id, false);
        if (shown) {
            if (parent->scriptObject.property(object->id, QScriptValue::ResolveLocal).isValid())
                parent->scriptObject.setProperty(object->id, QScriptValue());
            releasePlaceholder(parent);
        }
    }
    object->namedInParent = shown;
    if (!shown) {
        scriptValue(parent);
        setPlainProperty(parent, object->id, scriptValue(object));
    }
}

void RenderEngine::unnameInParent(KSObject *object, KSObject *parent)
{
    if (object->namedInParent) {
        object->namedInParent = false;
        return;
    }
    // Siblings may share an id: a stored name goes only when it is this object's.
    if (object->scriptObjectMade && (!parent || parent->scriptObjectMade)
        && plainProperty(parent, object->id).toQObject() == object)
        setPlainProperty(parent, object->id, QScriptValue());
}

void RenderEngine::InitalizeScripting(KSObject *object)
{
    object->scripted = true;
    nameInParent(object);
    if (KSObject *parent = object->parent) {
        parent->children.prepend(object);
        parent->ChildInserted(object);
        parent->InvalidateParentSizeCache();
    }
    objectsByPath.insert(object->path, object);
}

void RenderEngine::UnInitalizeScripting(KSObject *object)
{
    if (object->scriptObjectMade) {
        setPlainProperty(object, QStringLiteral("parent"), QScriptValue());
        setPlainProperty(object, QStringLiteral("root"), QScriptValue());
        setPlainProperty(object, QStringLiteral("main"), QScriptValue());
    }
    object->scriptLinksDropped = true;
    unnameInParent(object, object->parent);
}

int RenderEngine::FindChildIndex(KSObject *parent, QString &id)
{
    if (!parent)
        return -1;
    for (int i = 0; i < parent->children.size(); ++i) {
        if (parent->children.at(i)->id == id)
            return i;
    }
    return -1;
}

KSObject *RenderEngine::FindObject(QString &path)
{
    return objectsByPath.value(path);
}

KSObject *RenderEngine::FindObject(KSObject *parent, QString &id)
{
    if (!parent)
        return nullptr;
    QString path = parent->path + QLatin1Char('.') + id;
    return FindObject(path);
}

void RenderEngine::raiseOnLoad(KSObject *object)
{
    if (!object)
        return;
    CallFunction(object, QStringLiteral("onLoad"), QList<QScriptValue>());
    const QList<KSObject *> children = object->children;
    for (KSObject *child : children)
        raiseOnLoad(child);
}

void RenderEngine::releaseEventHandlers(KSObject *object)
{
    if (!object || !object->eventHandlers)
        return;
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

void RenderEngine::Remove(KSObject *object, bool callOnUnload)
{
    // A script's "onUnload" may try to remove the object again: the mark stops it.
    if (!object || object->markedForDeletion || removing.contains(object))
        return;
    checkWaitingDefinitions();
    removing.insert(object);
    if (callOnUnload)
        CallFunction(object, QStringLiteral("onUnload"), QList<QScriptValue>());
    object->stopDrag(false);
    object->stopTransformation();

    releaseEventHandlers(object);

    const QList<KSObject *> children = object->children;
    for (KSObject *child : children)
        Remove(child, callOnUnload);

    if (KSObject *parent = object->parent) {
        if (parent->children.removeOne(object)) {
            parent->InvalidateParentSizeCache();
            parent->ChildRemoved(object);
        }
    } else if (topLevelObjects.value(object->id) == object) {
        topLevelObjects.remove(object->id);
    }
    if (objectsByPath.value(object->path) == object)
        objectsByPath.remove(object->path);
    UnInitalizeScripting(object);
    removing.remove(object);
    object->scheduleForRemoval();
}

QScriptValue RenderEngine::loadObject(QString fileName, QScriptValue parent, QString Id)
{
    KSObject *result = nullptr;
    if (parent.isNull()) {
        result = Load(fileName, Id, true, nullptr);
    } else if (parent.isQObject()) {
        result = Load(fileName, widgetObject(parent), Id, true, nullptr);
    } else {
        return scriptEngine.nullValue();
    }
    if (!result)
        return scriptEngine.nullValue();
    return scriptValue(result);
}

void RenderEngine::unloadObject(QScriptValue obj)
{
    if (!obj.isQObject())
        return;
    Remove(widgetObject(obj), true);
    scriptEngine.collectGarbage();
}
