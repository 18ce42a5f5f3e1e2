#include "RenderEngine.h"

#include "MessageBoxes.h"
#include "TickCount.h"
#include "TransformationParam.h"

#include <QCoreApplication>
#include <QGraphicsView>
#include <QLoggingCategory>
#include <QScriptContext>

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

KSObject *RenderEngine::FindObject(KSObject *, QString &) { return nullptr; }
KSObject *RenderEngine::FindObject(QString &) { return nullptr; }
KSObject *RenderEngine::Load(QString, KSObject *, QString, bool, void *) { return nullptr; }
KSObject *RenderEngine::Load(QString, QString, bool, void *) { return nullptr; }
void RenderEngine::Remove(KSObject *, bool) {}
void RenderEngine::BringToFront(KSObject *) {}
float RenderEngine::NextHighestDepth(KSObject *) { return 0; }
void RenderEngine::Reparent(KSObject *, KSObject *) {}

QScriptValue RenderEngine::setInterval(QScriptValue, int, bool, QScriptValue) { return QScriptValue(); }
QScriptValue RenderEngine::setInterval(QScriptValue e, int d, bool s) { return setInterval(e, d, s, QScriptValue()); }
QScriptValue RenderEngine::setInterval(QScriptValue e, int d) { return setInterval(e, d, false, QScriptValue()); }
QScriptValue RenderEngine::clearInterval(int) { return QScriptValue(); }
QScriptValue RenderEngine::setTimeout(QScriptValue, int, QScriptValue) { return QScriptValue(); }
QScriptValue RenderEngine::setTimeout(QScriptValue e, int d) { return setTimeout(e, d, QScriptValue()); }
QScriptValue RenderEngine::clearTimeout(int) { return QScriptValue(); }
QScriptValue RenderEngine::loadObject(QString, QScriptValue, QString) { return QScriptValue(); }
QScriptValue RenderEngine::loadObject(QString f, QScriptValue p) { return loadObject(f, p, QString()); }
QScriptValue RenderEngine::loadObject(QString f) { return loadObject(f, QScriptValue(), QString()); }
void RenderEngine::unloadObject(QScriptValue) {}
void RenderEngine::bringToFront(QScriptValue) {}
qreal RenderEngine::nextHighestDepth(QScriptValue) { return 0; }
QScriptValue RenderEngine::formatDate(QScriptValue, QScriptValue) { return QScriptValue(); }
bool RenderEngine::enableSensors(bool) { return false; }
void RenderEngine::getVector(QScriptValue) {}
int RenderEngine::getOrientation() { return 6; }
void RenderEngine::registerOrientationEventHandler(QScriptValue, QScriptValue) {}
void RenderEngine::unregisterOrientationEventHandler(QScriptValue) {}
