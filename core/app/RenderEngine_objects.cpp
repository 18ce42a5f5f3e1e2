#include "RenderEngine.h"

#include "KSImage.h"
#include "KSObject.h"
#include "RegularFile.h"
#include "RenderEngine_p.h"

#include <QFile>

#include <cerrno>
#include <cstring>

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

QScriptValue RenderEngine::scriptValue(KSObject *object)
{
    return values.scriptValue(object);
}

bool RenderEngine::hasScriptFunction(KSObject *object, const QString &name)
{
    return values.hasScriptFunction(object, name);
}

void RenderEngine::setScriptProperty(KSObject *object, const QString &name, const QScriptValue &value)
{
    values.setScriptProperty(object, name, value);
}

void RenderEngine::InitalizeScripting(KSObject *object)
{
    object->scripted = true;
    values.nameInParent(object);
    if (KSObject *parent = object->parent) {
        parent->children.prepend(object);
        parent->ChildInserted(object);
        parent->InvalidateParentSizeCache();
    }
    objectsByPath.insert(object->path, object);
}

void RenderEngine::UnInitalizeScripting(KSObject *object)
{
    values.dropScripting(object);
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
