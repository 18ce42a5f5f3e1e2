#include "RenderEngine.h"

#include "CaseInsensitivePath.h"
#include "EventHandlerRecord.h"
#include "FrameClock.h"
#include "KSImage.h"
#include "KSObject.h"
#include "LocalTime.h"
#include "MessageBoxes.h"
#include "ScriptChildNames.h"
#include "Sensor.h"
#include "TickCount.h"
#include "TimerRecord.h"
#include "TransformationParam.h"
#include "Vector.h"
#include "Vibrator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QPolygonF>
#include <QScriptContext>
#include <QScriptValueIterator>
#include <QStringBuilder>
#include <QTextStream>
#include <QTimeLine>
#include <QTimerEvent>
#include <QTranslator>
#include <QVector>

#include <memory>

Q_LOGGING_CATEGORY(lcEngine, "kestrox.core.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcScript, "kestrox.core.script", QtWarningMsg)

RenderEngine *RenderEngine::Instance = nullptr;
QString RenderEngine::AppPath;
float RenderEngine::gestureModifier = 0.6f;
const int RenderEngine::zValueThreshold = 10000000;

namespace {

// Scripts may not delete core objects behind the engine's back.
constexpr QScriptEngine::QObjectWrapOptions coreWrapOptions = QScriptEngine::ExcludeDeleteLater;
// The script objects of widget objects: a child is reached by its id, not as a QObject child.
constexpr QScriptEngine::QObjectWrapOptions objectWrapOptions = QScriptEngine::ExcludeChildObjects | coreWrapOptions;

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

// Objects that script values wrap, when they are widget objects.
KSObject *widgetObject(const QScriptValue &value)
{
    return value.isQObject() ? qobject_cast<KSObject *>(value.toQObject()) : nullptr;
}

// A script value that wrapped a QObject which has been deleted since.
bool wrapsDeletedObject(const QScriptValue &value)
{
    return value.isQObject() && !value.toQObject();
}

} // namespace

RenderEngine::RenderEngine() : QObject(nullptr)
{
    // Widget objects move all the time (key-frame and velocity moves, drags, flicks), and
    // a scene index drops a moved item from its tree and files it again before the next
    // paint. The scene is the size of a screen and holds a few thousand items at most:
    // going through its items in stacking order costs less than keeping an index, and
    // paints and hit tests find the same items in the same order.
    scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    vibrator = new Vibrator(this);
    hapticOnClickEnabled = true;
    clickSoundsEnabled = true;
    cacheSounds();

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
    qDeleteAll(intervals);
    qDeleteAll(timeouts);
    for (QHash<KSObject *, EventHandlerRecord *> *table : qAsConst(handlersByEvent)) {
        qDeleteAll(*table);
        delete table;
    }
    qDeleteAll(retiredHandlers);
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

// ---------------------------------------------------------------------------------------
// Script calls and script events.

QScriptValue RenderEngine::evaluateIn(const QScriptValue &thisObject, const QString &code, const QString &fileName,
                                      int lineNumber)
{
    // A failure that an earlier run left behind must not be taken for this run's.
    scriptEngine.clearExceptions();
    QScriptContext *context = scriptEngine.pushContext();
    if (thisObject.isObject())
        context->setThisObject(thisObject);
    ++scriptRuns;
    const QScriptValue result = scriptEngine.evaluate(code, fileName, lineNumber);
    ++scriptRuns;
    scriptEngine.popContext();
    return result;
}

QScriptValue RenderEngine::evaluateIn(const QScriptValue &thisObject, const QScriptProgram &program)
{
    scriptEngine.clearExceptions();
    QScriptContext *context = scriptEngine.pushContext();
    if (thisObject.isObject())
        context->setThisObject(thisObject);
    ++scriptRuns;
    const QScriptValue result = scriptEngine.evaluate(program);
    ++scriptRuns;
    scriptEngine.popContext();
    return result;
}

// Widgets repeat themselves: a file loaded again, a list of equal items, a handler written
// once per element. Compiling is most of what running such a short text costs, so its
// program is kept under the text together with the file and line it comes from, which
// the program carries for its errors. The cache is dropped whole once it holds many
// texts or much text, as a widget that generates its scripts would otherwise grow it
// without end.
QScriptProgram RenderEngine::objectProgram(const QString &code, const QString &fileName, int lineNumber)
{
    return cachedProgram(code, fileName, lineNumber).program;
}

RenderEngine::CachedProgram &RenderEngine::cachedProgram(const QString &code, const QString &fileName, int lineNumber)
{
    const ProgramKey key{code, fileName, lineNumber};
    const auto found = objectPrograms.find(key);
    if (found != objectPrograms.end())
        return found.value();
    constexpr int maxPrograms = 1024;
    constexpr int maxCharacters = 4 * 1024 * 1024;
    const int characters = code.size() + fileName.size();
    if (objectPrograms.size() >= maxPrograms || objectProgramsSize + characters > maxCharacters) {
        objectPrograms.clear();
        syntaxOfText.clear();
        objectProgramsSize = 0;
    }
    objectProgramsSize += characters;
    CachedProgram &entry = objectPrograms[key];
    entry.program = QScriptProgram(code, fileName, lineNumber);
    return entry;
}

// Whether a definition's text parses: the same text at several places of a file (a handler
// written on every element) is looked at once, and each place then reports its own error.
bool RenderEngine::textParses(const QString &code)
{
    const auto found = syntaxOfText.constFind(code);
    if (found != syntaxOfText.cend())
        return found.value();
    const bool parses = QScriptEngine::checkSyntax(code).state() == QScriptSyntaxCheckResult::Valid;
    syntaxOfText.insert(code, parses);
    return parses;
}

QScriptValue RenderEngine::callIn(const QScriptValue &thisObject, QScriptValue function,
                                  const QList<QScriptValue> &arguments)
{
    scriptEngine.clearExceptions();
    scriptEngine.pushContext();
    ++scriptRuns;
    const QScriptValue result = function.call(thisObject, arguments);
    ++scriptRuns;
    scriptEngine.popContext();
    return result;
}

// Where a script failed, as "file, line n" (the file relative to the application
// directory): the file of the innermost call of the back-trace, whose entries read
// "function(arguments)@file:line", and the line the engine reports for the exception.
// Code that came from no file (a timer's text, an expression) has no place to name.
static QString scriptErrorPlace(const QScriptValue &exception, const QStringList &backtrace, int line)
{
    QString file = exception.property(QStringLiteral("fileName")).toString();
    if (file.isEmpty() && !backtrace.isEmpty()) {
        const QString frame = backtrace.first();
        const int at = frame.lastIndexOf(QLatin1Char('@'));
        const int colon = frame.lastIndexOf(QLatin1Char(':'));
        if (at >= 0 && colon > at)
            file = frame.mid(at + 1, colon - at - 1);
    }
    if (file.isEmpty())
        return QString();
    const QString name = RenderEngine::nameInAppPath(file);
    return line > 0 ? name + QStringLiteral(", line %1").arg(line) : name;
}

void RenderEngine::showScriptError(bool maximized)
{
    const QScriptValue exception = scriptEngine.uncaughtException();
    const QStringList backtrace = scriptEngine.uncaughtExceptionBacktrace();
    const QString place = scriptErrorPlace(exception, backtrace, scriptEngine.uncaughtExceptionLineNumber());
    const QString text = (place.isEmpty() ? QString() : place + QStringLiteral(": ")) + exception.toString()
        + QLatin1Char('\n') + backtrace.join(QLatin1Char('\n'));
    scriptEngine.clearExceptions();
    // The box runs an event loop of its own, in which timers go on firing: a failing
    // interval would stack one box on another. While a box is open, further errors only
    // go to the log.
    if (scriptErrorShowing) {
        qCWarning(lcScript).noquote() << "Script Error:" << text;
        return;
    }
    scriptErrorShowing = true;
    const QPointer<RenderEngine> alive(this);
    MessageBoxes::show("Script Error", text.toStdString(), MessageBoxes::Critical, maximized);
    ++scriptRuns; // the box's event loop may have run scripts
    if (alive)
        scriptErrorShowing = false;
}

// `this` of the scripts of an object: its script object, or the global object for none.
QScriptValue RenderEngine::scriptObjectOf(KSObject *object)
{
    return object ? scriptValue(object) : scriptEngine.globalObject();
}

void RenderEngine::Execute(KSObject *object, const QString &code, QString fileName, int lineNumber)
{
    evaluateIn(scriptObjectOf(object), objectProgram(code, fileName, lineNumber));
    if (scriptEngine.hasUncaughtException())
        showScriptError(false);
}

// Script files are named relative to the application directory, whatever they begin with.
bool RenderEngine::readScriptFile(const QString &file, QString &text) const
{
    const QString path = CaseInsensitivePath::resolve(getAppPath() + file);
    // A FIFO or a device would block the engine: only regular files are read.
    if (!CaseInsensitivePath::isRegularFile(path))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&f);
    text = stream.readAll();
    return true;
}

// A script file's translations sit beside it, named after the file and the system locale
// ("scripts/clock.js_de_DE.qm", or a shorter name that QTranslator finds from it). Each
// object loads the translator of a file once; the object removes and deletes it.
void RenderEngine::loadScriptTranslator(KSObject *object, const QString &file)
{
    if (!object || (object->rare().translators && object->rare().translators->contains(file)))
        return;
    const QString script = CaseInsensitivePath::resolve(getAppPath() + file);
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(script + QLatin1Char('_') + QLocale::system().name(),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    KSObject::Rare &rare = object->rareToSet();
    if (!rare.translators)
        rare.translators = new QHash<QString, QTranslator *>;
    rare.translators->insert(file, translator.release());
}

void RenderEngine::ExecuteFromFile(KSObject *object, const QString &file)
{
    QString text;
    if (!readScriptFile(file, text))
        return;
    loadScriptTranslator(object, file);
    Execute(object, text, file);
}

void RenderEngine::CreateFunction(KSObject *object, QString &name, const QString &body, const QString &fileName,
                                  int lineNumber)
{
    if (!object)
        return;
    // "onDrop(e)" defines this.onDrop with the parameter e. The body ends on a line of its
    // own, so that a comment on its last line cannot swallow the closing brace.
    QString parameters = QStringLiteral("()");
    const int paren = name.indexOf(QLatin1Char('('));
    if (paren >= 0) {
        parameters = name.mid(paren);
        name.truncate(paren);
    }
    const QString code = QStringLiteral("this.") % name % QStringLiteral(" = function") % parameters % QLatin1Char('{')
        % body % QStringLiteral("\n}");
    // The body starts on the wrapper's first line, so its lines keep their numbers.
    // When nothing in the text can close the function before its end, all the code does
    // is store a new function under the name. An object without a script value yet keeps
    // the compiled definition until the value is made, once the text is known to parse (a
    // text that does not is run now, so that its error shows at the load as always).
    const bool plainDefinition =
        isIdentifier(name) && !parameters.contains(QLatin1Char('}')) && !body.contains(QLatin1Char('}'));
    if (plainDefinition && object->scripted && !object->scriptObjectMade && isPlainName(object, name)
        && !prototypeHasAccessor(name)) {
        CachedProgram &cached = cachedProgram(code, fileName, lineNumber);
        if (cached.syntax < 0)
            cached.syntax = textParses(code);
        if (cached.syntax) {
            // Objects that wait for this definition alone share one list.
            if (cached.alone.isEmpty())
                cached.alone.append(qMakePair(*functionNames.insert(name), cached.program));
            if (object->pendingFunctions.isEmpty())
                object->pendingFunctions = cached.alone;
            else
                object->pendingFunctions.append(cached.alone.first());
            return;
        }
    }
    scriptValue(object);
    if (plainDefinition) {
        defineFunction(object, name, objectProgram(code, fileName, lineNumber));
        return;
    }
    Execute(object, code, fileName, lineNumber);
}

void RenderEngine::CreateFunctionFromFile(KSObject *object, QString &name, const QString &file)
{
    if (!object)
        return;
    QString text;
    if (!readScriptFile(file, text))
        return;
    CreateFunction(object, name, text, file);
}

QScriptValue RenderEngine::CallFunction(QString function, QList<QScriptValue> arguments)
{
    QScriptValue thisObject;
    QScriptValue callee;
    const int dot = function.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        // "a.b.f": f of whatever "a.b" names, with that as `this`.
        thisObject = evaluateIn(scriptEngine.globalObject(), function.left(dot));
        if (scriptEngine.hasUncaughtException()) {
            scriptEngine.clearExceptions();
            return QScriptValue();
        }
        if (!thisObject.isValid() || wrapsDeletedObject(thisObject))
            return QScriptValue();
        callee = thisObject.property(function.mid(dot + 1));
        if (!callee.isValid())
            return QScriptValue();
    } else {
        callee = scriptEngine.globalObject().property(function);
    }
    const QScriptValue result = callIn(thisObject, callee, arguments);
    if (scriptEngine.hasUncaughtException())
        showScriptError(true);
    return result;
}

QScriptValue RenderEngine::CallFunction(KSObject *object, QString function, QList<QScriptValue> arguments)
{
    if (object && object->markedForDeletion)
        return QScriptValue();
    // An object without a script value has nothing to call unless a handler waits for
    // the value or the name reaches further than the object's own plain names.
    if (object && object->scripted && !object->scriptObjectMade && !function.contains(QLatin1Char('.'))
        && !hasScriptFunction(object, function))
        return QScriptValue();
    const QScriptValue self = scriptObjectOf(object);
    if (!self.isObject())
        return QScriptValue();
    QScriptValue thisObject = self;
    QScriptValue callee;
    const int dot = function.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        thisObject = evaluateIn(self, function.left(dot));
        if (scriptEngine.hasUncaughtException()) {
            scriptEngine.clearExceptions();
            return QScriptValue();
        }
        if (!thisObject.isValid())
            return QScriptValue();
        callee = thisObject.property(function.mid(dot + 1));
    } else {
        callee = plainProperty(object, function);
    }
    if (!callee.isValid())
        return QScriptValue();
    const QScriptValue result = callIn(thisObject, callee, arguments);
    if (scriptEngine.hasUncaughtException())
        showScriptError(true);
    return result;
}

QScriptValue RenderEngine::CallFunction(QScriptValue thisObject, QScriptValue function, QList<QScriptValue> arguments)
{
    if (!function.isFunction() || !thisObject.isValid() || wrapsDeletedObject(thisObject))
        return QScriptValue();
    const QScriptValue result = callIn(thisObject, function, arguments);
    if (scriptEngine.hasUncaughtException())
        showScriptError(true);
    return result;
}

QScriptValue RenderEngine::GetVariable(QString expression)
{
    return GetVariable(nullptr, expression);
}

QScriptValue RenderEngine::GetVariable(KSObject *object, QString expression)
{
    // A failing expression gives its exception's value and shows nothing.
    const QScriptValue result = evaluateIn(scriptObjectOf(object), expression);
    scriptEngine.clearExceptions();
    return result;
}

void RenderEngine::SetVariable(QString name, QScriptValue value)
{
    SetVariable(nullptr, name, value);
}

void RenderEngine::SetVariable(KSObject *object, QString name, QScriptValue value)
{
    QScriptValue target = scriptObjectOf(object);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        target = evaluateIn(target, name.left(dot));
        const bool failed = scriptEngine.hasUncaughtException();
        scriptEngine.clearExceptions();
        if (failed || !target.isValid())
            return;
        name = name.mid(dot + 1);
    }
    target.setProperty(name, value, QScriptValue::KeepExistingFlags);
}

void RenderEngine::registerEventHandler(QScriptValue ksObject, QScriptValue function, QString evtName)
{
    if (!ksObject.isValid() || !function.isValid())
        return;
    KSObject *object = widgetObject(ksObject);
    if (!object || object->markedForDeletion)
        return;
    auto *record = new EventHandlerRecord; // owned by the engine through handlersByEvent
    record->object = object;
    record->function = function;
    record->eventName = evtName;
    QHash<KSObject *, EventHandlerRecord *> *&table = handlersByEvent[evtName];
    if (!table)
        table = new QHash<KSObject *, EventHandlerRecord *>;
    EventHandlerRecord *previous = table->value(object);
    table->insert(object, record);
    if (!object->eventHandlers)
        object->eventHandlers = new QHash<QString, EventHandlerRecord *>;
    object->eventHandlers->insert(evtName, record);
    if (previous)
        deleteHandlerRecord(previous);
}

void RenderEngine::unregisterEventHandler(QScriptValue ksObject, QString evtName)
{
    KSObject *object = widgetObject(ksObject);
    QHash<KSObject *, EventHandlerRecord *> *table = handlersByEvent.value(evtName);
    if (!object || !table)
        return;
    EventHandlerRecord *record = table->take(object);
    if (table->isEmpty()) {
        handlersByEvent.remove(evtName);
        delete table;
    }
    if (object->eventHandlers)
        object->eventHandlers->remove(evtName);
    if (record)
        deleteHandlerRecord(record);
}

// A record dropped while events are dispatched stays allocated until the outermost
// dispatch ends, so that a dispatch never meets a freed record, nor a new record at a
// freed one's address.
void RenderEngine::deleteHandlerRecord(EventHandlerRecord *record)
{
    if (raiseDepth > 0)
        retiredHandlers.append(record);
    else
        delete record;
}

void RenderEngine::RaiseEvent(QString &eventName, QList<QScriptValue> arguments)
{
    const QString name = eventName;
    const QHash<KSObject *, EventHandlerRecord *> *table = handlersByEvent.value(name);
    if (!table)
        return;
    // Handlers may register, unregister and remove objects while the event is raised: the
    // dispatch runs over a snapshot and calls only records that are still registered, so
    // handlers registered meanwhile wait for the next event.
    QVector<QPair<KSObject *, EventHandlerRecord *>> snapshot;
    snapshot.reserve(table->size());
    for (auto it = table->cbegin(); it != table->cend(); ++it)
        snapshot.append(qMakePair(it.key(), it.value()));
    ++raiseDepth;
    for (const auto &entry : qAsConst(snapshot)) {
        const QHash<KSObject *, EventHandlerRecord *> *current = handlersByEvent.value(name);
        if (!current || current->value(entry.first) != entry.second)
            continue;
        KSObject *object = entry.second->object.data();
        if (!object || object->markedForDeletion)
            continue;
        CallFunction(scriptValue(object), entry.second->function, arguments);
    }
    if (--raiseDepth == 0) {
        qDeleteAll(retiredHandlers);
        retiredHandlers.clear();
    }
}

// ---------------------------------------------------------------------------------------
// Script timers.

QScriptValue RenderEngine::setInterval(QScriptValue expression, int delay, bool stopOnSuspend, QScriptValue context)
{
    if (!expression.isString() && !expression.isFunction())
        return QScriptValue(-1);
    if (suspended && stopOnSuspend)
        return QScriptValue(-1);
    return startTimerRecord(intervals, expression, delay, stopOnSuspend, context);
}

QScriptValue RenderEngine::setInterval(QScriptValue expression, int delay, bool stopOnSuspend)
{
    return setInterval(expression, delay, stopOnSuspend, QScriptValue());
}

QScriptValue RenderEngine::setInterval(QScriptValue expression, int delay)
{
    return setInterval(expression, delay, false, QScriptValue());
}

QScriptValue RenderEngine::setTimeout(QScriptValue expression, int delay, QScriptValue context)
{
    if (!expression.isString() && !expression.isFunction())
        return QScriptValue(-1);
    return startTimerRecord(timeouts, expression, delay, false, context);
}

QScriptValue RenderEngine::setTimeout(QScriptValue expression, int delay)
{
    return setTimeout(expression, delay, QScriptValue());
}

QScriptValue RenderEngine::startTimerRecord(QHash<int, TimerRecord *> &table, const QScriptValue &expression,
                                            int delay, bool stopOnSuspend, const QScriptValue &context)
{
    // Qt starts no timer for a negative delay; the script learns it as for any refusal.
    if (delay < 0)
        return QScriptValue(-1);
    auto record = std::make_unique<TimerRecord>();
    record->delay = delay;
    record->expression = expression;
    record->stopOnSuspend = stopOnSuspend;
    record->context = context;
    if (!context.isValid() || context.isNull() || context.isUndefined()) {
        // By default the code runs with the `this` of the script that started the timer,
        // so a widget's timers end with the widget.
        QScriptContext *current = scriptEngine.currentContext();
        QScriptContext *caller = current ? current->parentContext() : nullptr;
        record->context = caller ? caller->thisObject() : scriptEngine.globalObject();
    }
    // Intervals of whole seconds (a clock's) wait for the turn of the second of the system
    // clock, so that the clocks of a Today screen, opened at different times, tick at once:
    // the process wakes once a second for all of them. Other intervals and time-outs keep
    // Qt's usual timers.
    const bool wholeSeconds = &table == &intervals && delay >= 1000 && delay % 1000 == 0;
    record->timerId = startTimer(delay, wholeSeconds ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    if (record->timerId == 0)
        return QScriptValue(-1);
    const int id = record->timerId;
    table.insert(id, record.release()); // the table owns the record from here
    return QScriptValue(id);
}

QScriptValue RenderEngine::clearInterval(int timerId)
{
    TimerRecord *record = intervals.take(timerId);
    if (!record)
        return QScriptValue(false);
    killTimer(record->timerId);
    delete record;
    return QScriptValue(true);
}

QScriptValue RenderEngine::clearTimeout(int timerId)
{
    TimerRecord *record = timeouts.take(timerId);
    if (!record)
        return QScriptValue(false);
    killTimer(record->timerId);
    delete record;
    return QScriptValue(true);
}

// A timer dies with its code or with the object it runs for.
bool RenderEngine::isDead(const TimerRecord *record) const
{
    return !record->expression.isValid() || !record->context.isValid() || wrapsDeletedObject(record->context);
}

void RenderEngine::runTimerRecord(const TimerRecord *record)
{
    // The code may clear its own timer, which deletes the record: run from copies.
    const QScriptValue expression = record->expression;
    const QScriptValue context = record->context;
    if (expression.isString())
        evaluateIn(context, expression.toString());
    else
        callIn(context, expression, QList<QScriptValue>());
    if (scriptEngine.hasUncaughtException())
        showScriptError(true);
}

void RenderEngine::endTimerRecords(QHash<int, TimerRecord *> &table)
{
    for (TimerRecord *record : qAsConst(table)) {
        killTimer(record->timerId);
        delete record;
    }
    table.clear();
}

void RenderEngine::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    if (TimerRecord *record = intervals.value(id)) {
        if (isDead(record)) {
            killTimer(id);
            intervals.remove(id);
            delete record;
            return;
        }
        runTimerRecord(record);
        return;
    }
    // A time-out fires once; it leaves its table before it runs, so that its own code
    // cannot clear it.
    killTimer(id);
    const std::unique_ptr<TimerRecord> record(timeouts.take(id));
    if (!record || isDead(record.get()))
        return;
    runTimerRecord(record.get());
}

// ---------------------------------------------------------------------------------------
// Click sounds, haptics, dates, ticks and the orientation sensor.

void RenderEngine::cacheSounds()
{
    if (!clickSoundsEnabled || !cachedSoundNames.isEmpty())
        return;
    QString name = QStringLiteral("sounds/click.wav");
    resourceManager.GetSound(name);
    cachedSoundNames.append(name);
}

void RenderEngine::cacheSound(QString file)
{
    if (!file.startsWith(QLatin1Char('\\')) && !file.startsWith(QLatin1Char('/')))
        file.prepend(getAppPath());
    file = file.toLower();
    if (cachedSoundNames.contains(file))
        return;
    if (clickSoundsEnabled)
        resourceManager.GetSound(file);
    cachedSoundNames.append(file);
}

void RenderEngine::setPlaySounds(bool on)
{
    if (on == clickSoundsEnabled)
        return;
    for (const QString &cached : qAsConst(cachedSoundNames)) {
        QString name = cached;
        if (on)
            resourceManager.GetSound(name);
        else
            resourceManager.RemoveSound(name);
    }
    clickSoundsEnabled = on;
}

void RenderEngine::vibrate(int ms)
{
    if (ms == -1)
        ms = hapticFeedbackMs;
    // Gone after Unload, which may run on the GUI thread while the command thread asks
    // for a vibration: the motor is used and deleted under the same lock.
    QMutexLocker lock(&vibratorLock);
    if (vibrator)
        vibrator->vibrate(ms);
}

QScriptValue RenderEngine::formatDate(QScriptValue d, QScriptValue format)
{
    if (!d.isDate() || !format.isString())
        return scriptEngine.nullValue();
    // A clock formats its time every second: the local time comes from LocalTime, which
    // looks at the time zone once per tick. Qt's own conversion, which looks at it on every
    // call, stays for the zone's name ("t") and for the years LocalTime leaves to it.
    const QString pattern = format.toString();
    const qsreal msecs = d.toNumber();
    QDateTime date;
    if (!pattern.contains(QLatin1Char('t')) && qAbs(msecs) < 1e15) // NaN for an invalid date
        date = LocalTime::at(qint64(msecs));
    if (!date.isValid())
        date = d.toDateTime();
    if (!date.isValid())
        return scriptEngine.nullValue();
    return QScriptValue(date.toString(pattern));
}

unsigned int RenderEngine::getTicks()
{
    return TickCount::now();
}

void RenderEngine::setSensorsEnabled(bool enabled)
{
    sensorsAllowed = enabled;
    if (!enabled && sensor) {
        delete sensor;
        sensor = nullptr;
        sensorUseCount = 0;
    }
}

bool RenderEngine::enableSensors(bool v)
{
    if (!sensorsAllowed)
        return false;
    if (v) {
        if (sensorUseCount == 0) {
            sensor = new Sensor(this);
            sensorsAllowed = sensor->isValid();
            if (sensorsAllowed) {
                connect(sensor, &Sensor::orientationChanged, this, &RenderEngine::orientationChanged);
                sensorUseCount = 1;
            } else {
                delete sensor;
                sensor = nullptr;
            }
        } else {
            ++sensorUseCount;
        }
    } else if (sensorUseCount == 1) {
        sensorUseCount = 0;
        delete sensor;
        sensor = nullptr;
        sensorsAllowed = false;
    } else if (sensorUseCount > 1) {
        --sensorUseCount;
    }
    return sensorsAllowed;
}

void RenderEngine::getVector(QScriptValue v)
{
    if (sensor && v.isQObject())
        sensor->getVector(qobject_cast<Vector *>(v.toQObject()));
}

int RenderEngine::getOrientation()
{
    return sensor ? sensor->getOrientation() : OrientationNoSensor;
}

void RenderEngine::registerOrientationEventHandler(QScriptValue object, QScriptValue function)
{
    if (sensor)
        registerEventHandler(object, function, QStringLiteral("OrientationChanged"));
}

void RenderEngine::unregisterOrientationEventHandler(QScriptValue object)
{
    if (sensor)
        unregisterEventHandler(object, QStringLiteral("OrientationChanged"));
}

void RenderEngine::orientationChanged(Orientation o)
{
    QString name = QStringLiteral("OrientationChanged");
    RaiseEvent(name, QList<QScriptValue>() << QScriptValue(static_cast<int>(o)));
}

void RenderEngine::Suspend()
{
    suspended = true;
    // Intervals marked so end here, as by clearInterval; Resume does not bring them back.
    const QList<int> ids = intervals.keys();
    for (int id : ids) {
        TimerRecord *record = intervals.value(id);
        if (record->stopOnSuspend) {
            killTimer(id);
            intervals.remove(id);
            delete record;
        }
    }
    // Endless animations stand still; counted ones run to their end.
    const QList<QTimeLine *> running = timeLines.keys();
    for (QTimeLine *timeLine : running) {
        if (timeLine->state() == QTimeLine::Running && timeLine->loopCount() == 0) {
            timeLine->setPaused(true);
            pausedTimeLines.append(timeLine);
        }
    }
    emit Suspended();
    QString name = QStringLiteral("Suspended");
    RaiseEvent(name, QList<QScriptValue>());
}

void RenderEngine::Resume()
{
    suspended = false;
    const QList<QTimeLine *> paused = pausedTimeLines;
    pausedTimeLines.clear();
    for (QTimeLine *timeLine : paused)
        timeLine->setPaused(false);
    emit Resumed();
    QString name = QStringLiteral("Resumed");
    RaiseEvent(name, QList<QScriptValue>());
}

void RenderEngine::Unload()
{
    const QList<KSObject *> objects = topLevelObjects.values();
    for (KSObject *object : objects)
        Remove(object, true);
    endTimerRecords(intervals);
    endTimerRecords(timeouts);
    timeLines.clear();
    pausedTimeLines.clear();
    for (QHash<KSObject *, EventHandlerRecord *> *table : qAsConst(handlersByEvent)) {
        for (EventHandlerRecord *record : qAsConst(*table))
            deleteHandlerRecord(record);
        delete table;
    }
    handlersByEvent.clear();
    {
        QMutexLocker lock(&vibratorLock);
        delete vibrator;
        vibrator = nullptr;
    }
    if (sensor) {
        delete sensor;
        sensor = nullptr;
        sensorUseCount = 0;
    }
    for (const QString &cached : qAsConst(cachedSoundNames)) {
        QString name = cached;
        resourceManager.RemoveSound(name);
    }
}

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
    // A handler of the load ("onLoad", a Script element) may have removed the object
    // again: it is on its way out and nothing registers it.
    if (result && result->markedForDeletion)
        result = nullptr;
    if (!parent && result)
        topLevelObjects.insert(result->id, result);
    loadInProgress = false;
    return result;
}

// An object file that is not there makes the load fail in silence for the user (a widget
// whose file is gone just snaps back into the bar): the log names it, once per file.
void RenderEngine::reportMissingFile(const QString &file)
{
    if (CaseInsensitivePath::isRegularFile(file) || missingFilesReported.contains(file))
        return;
    missingFilesReported.insert(file);
    qCWarning(lcEngine).noquote() << "object file not found:" << file;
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
    // The script object is made around the placeholder and given the object at once: a
    // script object made for the widget object itself would also be entered among the
    // engine's wrapped QObjects and connected to the object's destruction, which only
    // scripts that connect to the object's signals need (the engine does it for them).
    // Between it and the common prototype sits the object that shows its children by id.
    object->scriptObject = scriptEngine.newQObject(&wrapperPlaceholder, QScriptEngine::QtOwnership, objectWrapOptions);
    object->scriptObjectMade = true;
    if (!childNames)
        childNames = std::make_unique<ScriptChildNames>(this);
    QScriptValue children = scriptEngine.newObject(childNames.get(), object->scriptObject);
    children.setPrototype(object->scriptObject.prototype());
    object->scriptObject.setPrototype(children);
    releasePlaceholder(object);

    // Its tree links and the handlers its file gave it, in this order. Nothing of scripts is
    // on the new value: as long as no script runs meanwhile (making a parent's value first
    // may run one), a name that is no member of the object and that the common prototype
    // has no getter or setter under goes on while the value holds the placeholder (see
    // holdPlaceholder), kept from one such name to the next; and a handler's definition,
    // which only stores a function, counts as no script run. Other names take the usual way.
    const int runs = scriptRuns;
    bool held = false;
    const auto release = [&] {
        if (held)
            releasePlaceholder(object);
        held = false;
    };
    const auto quick = [&](const QString &name) {
        if (runs != scriptRuns || !isPlainName(object, name) || prototypeHasAccessor(name)) {
            release();
            return false;
        }
        if (!held)
            scriptEngine.newQObject(object->scriptObject, &wrapperPlaceholder, QScriptEngine::QtOwnership,
                                    objectWrapOptions);
        held = true;
        return true;
    };
    const auto link = [&](const QString &name, KSObject *target) {
        if (target->scripted && !target->scriptObjectMade)
            release(); // making it may run scripts
        const QScriptValue value = scriptValue(target);
        if (quick(name))
            object->scriptObject.setProperty(name, value, QScriptValue::KeepExistingFlags);
        else
            setPlainProperty(object, name, value);
    };
    if (!object->scriptLinksDropped) {
        if (object->parent)
            link(QStringLiteral("parent"), object->parent);
        if (KSObject *root = object->root.data())
            link(QStringLiteral("root"), root);
        if (object->main)
            link(QStringLiteral("main"), object->main);
    }
    if (!object->pendingFunctions.isEmpty()) {
        QVector<QPair<QString, QScriptProgram>> pending;
        pending.swap(object->pendingFunctions);
        for (const auto &function : qAsConst(pending)) {
            if (quick(function.first)) {
                scriptEngine.clearExceptions();
                QScriptContext *context = scriptEngine.pushContext();
                context->setThisObject(object->scriptObject);
                scriptEngine.evaluate(function.second);
                scriptEngine.popContext();
            } else {
                defineFunction(object, function.first, function.second);
            }
        }
    }
    release();
    return object->scriptObject;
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

    KSObject *oldParent = object->parent;
    unnameInParent(object, oldParent);
    if (object->scriptObjectMade) {
        if (oldParent)
            setPlainProperty(object, QStringLiteral("parent"), QScriptValue());
        if (object->root && object->root.data() != object)
            setPlainProperty(object, QStringLiteral("root"), QScriptValue());
        if (object->main)
            setPlainProperty(object, QStringLiteral("main"), QScriptValue());
    }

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
        ++scriptRuns;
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

    object->scriptLinksDropped = false;
    nameInParent(object);
    if (object->scriptObjectMade) {
        if (newParent)
            setPlainProperty(object, QStringLiteral("parent"), scriptValue(newParent));
        if (object->root && object->root.data() != object)
            setPlainProperty(object, QStringLiteral("root"), scriptValue(object->root.data()));
        if (object->main)
            setPlainProperty(object, QStringLiteral("main"), scriptValue(object->main));
    }

    const QList<KSObject *> children = object->children;
    for (KSObject *child : children)
        UpdateParents(child, object->root.data(), object->main, oldRoot);
    object->emitParentChanged();
}

void RenderEngine::UpdateParents(KSObject *object, KSObject *newRoot, KSObject *newMain, KSObject *oldRoot)
{
    if (object->root.data() == oldRoot) {
        object->root = newRoot;
        if (newRoot && object->scriptObjectMade)
            setPlainProperty(object, QStringLiteral("root"), scriptValue(newRoot));
    }
    object->main = newMain;
    if (newMain && object->scriptObjectMade)
        setPlainProperty(object, QStringLiteral("main"), scriptValue(newMain));
    const QList<KSObject *> children = object->children;
    for (KSObject *child : children)
        UpdateParents(child, newRoot, newMain, oldRoot);
    object->emitParentChanged();
}

void RenderEngine::TimeLineCreated(QTimeLine *timeLine)
{
    timeLines.insert(timeLine, timeLine);
    // Every key-frame time line of the engine steps on one frame clock, so that a frame
    // of many moves is painted once.
    if (!frameClock)
        frameClock = new FrameClock(this);
    frameClock->drive(timeLine);
}

void RenderEngine::TimeLineDeleted(QTimeLine *timeLine)
{
    if (timeLines.remove(timeLine) && suspended)
        pausedTimeLines.removeOne(timeLine);
    timeLine->deleteLater();
}
