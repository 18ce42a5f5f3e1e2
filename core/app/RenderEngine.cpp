#include "RenderEngine.h"

#include "KSObject.h"
#include "MessageBoxes.h"
#include "RenderEngine_p.h"
#include "ScriptChildNames.h"
#include "TimerRegistry.h"
#include "TransformationParam.h"

#include <QCoreApplication>
#include <QGraphicsView>
#include <QPolygonF>
#include <QScriptContext>

Q_LOGGING_CATEGORY(lcEngine, "kestrox.core.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcScript, "kestrox.core.script", QtWarningMsg)

RenderEngine *RenderEngine::Instance = nullptr;
QString RenderEngine::AppPath;
float RenderEngine::gestureModifier = 0.6f;
const int RenderEngine::zValueThreshold = 10000000;

namespace {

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

RenderEngine::RenderEngine()
    : QObject(nullptr), host(*this, scriptEngine), keyFrames(this), orientation(this, [this](Orientation o) { orientationChanged(o); }),
      values(scriptEngine, host, childNames),
      handlers([this](KSObject *object, const QScriptValue &function, const QList<QScriptValue> &arguments) {
          CallFunction(values.scriptValue(object), function, arguments);
      })
{
    timers = std::make_unique<TimerRegistry>(
        &scriptEngine, [this](const QScriptValue &code, const QScriptValue &thisObject) { runTimerCode(code, thisObject); },
        this);
    resourceManager.engine = this;
    // Widget objects move all the time (key-frame and velocity moves, drags, flicks), and
    // a scene index drops a moved item from its tree and files it again before the next
    // paint. The scene is the size of a screen and holds a few thousand items at most:
    // going through its items in stacking order costs less than keeping an index, and
    // paints and hit tests find the same items in the same order.
    scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    feedback = std::make_unique<ClickFeedback>(resourceManager, this);

    QEvent::registerEventType(65534);
    dragLockState = false;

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

    Instance = this;
    loadInProgress = false;
}

RenderEngine::~RenderEngine()
{
    // What an engine that was never unloaded still holds goes with it.
    timers.reset();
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

QString RenderEngine::nameInAppPath(const QString &file)
{
    const QString appPath = getAppPath();
    return file.startsWith(appPath) ? file.mid(appPath.size()) : file;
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
    // A remembered view that was deleted or shows another scene is looked up again.
    if (!viewCache || viewCache->scene() != &scene) {
        const QList<QGraphicsView *> views = scene.views();
        viewCache = views.isEmpty() ? nullptr : views.at(0);
    }
    return viewCache.data();
}

// A paint of the view records, for every item it passes, where the item was drawn, and
// the scene's own update of a moved item later clears only the place recorded last. So a
// repaint that runs while the scene still holds changes it has not handed to its views
// would make it forget where moved items stood, and their old pictures would stay on the
// screen (a dragged object's trail, the corners of a turned one, a bar that was moved
// away). The scene's pending changes therefore reach the view first; the repaint then
// paints them along with the area asked for, whose bounding rectangle is widened by the
// two pixels that anti-aliased edges may reach beyond an item's rectangle.
void RenderEngine::repaintNow(QGraphicsView *view, const QPolygonF &sceneArea)
{
    if (!view || sceneArea.isEmpty())
        return;
    if (QGraphicsScene *scene = view->scene())
        QCoreApplication::sendPostedEvents(scene, QEvent::MetaCall);
    view->viewport()->repaint(view->mapFromScene(sceneArea).boundingRect().adjusted(-2, -2, 2, 2));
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
