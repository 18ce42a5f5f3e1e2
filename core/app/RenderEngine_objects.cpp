#include "RenderEngine.h"

#include "KSImage.h"
#include "KSObject.h"
#include "RegularFile.h"
#include "RenderEngine_p.h"
#include "ScriptChildNames.h"

#include <QFile>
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
    host.scriptsMayHaveRun(); // scripts may have run since the last load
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
    host.checkWaitingDefinitions();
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

QScriptValue RenderEngine::scriptValue(KSObject *object)
{
    if (!object)
        return QScriptValue();
    if (object->scriptObjectMade || !object->scripted)
        return object->scriptObject;
    host.checkWaitingDefinitions(object);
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
    if (!childNames)
        childNames = std::make_unique<ScriptChildNames>(this);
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

    if (!object->pendingFunctions.isEmpty()) {
        QVector<QPair<QString, QScriptProgram>> pending;
        pending.swap(object->pendingFunctions);
        host.definePending(object, pending);
    }
    return object->scriptObject;
}

bool RenderEngine::hasScriptFunction(KSObject *object, const QString &name)
{
    host.checkWaitingDefinitions();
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
        if (host.isPlainName(object, name))
            return host.prototypeHasFunction(name);
        scriptValue(object);
    }
    if (object->scriptObjectMade)
        return host.plainProperty(object, name).isFunction();
    return object->scriptObject.property(name).isFunction();
}

void RenderEngine::setScriptProperty(KSObject *object, const QString &name, const QScriptValue &value)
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
void RenderEngine::nameInParent(KSObject *object)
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

void RenderEngine::unnameInParent(KSObject *object, KSObject *parent)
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
        host.setPlainProperty(object, QStringLiteral("parent"), QScriptValue());
        host.setPlainProperty(object, QStringLiteral("root"), QScriptValue());
        host.setPlainProperty(object, QStringLiteral("main"), QScriptValue());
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
    handlers.release(object);
}

void RenderEngine::Remove(KSObject *object, bool callOnUnload)
{
    // A script's "onUnload" may try to remove the object again: the mark stops it.
    if (!object || object->markedForDeletion || removing.contains(object))
        return;
    host.checkWaitingDefinitions();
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
