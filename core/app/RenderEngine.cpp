#include "RenderEngine.h"

#include "KSObject.h"
#include "MessageBoxes.h"
#include "TickCount.h"
#include "TransformationParam.h"

#include <QCoreApplication>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QLoggingCategory>
#include <QScriptContext>
#include <QTimeLine>

Q_LOGGING_CATEGORY(lcEngine, "kestrox.core.engine", QtWarningMsg)

RenderEngine *RenderEngine::Instance = nullptr;
QString RenderEngine::AppPath;
float RenderEngine::gestureModifier = 0.6f;
const int RenderEngine::zValueThreshold = 10000000;

namespace {

// Scripts may not delete core objects behind the engine's back.
constexpr QScriptEngine::QObjectWrapOptions coreWrapOptions = QScriptEngine::ExcludeDeleteLater;

QScriptValue constructTransformationParam(QScriptContext *context, QScriptEngine *engine)
{
    QObject *parent = context->argumentCount() > 0 ? context->argument(0).toQObject() : nullptr;
    auto *param = new TransformationParam(parent);
    if (context->isCalledAsConstructor())
        return engine->newQObject(context->thisObject(), param, QScriptEngine::AutoOwnership);
    QScriptValue wrapper = engine->newQObject(param, QScriptEngine::AutoOwnership);
    wrapper.setPrototype(context->callee().property(QStringLiteral("prototype")));
    return wrapper;
}

// The scene point at the view's bottom-right corner, less the view's own offset in its
// parent for the width, as the scripts' screen size.
QScriptValue screenWidthGetter(QScriptContext *, QScriptEngine *)
{
    RenderEngine *engine = RenderEngine::getInstance();
    if (!engine || engine->scene.views().isEmpty())
        return QScriptValue(0);
    QGraphicsView *view = engine->scene.views().at(0);
    const QPointF p = view->mapToScene(view->width(), view->height() - view->y());
    return QScriptValue(p.x());
}

QScriptValue screenHeightGetter(QScriptContext *, QScriptEngine *)
{
    RenderEngine *engine = RenderEngine::getInstance();
    if (!engine || engine->scene.views().isEmpty())
        return QScriptValue(0);
    QGraphicsView *view = engine->scene.views().at(0);
    const QPointF p = view->mapToScene(view->width(), view->height());
    return QScriptValue(p.y());
}

QScriptValue dragLockedAccessor(QScriptContext *context, QScriptEngine *)
{
    RenderEngine *engine = RenderEngine::getInstance();
    if (!engine)
        return QScriptValue();
    if (context->argumentCount() == 0)
        return QScriptValue(engine->getDragLock());
    if (context->argumentCount() == 1)
        engine->setDragLock(context->argument(0).toBool());
    return QScriptValue();
}

} // namespace

RenderEngine::RenderEngine() : QObject(nullptr)
{
    QEvent::registerEventType(65534);

    QScriptValue global = scriptEngine.globalObject();

    QScriptValue paramConstructor = scriptEngine.newFunction(constructTransformationParam);
    QScriptValue paramMeta = scriptEngine.newQMetaObject(&TransformationParam::staticMetaObject, paramConstructor);
    global.setProperty(QStringLiteral("TransformationParam"), paramMeta);

    QScriptValue self = scriptEngine.newQObject(this, QScriptEngine::QtOwnership, coreWrapOptions);
    global.setProperty(QStringLiteral("RenderEngine"), self);

    static const char *const forwarded[] = {
        "setInterval", "clearInterval", "setTimeout", "clearTimeout", "loadObject", "bringToFront",
        "nextHighestDepth", "formatDate", "unloadObject", "registerEventHandler", "unregisterEventHandler",
        "alert", "appPath", "getTicks", "enableSensors", "getVector", "getOrientation",
        "registerOrientationEventHandler", "unregisterOrientationEventHandler"};
    for (const char *name : forwarded) {
        const QString n = QString::fromLatin1(name);
        global.setProperty(n, self.property(n), QScriptValue::KeepExistingFlags);
    }

    global.setProperty(QStringLiteral("screenWidth"), scriptEngine.newFunction(screenWidthGetter),
                       QScriptValue::PropertyGetter);
    global.setProperty(QStringLiteral("screenHeight"), scriptEngine.newFunction(screenHeightGetter),
                       QScriptValue::PropertyGetter);
    QScriptValue dragLocked = scriptEngine.newFunction(dragLockedAccessor);
    global.setProperty(QStringLiteral("dragLocked"), dragLocked,
                       QScriptValue::PropertyGetter | QScriptValue::PropertySetter);

    scriptEngine.installTranslatorFunctions();

    cacheSounds();

    Instance = this;
    loadInProgress = false;
}

RenderEngine::~RenderEngine()
{
    if (Instance == this)
        Instance = nullptr;
}

QString RenderEngine::getAppPath()
{
    if (AppPath.isNull())
        AppPath = QCoreApplication::applicationDirPath();
    if (!AppPath.endsWith(QLatin1Char('/')))
        AppPath.append(QLatin1Char('/'));
    return AppPath;
}

void RenderEngine::setAppPath(QString &path)
{
    AppPath = path;
}

QString RenderEngine::appPath()
{
    return AppPath;
}

void RenderEngine::setDragLock(bool v)
{
    if (v != dragLockState)
        emit dragLockChanging(v);
    dragLockState = v;
}

QGraphicsView *RenderEngine::view()
{
    if (!viewCache) {
        const QList<QGraphicsView *> views = scene.views();
        if (!views.isEmpty())
            viewCache = views.at(0);
    }
    return viewCache;
}

QScriptValue RenderEngine::CreateClass(QString name, QObject *object, QScriptValue::PropertyFlags flags,
                                       QScriptEngine::ValueOwnership ownership)
{
    QScriptValue wrapper = scriptEngine.newQObject(object, ownership, coreWrapOptions);
    scriptEngine.globalObject().setProperty(name, wrapper, flags);
    return wrapper;
}

void RenderEngine::alert(QString text, QString title)
{
    MessageBoxes::show(title.toStdString(), text.toStdString());
}

void RenderEngine::alert(QString text)
{
    alert(text, QString());
}

void RenderEngine::DoGesture(Gestures g)
{
    emit Gesture(static_cast<int>(g));
}

unsigned int RenderEngine::getTicks()
{
    return TickCount::now();
}

void RenderEngine::Suspend()
{
    suspended = true;
    emit Suspended();
    QString name = QStringLiteral("Suspended");
    RaiseEvent(name, QList<QScriptValue>());
}

void RenderEngine::Resume()
{
    suspended = false;
    emit Resumed();
    QString name = QStringLiteral("Resumed");
    RaiseEvent(name, QList<QScriptValue>());
}

void RenderEngine::Unload()
{
    const QList<KSObject *> objects = topLevelObjects.values();
    for (KSObject *object : objects)
        Remove(object, true);
    timeLines.clear();
    intervals.clear();
    timeouts.clear();
    pausedTimeLines.clear();
    handlersByEvent.clear();
    for (const QString &name : qAsConst(cachedSoundNames)) {
        QString n = name;
        resourceManager.RemoveSound(n);
    }
}

// ---------------------------------------------------------------------------------------
// Script calls and events, timers, objects, sounds and sensors are filled in by the
// issues that build them; until then they do nothing and return undefined.

void RenderEngine::setPlaySounds(bool on) { clickSoundsEnabled = on; }
void RenderEngine::cacheSound(QString) {}
void RenderEngine::cacheSounds() {}
void RenderEngine::setSensorsEnabled(bool enabled) { sensorsAllowed = enabled; }
void RenderEngine::vibrate(int) {}
void RenderEngine::timerEvent(QTimerEvent *event) { QObject::timerEvent(event); }

QScriptValue RenderEngine::CallFunction(QString, QList<QScriptValue>) { return QScriptValue(); }
QScriptValue RenderEngine::CallFunction(KSObject *, QString, QList<QScriptValue>) { return QScriptValue(); }
QScriptValue RenderEngine::CallFunction(QScriptValue, QScriptValue, QList<QScriptValue>) { return QScriptValue(); }
QScriptValue RenderEngine::GetVariable(QString) { return QScriptValue(); }
QScriptValue RenderEngine::GetVariable(KSObject *, QString) { return QScriptValue(); }
void RenderEngine::SetVariable(QString, QScriptValue) {}
void RenderEngine::SetVariable(KSObject *, QString, QScriptValue) {}
void RenderEngine::RaiseEvent(QString &, QList<QScriptValue>) {}
void RenderEngine::registerEventHandler(QScriptValue, QScriptValue, QString) {}
void RenderEngine::unregisterEventHandler(QScriptValue, QString) {}

void RenderEngine::Execute(KSObject *, const QString &, QString) {}
void RenderEngine::ExecuteFromFile(KSObject *, const QString &) {}
void RenderEngine::CreateFunction(KSObject *, QString &, const QString &) {}
void RenderEngine::CreateFunctionFromFile(KSObject *, QString &, const QString &) {}
void RenderEngine::deleteHandlerRecord(EventHandlerRecord *) {}
KSObject *RenderEngine::CreatePlainImage(QString &, KSObject *, QString &) { return nullptr; }

QScriptValue RenderEngine::setInterval(QScriptValue, int, bool, QScriptValue) { return QScriptValue(); }
QScriptValue RenderEngine::setInterval(QScriptValue e, int d, bool s) { return setInterval(e, d, s, QScriptValue()); }
QScriptValue RenderEngine::setInterval(QScriptValue e, int d) { return setInterval(e, d, false, QScriptValue()); }
QScriptValue RenderEngine::clearInterval(int) { return QScriptValue(); }
QScriptValue RenderEngine::setTimeout(QScriptValue, int, QScriptValue) { return QScriptValue(); }
QScriptValue RenderEngine::setTimeout(QScriptValue e, int d) { return setTimeout(e, d, QScriptValue()); }
QScriptValue RenderEngine::clearTimeout(int) { return QScriptValue(); }
QScriptValue RenderEngine::formatDate(QScriptValue, QScriptValue) { return QScriptValue(); }
bool RenderEngine::enableSensors(bool) { return false; }
void RenderEngine::getVector(QScriptValue) {}
int RenderEngine::getOrientation() { return 6; }
void RenderEngine::registerOrientationEventHandler(QScriptValue, QScriptValue) {}
void RenderEngine::unregisterOrientationEventHandler(QScriptValue) {}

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
    // Nothing may be loaded under an object on its way out.
    if (parent && parent->markedForDeletion)
        return nullptr;

    loadInProgress = true;
    KSObject *result = nullptr;
    const int arrow = file.indexOf(QLatin1String("->"));
    if (arrow >= 0) {
        QString partPath = file.mid(arrow + 2);
        QString name = file.left(arrow);
        if (!isAbsoluteName(name))
            name.prepend(AppPath);
        result = KSObject::LoadPartial(name, this, parent, id, partPath, raiseOnLoad, userData);
    } else if (file.endsWith(QLatin1String(".xml")) || file.endsWith(QLatin1String(".kso"))) {
        if (!isAbsoluteName(file))
            file.prepend(AppPath);
        result = KSObject::Load(file, this, parent, id, raiseOnLoad, userData);
    } else {
        if (!isAbsoluteName(file))
            file.prepend(AppPath);
        result = CreatePlainImage(file, parent, id);
    }
    if (!parent && result)
        topLevelObjects.insert(result->id, result);
    loadInProgress = false;
    return result;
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

void RenderEngine::InitalizeScripting(KSObject *object)
{
    QScriptValue scope = object->parent ? object->parent->scriptObject : scriptEngine.globalObject();
    object->scriptObject = scriptEngine.newQObject(object, QScriptEngine::QtOwnership,
                                                   QScriptEngine::ExcludeChildObjects | coreWrapOptions);
    scope.setProperty(object->id, object->scriptObject, QScriptValue::KeepExistingFlags);
    if (object->parent)
        object->scriptObject.setProperty(QStringLiteral("parent"), object->parent->scriptObject,
                                         QScriptValue::KeepExistingFlags);
    if (KSObject *root = object->root.data())
        object->scriptObject.setProperty(QStringLiteral("root"), root->scriptObject, QScriptValue::KeepExistingFlags);
    if (object->main)
        object->scriptObject.setProperty(QStringLiteral("main"), object->main->scriptObject,
                                         QScriptValue::KeepExistingFlags);
    if (KSObject *parent = object->parent) {
        parent->children.prepend(object);
        parent->ChildInserted(object);
        parent->InvalidateParentSizeCache();
    }
    objectsByPath.insert(object->path, object);
}

void RenderEngine::UnInitalizeScripting(KSObject *object)
{
    QScriptValue scope = object->parent ? object->parent->scriptObject : scriptEngine.globalObject();
    object->scriptObject.setProperty(QStringLiteral("parent"), QScriptValue());
    object->scriptObject.setProperty(QStringLiteral("root"), QScriptValue());
    object->scriptObject.setProperty(QStringLiteral("main"), QScriptValue());
    // Siblings may share an id: the scope's property goes only when it is this object's.
    if (scope.property(object->id).toQObject() == object)
        scope.setProperty(object->id, QScriptValue());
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

void RenderEngine::Remove(KSObject *object, bool callOnUnload)
{
    // A script's "onUnload" may try to remove the object again: the mark stops it.
    if (!object || object->markedForDeletion || removing.contains(object))
        return;
    removing.insert(object);
    if (callOnUnload)
        CallFunction(object, QStringLiteral("onUnload"), QList<QScriptValue>());
    object->stopDrag(false);
    object->stopTransformation();

    if (object->eventHandlers) {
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

// Objects that script values wrap, when they are widget objects.
static KSObject *widgetObject(const QScriptValue &value)
{
    return value.isQObject() ? qobject_cast<KSObject *>(value.toQObject()) : nullptr;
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
    return result->scriptObject;
}

QScriptValue RenderEngine::loadObject(QString fileName, QScriptValue parent)
{
    return loadObject(fileName, parent, QString());
}

QScriptValue RenderEngine::loadObject(QString fileName)
{
    return loadObject(fileName, scriptEngine.nullValue(), QString());
}

void RenderEngine::unloadObject(QScriptValue obj)
{
    if (!obj.isQObject())
        return;
    Remove(widgetObject(obj), true);
    scriptEngine.collectGarbage();
}

// ---------------------------------------------------------------------------------------
// Tree operations: stacking and moving objects between parents.

float RenderEngine::NextHighestDepth(KSObject *object)
{
    if (!object)
        return -1.0f;
    const QList<KSObject *> siblings = object->parent ? object->parent->children : topLevelObjects.values();
    qreal highest = 0.0;
    for (KSObject *sibling : siblings) {
        if (sibling == object || !sibling->GetItem())
            continue;
        const qreal z = sibling->GetItem()->zValue();
        if (z > highest)
            highest = z;
    }
    return static_cast<float>(highest + 0.1);
}

void RenderEngine::BringToFront(KSObject *object)
{
    if (object)
        object->setZValue(NextHighestDepth(object));
}

void RenderEngine::bringToFront(QScriptValue o)
{
    if (KSObject *object = widgetObject(o))
        BringToFront(object);
}

qreal RenderEngine::nextHighestDepth(QScriptValue o)
{
    KSObject *object = widgetObject(o);
    return object ? NextHighestDepth(object) : -1;
}

static bool isSelfOrDescendant(KSObject *candidate, KSObject *object)
{
    for (KSObject *o = candidate; o; o = o->parent) {
        if (o == object)
            return true;
    }
    return false;
}

// Paths of a moved object's descendants follow it, with their registry entries.
void RenderEngine::RepathChildren(KSObject *object)
{
    for (KSObject *child : qAsConst(object->children)) {
        if (objectsByPath.value(child->path) == child)
            objectsByPath.remove(child->path);
        child->path = object->path + QLatin1Char('.') + child->id;
        objectsByPath.insert(child->path, child);
        RepathChildren(child);
    }
}

void RenderEngine::Reparent(KSObject *object, KSObject *newParent)
{
    if (!object || object->parent == newParent)
        return;
    // An object cannot move under itself or one of its descendants.
    if (newParent && isSelfOrDescendant(newParent, object))
        return;

    QScriptValue global = scriptEngine.globalObject();
    KSObject *oldParent = object->parent;
    if (!oldParent) {
        if (global.property(object->id).toQObject() == object)
            global.setProperty(object->id, QScriptValue());
    } else {
        if (oldParent->scriptObject.property(object->id).toQObject() == object)
            oldParent->scriptObject.setProperty(object->id, QScriptValue());
        object->scriptObject.setProperty(QStringLiteral("parent"), QScriptValue());
    }
    if (object->root && object->root.data() != object)
        object->scriptObject.setProperty(QStringLiteral("root"), QScriptValue());
    if (object->main)
        object->scriptObject.setProperty(QStringLiteral("main"), QScriptValue());

    if (!oldParent) {
        if (topLevelObjects.value(object->id) == object)
            topLevelObjects.remove(object->id);
    } else if (oldParent->children.removeOne(object)) {
        oldParent->ChildRemoved(object);
        oldParent->InvalidateSizeCache();
    }

    if (!newParent) {
        topLevelObjects.insert(object->id, object);
    } else {
        newParent->children.prepend(object);
        newParent->ChildInserted(object);
        newParent->InvalidateParentSizeCache();
    }

    object->parent = newParent;
    object->main = newParent ? newParent->main : object;
    KSObject *oldRoot = object->root.data();
    if (oldRoot != object)
        object->root = newParent ? newParent->root.data() : object;

    if (objectsByPath.value(object->path) == object)
        objectsByPath.remove(object->path);
    object->path = newParent ? newParent->path + QLatin1Char('.') + object->id : object->id;
    objectsByPath.insert(object->path, object);
    RepathChildren(object);

    if (QGraphicsItem *item = object->GetItem())
        item->setParentItem(newParent ? newParent->GetItem() : nullptr);
    if (!newParent && object->GetItem() && !object->GetItem()->scene())
        scene.addItem(object->GetItem());

    QScriptValue scope = newParent ? newParent->scriptObject : global;
    scope.setProperty(object->id, object->scriptObject, QScriptValue::KeepExistingFlags);
    if (newParent)
        object->scriptObject.setProperty(QStringLiteral("parent"), newParent->scriptObject,
                                         QScriptValue::KeepExistingFlags);
    if (object->root && object->root.data() != object)
        object->scriptObject.setProperty(QStringLiteral("root"), object->root->scriptObject,
                                         QScriptValue::KeepExistingFlags);
    if (object->main)
        object->scriptObject.setProperty(QStringLiteral("main"), object->main->scriptObject,
                                         QScriptValue::KeepExistingFlags);

    const QList<KSObject *> children = object->children;
    for (KSObject *child : children)
        UpdateParents(child, object->root.data(), object->main, oldRoot);
    object->emitParentChanged();
}

void RenderEngine::UpdateParents(KSObject *object, KSObject *newRoot, KSObject *newMain, KSObject *oldRoot)
{
    if (object->root.data() == oldRoot) {
        object->root = newRoot;
        if (newRoot)
            object->scriptObject.setProperty(QStringLiteral("root"), newRoot->scriptObject,
                                             QScriptValue::KeepExistingFlags);
    }
    object->main = newMain;
    if (newMain)
        object->scriptObject.setProperty(QStringLiteral("main"), newMain->scriptObject,
                                         QScriptValue::KeepExistingFlags);
    const QList<KSObject *> children = object->children;
    for (KSObject *child : children)
        UpdateParents(child, newRoot, newMain, oldRoot);
    object->emitParentChanged();
}

void RenderEngine::TimeLineCreated(QTimeLine *timeLine)
{
    timeLines.insert(timeLine, timeLine);
}

void RenderEngine::TimeLineDeleted(QTimeLine *timeLine)
{
    if (timeLines.remove(timeLine) && suspended)
        pausedTimeLines.removeOne(timeLine);
    timeLine->deleteLater();
}
