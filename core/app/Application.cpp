/*
 * Application is the engine's graphics view inside the AppContainer, and the object every provider
 * and other thread reaches the engine through. Construction waits for the system's API-ready
 * event, sets up settings, finds the Today item, desktop and tray windows, and creates the script
 * proxy and command thread before loading providers. The first resizeApp() finishes the start in
 * EndInitialize(); later resizes keep the view and scene in step with the container and raise the
 * landscape and full-screen changes. Other threads post custom events that customEvent() runs on
 * the GUI thread, answering waiters. CleanUp(), run once from aboutToQuit or the destructor, stops
 * the threads, unloads the engine and deletes every provider in load order.
 */
#include "Application.h"

#include "AppContainer.h"
#include "AppScriptProxy.h"
#include "ApplicationEvents_p.h"
#include "DeviceMessageBox.h"
#include "DeviceWindows.h"
#include "FunctionExecutionThread.h"
#include "GestureParam.h"
#include "IProvider.h"
#include "InputPanel.h"
#include "MessageBoxes.h"
#include "NamedEvent.h"
#include "PWThread.h"
#include "PointToPointQueue.h"
#include "PowerNotifications.h"
#include "Registry.h"
#include "SettingsFile.h"
#include "SystemMetrics.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QPixmap>
#include <QSettings>
#include <QThread>
#include <QTranslator>

#include <cstdio>

// The Application built last; the destructor clears it only while it still points at that object.
Application *Application::ainstance = nullptr;

namespace {

// A change of this value posts a FocusChangedEvent, so focusChanged() runs on the GUI thread.
const char *const ActiveApplicationKey = "System\\State\\Shell";
const char *const ActiveApplicationValue = "Active Application";

// In a person's run every box the system shows is a real modal Qt message box, shown on
// the GUI thread with the icon and buttons of its kind. An information or critical box
// asked for by another thread is handed over and not waited for; a question asked by
// another thread waits for its answer, unless the application is already going down.
int execMessageBox(const MessageBoxes::Record &box)
{
    // The box belongs over the Today screen, not wherever the window system would put it.
    DeviceMessageBox mb(box.kind == MessageBoxes::Critical   ? QMessageBox::Critical
                        : box.kind == MessageBoxes::Question ? QMessageBox::Question
                                                             : QMessageBox::Information,
                        QString::fromStdString(box.title), QString::fromStdString(box.text),
                        box.kind == MessageBoxes::Question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                        &IApplication::deviceScreen, box.maximized);
    // exec() blocks in a nested event loop until the box is closed.
    const int button = mb.exec();
    // Any box that is not a question reports IDOK whatever closed it; a question maps Yes to IDYES
    // and any other close, such as Escape, to IDNO.
    if (box.kind != MessageBoxes::Question)
        return static_cast<int>(IDOK);
    return button == QMessageBox::Yes ? static_cast<int>(IDYES) : static_cast<int>(IDNO);
}

void installMessageBoxHandler()
{
    // While MessageBoxes::sinkActive() reports true, the current handler is kept and no Qt box is
    // installed.
    if (MessageBoxes::sinkActive())
        return;
    MessageBoxes::setHandler([](const MessageBoxes::Record &box) {
        const bool question = box.kind == MessageBoxes::Question;
        QCoreApplication *app = QCoreApplication::instance();
        // With no QCoreApplication no box can show: a question answers IDNO, any other kind IDOK.
        if (!app)
            return static_cast<int>(question ? IDNO : IDOK);
        if (QThread::currentThread() == app->thread())
            return execMessageBox(box);
        if (!question) {
            // The record is captured by value, so the queued box does not depend on the caller's
            // record after this returns.
            QMetaObject::invokeMethod(app, [box] { execMessageBox(box); }, Qt::QueuedConnection);
            return static_cast<int>(IDOK);
        }
        // During closing down a question from another thread answers IDNO at once instead of
        // blocking on the GUI thread.
        if (QCoreApplication::closingDown())
            return static_cast<int>(IDNO);
        int answer = IDNO;
        // BlockingQueuedConnection holds the caller until the lambda has run on the GUI thread, so
        // the reference to answer stays valid while it is written.
        QMetaObject::invokeMethod(app, [box, &answer] { answer = execMessageBox(box); },
                                  Qt::BlockingQueuedConnection);
        return answer;
    });
}

} // namespace

// Set by the Application constructor; the IApplication destructor clears it only when it is this
// object.
IApplication *IApplication::_instance = nullptr;

IApplication::IApplication(QWidget *parent) : QGraphicsView(parent) {}

IApplication::~IApplication()
{
    if (_instance == this)
        _instance = nullptr;
}

QRect IApplication::deviceScreen()
{
    // Empty rect when there is no instance or its parent widget is not an AppContainer;
    // DeviceMessageBox gets this function as its screen source.
    const auto *container = _instance ? qobject_cast<AppContainer *>(_instance->parentWidget()) : nullptr;
    return container ? container->deviceScreen() : QRect();
}

QObject *IApplication::providerObject(const QString &name)
{
    return _instance ? _instance->providerObjects.value(name) : nullptr;
}

Application::Application(AppContainer *c) : IApplication(c), container(c)
{
    // Both instance pointers are set before Initialize(), so anything it runs that asks for the
    // instance finds this object.
    _instance = this;
    ainstance = this;
    firstResizeDone = false;

    // Reserves each fixed event number with Qt so registerEventType() elsewhere does not hand the
    // same number out; the returned numbers are not used.
    for (int type : {SetVariableEventType, GetVariableEventType, CallFunctionEventType, CallFunction2EventType,
                     UnLoadEventType, RaiseEventEventType, ExecuteEventType, FullscreenEventType})
        QEvent::registerEventType(type);

    // CleanUp() also runs from the destructor; its cleanedUp flag makes the second call return at
    // once.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Application::CleanUp);
    connect(&engine, &RenderEngine::Gesture, this, &Application::DoGesture);
    connect(&engine, &RenderEngine::dragLockChanging, this, &IApplication::dragLockChanging);

    fullscreenState = false;
    fullscreenChangePending = false;
    hideTray = false;

    // Installed before Initialize(), so a box asked for while providers load goes through the Qt
    // handler.
    installMessageBoxHandler();
    Initialize();
}

Application::~Application()
{
    CleanUp();
    // Events still queued for us carry script values: they go while the engine is alive.
    QCoreApplication::removePostedEvents(this);
    // Translators added by loadTranslator() are owned by this map; the Qt translator from
    // Initialize() is a child of this object.
    qDeleteAll(translators);
    translators.clear();
    if (ainstance == this)
        ainstance = nullptr;
}

bool Application::Initialize()
{
    threadedCommands = true;

    // Blocks with no time limit until the API-ready event is set; when it cannot be opened,
    // start-up goes on without waiting after printing the error code.
    if (HANDLE apiReady = NamedEvent::open("system/events/notify/APIReady")) {
        NamedEvent::wait(apiReady, NamedEvent::Infinite);
        NamedEvent::close(apiReady);
    } else {
        // The engine's one diagnostic line, on the standard error stream where the device
        // has its debug output (not a logging category, which is off by default).
        std::fprintf(stderr, "Failed to open hWMGREvent %d\n", static_cast<int>(NamedEvent::lastError()));
        std::fflush(stderr);
    }

    powerThread = nullptr;

    QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestrox.local"));
    // Every default-constructed QSettings below reads and writes INI files.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Nothing reads the settings before their files are checked.
    settingsFile = std::make_unique<SettingsFile>();

    // The Today item window is the container's parent; walking parents to the root gives the
    // desktop window, e.g. container → item → root, so top is the root. Full screen is only
    // allowed when that root is the "DesktopExplorerWindow".
    todayItemWindow = container ? DeviceWindows::parent(container->containerWindow()) : 0;
    HWND top = todayItemWindow;
    while (top && DeviceWindows::parent(top))
        top = DeviceWindows::parent(top);
    desktopWindow = top;
    embeddedInDesktop = top != 0 && top == DeviceWindows::findWindow("DesktopExplorerWindow");

    powerQueue = 0;
    // The event CleanUp() sets to make the power thread end.
    powerStopEvent = NamedEvent::create(false, false);

    setScene(&engine.scene);

    auto *qtTranslator = new QTranslator(this);
    // Qt's own translations for the system locale; the translator is kept only when the file
    // loads.
    if (qtTranslator->load(QStringLiteral("qt_") + QLocale::system().name(),
                           QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTranslator);
    else
        delete qtTranslator;

    // The Today screen has no border: the scene fills the container pixel for pixel.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setRenderHint(QPainter::TextAntialiasing);

    // The proxy has no QObject parent and QtOwnership, so the script engine never deletes it;
    // CleanUp() deletes it after engine.Unload(). The proxy's isVGA slot is also put on the global
    // object so scripts call isVGA() directly.
    scriptProxy = new AppScriptProxy(this);
    QScriptValue proxy = engine.CreateClass(QStringLiteral("ScriptProxy"), scriptProxy,
                                            QScriptValue::SkipInEnumeration, QScriptEngine::QtOwnership);
    engine.getScriptEngine()->globalObject().setProperty(QStringLiteral("isVGA"),
                                                         proxy.property(QStringLiteral("isVGA")),
                                                         QScriptValue::SkipInEnumeration);

    // Created before the providers load but started only in EndInitialize().
    commandThread = new FunctionExecutionThread(this);

    loadProviders();

    // The callback only posts an event, which Qt allows from any thread; the work happens in
    // customEvent().
    activeAppNotification = Registry::notify(Registry::HKEY_CURRENT_USER, ActiveApplicationKey,
                                             ActiveApplicationValue, [] {
                                                 if (IApplication *app = IApplication::instance())
                                                     QCoreApplication::postEvent(app, new FocusChangedEvent);
                                             });

    // Hiding the tray is on unless the settings say otherwise.
    hideTray = QSettings().value(QStringLiteral("main/hideTray"), true).toBool();

    // The tray is the first child of the desktop window's first child. Its rect is saved so
    // CleanUp() and configChanged() can move it back to trayRect.top; hiding moves it to the
    // screen height, below the visible screen.
    trayWindow = desktopWindow ? DeviceWindows::firstChild(DeviceWindows::firstChild(desktopWindow)) : 0;
    if (trayWindow) {
        trayRect = DeviceWindows::windowRect(trayWindow);
        if (hideTray)
            moveTray(SystemMetrics::screenHeight());
    }

    // At start the engine counts as active only when the desktop window is in the foreground.
    active = DeviceWindows::foregroundWindow() == desktopWindow && desktopWindow != 0;

    QCoreApplication::addLibraryPath(RenderEngine::getAppPath());

    // Stays false until EndInitialize(); until then AppScriptProxy::Invoke runs every call on the
    // GUI thread.
    initialized = false;
    return true;
}

void Application::moveTray(int y)
{
    // Only the position changes: x is always 0, and size and z-order are kept.
    if (trayWindow)
        DeviceWindows::setWindowPos(trayWindow, 0, y, 0, 0, DeviceWindows::NoSize | DeviceWindows::NoZOrder);
}

bool Application::onGuiThread() const
{
    return QThread::currentThread() == thread();
}

void Application::resizeApp(const QSize &size)
{
    const int screenHeight = SystemMetrics::screenHeight();
    // The first resize finishes start-up. Example: size 240×320, y() 26, screen height 320 gives
    // height min(294, 320) = 294. On VGA the kinetic speed doubles and the drag threshold is twice
    // the engine's value.
    if (!firstResizeDone) {
        const int height = qMin(size.height() - y(), screenHeight);
        if (isVGA()) {
            engine.setDoubleKineticSpeed(true);
            engine.setDragStartPixels(2 * engine.dragStartPixels());
        }
        firstResizeDone = true;
        EndInitialize(QSize(size.width(), height));
        return;
    }

    // A size wider than the screen plus one dialog frame, or taller than the screen plus one, is
    // ignored entirely.
    if (size.width() > SystemMetrics::screenWidth() + SystemMetrics::get(SM_CXDLGFRAME)
        || size.height() > screenHeight + SystemMetrics::get(SM_CYDLGFRAME))
        return;

    int height = size.height();
    // In full screen the whole height is used; otherwise it is cut as on the first resize.
    if (!fullscreen())
        height = qMin(size.height() - y(), screenHeight);
    resize(size.width(), height);
    if (scene())
        scene()->setSceneRect(0, 0, size.width(), height);
    // The tray is moved below the screen again after every accepted resize while hiding or full
    // screen is on.
    if ((hideTray || fullscreenState) && trayWindow)
        moveTray(screenHeight);
    // fullscreenChanged is emitted on the first resize after setFullscreen() changed the state, so
    // receivers see the new size.
    if (fullscreenChangePending) {
        fullscreenChangePending = false;
        emit fullscreenChanged(fullscreen());
    }
    // Compared with the previous resize; since landscape means width greater than height, a square
    // view counts as portrait. Scripts get "LandscapeChanged" with the new value only on a change.
    if (landscape() != landscapeState) {
        const bool now = landscape();
        emit landscapeChanged(now);
        QString event = QStringLiteral("LandscapeChanged");
        engine.RaiseEvent(event, QList<QScriptValue>() << QScriptValue(now));
    }
    landscapeState = landscape();
}

void Application::EndInitialize(QSize size)
{
    resize(size);
    if (scene())
        scene()->setSceneRect(0, 0, size.width(), size.height());
    landscapeState = landscape();

    // The table's providers in load order; replaced ones are no longer started.
    QList<IProvider *> started;
    // A provider whose name now maps to a later loaded provider of that name is skipped in both
    // initialization passes.
    for (IProvider *provider : qAsConst(loadedProviders)) {
        if (providers.value(provider->name()) == provider)
            started << provider;
    }
    for (IProvider *provider : qAsConst(started))
        provider->BeginInitialize();

    // When the queue cannot be made, there is no power thread and no PowerEvent ever arrives.
    powerQueue = PointToPointQueue::create("PowerEventWaitQueue", true, 20, 1024);
    if (powerQueue) {
        powerThread = new PWThread(powerQueue, this, powerStopEvent);
        powerThread->start(QThread::InheritPriority);
        powerNotification = PowerNotifications::request(powerQueue, PBT_TRANSITION | PBT_RESUME);
    }

    show();

    // Posted rather than called, so full screen is set from the event loop after the view has been
    // shown.
    if (QSettings().value(QStringLiteral("main/fullscreen"), false).toBool())
        QCoreApplication::postEvent(this, new FullscreenEvent(true));

    if (commandThread)
        commandThread->start(QThread::InheritPriority);

    for (IProvider *provider : qAsConst(started))
        provider->EndInitialize();

    initialized = true;
}

void Application::CleanUp()
{
    // cleanedUp stays set, so every later call returns here.
    if (cleanedUp)
        return;
    cleanedUp = true;

    // From here on the GUI thread waits for other threads: no further queued command
    // starts (the one in progress ends, the rest are not run), and nobody may wait for the
    // GUI thread. The stop comes first, so that a command that gives up waiting cannot
    // be followed by the next one.
    if (commandThread)
        commandThread->requestStop();
    {
        // Setting the flag under the mutex and waking every waiter releases threads blocked on
        // crossThreadAnswered.
        QMutexLocker lock(&crossThreadMutex);
        shutdownBegun = true;
        crossThreadAnswered.wakeAll();
    }

    if (activeAppNotification) {
        Registry::closeNotification(activeAppNotification);
        activeAppNotification = 0;
    }
    // Puts the tray back at its saved top.
    if ((hideTray || fullscreenState) && trayWindow)
        moveTray(trayRect.top);
    // Does nothing unless full screen is on and the engine sits in the desktop.
    setFullscreen(false);
    if (powerStopEvent)
        NamedEvent::set(powerStopEvent);
    // The stop event is set first so the power thread can end; it is waited for before its
    // notification request and queue are closed.
    if (powerThread) {
        powerThread->wait();
        delete powerThread;
        powerThread = nullptr;
        PowerNotifications::stop(powerNotification);
        powerNotification = 0;
        PointToPointQueue::close(powerQueue);
        powerQueue = 0;
    }

    // The "onUnload" handlers that Unload runs may call providers, at once on this thread
    // now that the queue takes nothing more: the command thread's current call ends
    // first, so that no two provider functions ever run at once. (It cannot be waiting
    // for this thread: such waits give up once shutdown has begun.)
    if (commandThread)
        commandThread->wait();

    engine.Unload();

    // Deleted after Unload, so the unload handlers can still reach providers through the proxy.
    delete scriptProxy;
    scriptProxy = nullptr;

    if (commandThread) {
        commandThread->stop();
        delete commandThread;
        commandThread = nullptr;
    }

    // Every provider ever loaded, also one a later entry of the same name replaced. A
    // provider leaves the table before it is deleted, so a later one's Unload cannot
    // reach it through getProvider.
    const QList<IProvider *> loaded = loadedProviders;
    for (IProvider *provider : loaded) {
        provider->Unload();
        const QString name = provider->name();
        if (providers.value(name) == provider) {
            providers.remove(name);
            providerObjects.remove(name);
        }
        registrations.remove(provider);
        delete provider;
    }
    // With every provider deleted, the tables are emptied of anything left in them.
    loadedProviders.clear();
    providers.clear();
    providerObjects.clear();
    registrations.clear();

    if (powerStopEvent) {
        NamedEvent::close(powerStopEvent);
        powerStopEvent = 0;
    }
}

void Application::customEvent(QEvent *event)
{
    // Runs what other threads posted. Each answering case passes its result to answer() with the
    // event's waiting record.
    switch (static_cast<int>(event->type())) {
    case SetVariableEventType: {
        auto *e = static_cast<SetVariableEvent *>(event);
        engine.SetVariable(e->name, e->value);
        break;
    }
    case GetVariableEventType: {
        auto *e = static_cast<GetVariableEvent *>(event);
        answer(e->waiting, engine.GetVariable(e->name));
        break;
    }
    case CallFunctionEventType: {
        auto *e = static_cast<CallFunctionEvent *>(event);
        const QScriptValue result = engine.CallFunction(e->function, e->args);
        answer(e->waiting, result);
        break;
    }
    case CallFunction2EventType: {
        auto *e = static_cast<CallFunction2Event *>(event);
        const QScriptValue result = engine.CallFunction(e->thisObject, e->function, e->args);
        answer(e->waiting, result);
        break;
    }
    case CallObjectFunctionEventType: {
        auto *e = static_cast<CallFunctionEvent *>(event);
        QScriptValue result;
        // A deleted object leaves result invalid, but answer() is still called with it.
        if (KSObject *object = e->object.data())
            result = engine.CallFunction(object, e->function, e->args);
        answer(e->waiting, result);
        break;
    }
    case UnLoadEventType: {
        auto *e = static_cast<UnLoadEvent *>(event);
        if (KSObject *object = e->object.data())
            engine.Remove(object, e->callOnUnload);
        break;
    }
    case RaiseEventEventType: {
        auto *e = static_cast<RaiseEventEvent *>(event);
        engine.RaiseEvent(e->event, e->args);
        break;
    }
    case ExecuteEventType: {
        auto *e = static_cast<ExecuteEvent *>(event);
        const QScriptValue result = engine.getScriptEngine()->evaluate(e->script, QString(), 1);
        answer(e->waiting, result);
        break;
    }
    case RegUnregEventHandlerEventType: {
        auto *e = static_cast<RegUnregEventHandlerEvent *>(event);
        if (e->registerHandler)
            engine.registerEventHandler(e->object, e->function, e->event);
        else
            engine.unregisterEventHandler(e->object, e->event);
        break;
    }
    case FullscreenEventType:
        setFullscreen(static_cast<FullscreenEvent *>(event)->fullscreen);
        break;
    case FocusChangedEventType:
        focusChanged();
        break;
    case PowerEventType: {
        // Raised to scripts with no arguments.
        QString name = QString::fromLatin1(static_cast<PowerEvent *>(event)->on ? "PowerOn" : "PowerOff");
        engine.RaiseEvent(name, QList<QScriptValue>());
        break;
    }
    default:
        break;
    }
}

void Application::focusChanged()
{
    // The engine is active when the foreground is the desktop, the container's own window or a
    // modal window of ours; otherwise it is suspended.
    const HWND fg = DeviceWindows::foregroundWindow();
    const HWND own = container ? container->containerWindow() : 0;
    QWidget *modal = QApplication::activeModalWidget();
    // A modal window of ours in front keeps the engine active: the foreground is then the
    // device window that stands for the modal widget's own window.
    const bool modalInFront = modal && fg != 0 && modal->window()->internalWinId() != 0
        && DeviceWindows::nativeId(fg) == static_cast<std::uint64_t>(modal->window()->internalWinId());
    active = (fg != 0 && (fg == desktopWindow || fg == own)) || modalInFront;
    if (active) {
        // In full screen the container's window is brought to the front, and with a modal window
        // up the task bar is shown; out of full screen the tray is moved below the screen again
        // when hiding is on.
        if (fullscreenState) {
            DeviceWindows::setForegroundWindow(own);
            if (modal) {
                if (HWND taskBar = DeviceWindows::findWindow("HHTaskBar"))
                    DeviceWindows::showWindow(taskBar, true);
            }
        } else if (hideTray && trayWindow) {
            moveTray(SystemMetrics::screenHeight());
        }
        engine.Resume();
    } else {
        engine.Suspend();
    }
}

void Application::DoGesture(int g)
{
    // The parameter lives on this stack, so the pointer passed with the signal is valid only while
    // the emit runs.
    GestureParam param(g);
    emit gesture(&param);
}

void Application::setFullscreen(bool on)
{
    // Repeats and any request outside the desktop are ignored; fullscreenChanged comes later from
    // resizeApp().
    if (on == fullscreenState || !embeddedInDesktop)
        return;
    fullscreenState = on;
    fullscreenChangePending = true;
    if (container)
        container->setFullscreen(on);
}

bool Application::fullscreen()
{
    return fullscreenState;
}

void Application::configChanged()
{
    // Hiding turned on moves the tray off at once; turned off, the tray returns only when not in
    // full screen, which keeps it hidden.
    if (QSettings().value(QStringLiteral("main/hideTray"), true).toBool()) {
        if (!hideTray && trayWindow)
            moveTray(SystemMetrics::screenHeight());
        hideTray = true;
    } else {
        if (hideTray && !fullscreenState && trayWindow)
            moveTray(trayRect.top);
        hideTray = false;
    }
}

void Application::showHideSIP(bool show)
{
    SIPINFO info;
    // When the panel's state cannot be read nothing changes; otherwise every flag is replaced by
    // SIPF_ON or by 0.
    if (!InputPanel::getInfo(info))
        return;
    info.fdwFlags = show ? DWORD(SIPF_ON) : DWORD(0);
    InputPanel::setInfo(info);
}

bool Application::landscape()
{
    return width() > height();
}

bool Application::isVGA()
{
    return SystemMetrics::isVga();
}

void Application::setDragLock(bool locked)
{
    engine.setDragLock(locked);
}

bool Application::getDragLock()
{
    return engine.getDragLock();
}

bool Application::loadTranslator(QString prefix)
{
    // The key is prefix_locale, e.g. "maps" with locale de_DE gives "maps_de_DE"; a key already
    // loaded returns true without loading again.
    const QString file = prefix + QLatin1Char('_') + QLocale::system().name();
    if (translators.contains(file))
        return true;
    auto *translator = new QTranslator;
    if (translator->load(file, QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        translators.insert(file, translator);
        return true;
    }
    delete translator;
    return false;
}

bool Application::unloadTranslator(QString prefix)
{
    // Always returns true, also when nothing of that name was loaded.
    const QString file = prefix + QLatin1Char('_') + QLocale::system().name();
    if (QTranslator *translator = translators.take(file)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    return true;
}

int Application::userCustomEvent()
{
    // Each call returns one more than the previous call did.
    return ++customEventCounter;
}

// Forwarders to the engine.
void Application::setSensorsEnabled(bool enabled) { engine.setSensorsEnabled(enabled); }
bool Application::sensorsEnabled() { return engine.sensorsEnabled(); }
void Application::setHapticFeedbackTime(int ms) { engine.setHapticFeedbackTime(ms); }
int Application::hapticFeedbackTime() { return engine.hapticFeedbackTime(); }
void Application::vibrate(int ms) { engine.vibrate(ms); }
bool Application::getHapticOnClick() { return engine.getHapticOnClick(); }
void Application::setHapticOnClick(bool on) { engine.setHapticOnClick(on); }
bool Application::playSounds() { return engine.playSounds(); }
void Application::setPlaySounds(bool on) { engine.setPlaySounds(on); }
void Application::cacheSound(QString file) { engine.cacheSound(file); }
QString Application::appPath() { return RenderEngine::getAppPath(); }
KSObject *Application::FindObject(KSObject *parent, QString &id) { return engine.FindObject(parent, id); }
KSObject *Application::FindObject(QString &path) { return engine.FindObject(path); }
void Application::BringToFront(KSObject *object) { engine.BringToFront(object); }
float Application::NextHighestDepth(KSObject *object) { return engine.NextHighestDepth(object); }
void Application::Reparent(KSObject *object, KSObject *newParent) { engine.Reparent(object, newParent); }
KSObject *Application::Load(QString file, KSObject *parent, QString id, bool raiseOnLoad, void *userData)
{
    return engine.Load(file, parent, id, raiseOnLoad, userData);
}
KSObject *Application::Load(QString file, QString id, bool raiseOnLoad, void *userData)
{
    return engine.Load(file, id, raiseOnLoad, userData);
}

void Application::CreateImageResourceFromHBITMAP(HBITMAP bitmap, QString &name)
{
    engine.getResourceManager()->AddImage(bitmap, name);
}
void Application::CreateImageResource(QPixmap *pixmap, QString &name)
{
    engine.getResourceManager()->AddImage(pixmap, name);
}
QPixmap *Application::GetImageResource(QString &name) { return engine.getResourceManager()->GetImage(name); }
void Application::RemoveResource(QString &name) { engine.getResourceManager()->RemoveImage(name); }

// Script values from the one engine.
QScriptValue Application::newObject() { return engine.getScriptEngine()->newObject(); }
// A negative length gives an empty array.
QScriptValue Application::newArray(int length) { return engine.getScriptEngine()->newArray(uint(qMax(0, length))); }
QScriptValue Application::newVariant(QVariant value) { return engine.getScriptEngine()->newVariant(value); }
QScriptValue Application::newDate(const QDateTime &value) { return engine.getScriptEngine()->newDate(value); }
QScriptValue Application::newRegExp(const QString &pattern, const QString &flags)
{
    return engine.getScriptEngine()->newRegExp(pattern, flags);
}
QScriptValue Application::newRegExp(const QRegExp &regexp) { return engine.getScriptEngine()->newRegExp(regexp); }
QScriptValue Application::nullValue() { return engine.getScriptEngine()->nullValue(); }
QScriptValue Application::newQObject(QObject *object, bool scriptOwned)
{
    // With scriptOwned the script engine may delete the object once no script value refers to it.
    return engine.getScriptEngine()->newQObject(object, scriptOwned ? QScriptEngine::ScriptOwnership
                                                                    : QScriptEngine::QtOwnership);
}
// The application's network access manager, made when first asked for: once made, Qt
// looks at the system's network configurations every ten seconds, which an engine whose
// plug-ins never ask for it has no need for. It is the application's child, on the GUI
// thread, however the first caller came.
QNetworkAccessManager *Application::networkManager()
{
    // Runs only on the GUI thread; a caller on another thread waits until it has run, and the
    // check inside keeps a second request from making another manager.
    const auto make = [this] {
        if (!netManager)
            netManager = new QNetworkAccessManager(this);
    };
    if (QThread::currentThread() == thread())
        make();
    else if (!netManager)
        QMetaObject::invokeMethod(this, make, Qt::BlockingQueuedConnection);
    return netManager;
}
