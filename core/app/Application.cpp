#include "Application.h"

#include "AppContainer.h"
#include "AppScriptProxy.h"
#include "ApplicationEvents_p.h"
#include "DeviceWindows.h"
#include "GestureParam.h"
#include "IProvider.h"
#include "InputPanel.h"
#include "MessageBoxes.h"
#include "NamedEvent.h"
#include "Registry.h"
#include "SystemMetrics.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPixmap>
#include <QSettings>
#include <QThread>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcApp, "kestrox.core.app", QtWarningMsg)

Application *Application::ainstance = nullptr;

namespace {

const char *const ActiveApplicationKey = "System\\State\\Shell";
const char *const ActiveApplicationValue = "Active Application";

// In a person's run every box the system shows is a real modal Qt message box, shown on
// the GUI thread; a box asked for by another thread is handed over and not waited for.
void installMessageBoxHandler()
{
    if (MessageBoxes::sinkActive())
        return;
    MessageBoxes::setHandler([](const std::string &title, const std::string &text) {
        const QString t = QString::fromStdString(title);
        const QString x = QString::fromStdString(text);
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return static_cast<int>(IDOK);
        if (QThread::currentThread() == app->thread()) {
            QMessageBox::information(nullptr, t, x, QMessageBox::Ok);
        } else {
            QMetaObject::invokeMethod(app, [t, x] { QMessageBox::information(nullptr, t, x, QMessageBox::Ok); },
                                      Qt::QueuedConnection);
        }
        return static_cast<int>(IDOK);
    });
}

} // namespace

IApplication *IApplication::_instance = nullptr;

IApplication::IApplication(QWidget *parent) : QGraphicsView(parent) {}

IApplication::~IApplication()
{
    if (_instance == this)
        _instance = nullptr;
}

Application::Application(AppContainer *c) : IApplication(c), container(c)
{
    _instance = this;
    ainstance = this;
    firstResizeDone = false;

    for (int type : {SetVariableEventType, GetVariableEventType, CallFunctionEventType, CallFunction2EventType,
                     UnLoadEventType, RaiseEventEventType, ExecuteEventType, FullscreenEventType})
        QEvent::registerEventType(type);

    connect(qApp, &QCoreApplication::aboutToQuit, this, &Application::CleanUp);
    connect(&engine, &RenderEngine::Gesture, this, &Application::DoGesture);
    connect(&engine, &RenderEngine::dragLockChanging, this, &IApplication::dragLockChanging);

    netManager = new QNetworkAccessManager(this);
    fullscreenState = false;
    fullscreenChangePending = false;
    hideTray = false;

    installMessageBoxHandler();
    Initialize();
}

Application::~Application()
{
    CleanUp();
    qDeleteAll(translators);
    translators.clear();
    if (ainstance == this)
        ainstance = nullptr;
}

bool Application::Initialize()
{
    threadedCommands = true;

    if (HANDLE apiReady = NamedEvent::open("system/events/notify/APIReady")) {
        NamedEvent::wait(apiReady, NamedEvent::Infinite);
        NamedEvent::close(apiReady);
    } else {
        qCDebug(lcApp, "Failed to open hWMGREvent %d\n", static_cast<int>(NamedEvent::lastError()));
    }

    powerThread = nullptr;

    QCoreApplication::setOrganizationName(QStringLiteral("JRV"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroX"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestrox.local"));
    QSettings::setDefaultFormat(QSettings::IniFormat);

    todayItemWindow = container ? DeviceWindows::parent(container->containerWindow()) : 0;
    HWND top = todayItemWindow;
    while (top && DeviceWindows::parent(top))
        top = DeviceWindows::parent(top);
    desktopWindow = top;
    embeddedInDesktop = top != 0 && top == DeviceWindows::findWindow("DesktopExplorerWindow");

    powerQueue = 0;
    powerStopEvent = NamedEvent::create(false, false);

    setScene(&engine.scene);

    auto *qtTranslator = new QTranslator(this);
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

    scriptProxy = new AppScriptProxy(this);
    QScriptValue proxy = engine.CreateClass(QStringLiteral("ScriptProxy"), scriptProxy,
                                            QScriptValue::SkipInEnumeration, QScriptEngine::QtOwnership);
    engine.getScriptEngine()->globalObject().setProperty(QStringLiteral("isVGA"),
                                                         proxy.property(QStringLiteral("isVGA")),
                                                         QScriptValue::SkipInEnumeration);

    commandThread = nullptr;

    activeAppNotification = Registry::notify(Registry::HKEY_CURRENT_USER, ActiveApplicationKey,
                                             ActiveApplicationValue, [] {
                                                 if (IApplication *app = IApplication::instance())
                                                     QCoreApplication::postEvent(app, new FocusChangedEvent);
                                             });

    hideTray = QSettings().value(QStringLiteral("main/hideTray"), true).toBool();

    trayWindow = desktopWindow ? DeviceWindows::firstChild(DeviceWindows::firstChild(desktopWindow)) : 0;
    if (trayWindow) {
        trayRect = DeviceWindows::windowRect(trayWindow);
        if (hideTray)
            moveTray(SystemMetrics::screenHeight());
    }

    active = DeviceWindows::foregroundWindow() == desktopWindow && desktopWindow != 0;

    QCoreApplication::addLibraryPath(RenderEngine::getAppPath());

    initialized = false;
    return true;
}

void Application::moveTray(int y)
{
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

    if (size.width() > SystemMetrics::screenWidth() + SystemMetrics::get(SM_CXDLGFRAME)
        || size.height() > screenHeight + SystemMetrics::get(SM_CYDLGFRAME))
        return;

    int height = size.height();
    if (!fullscreen())
        height = qMin(size.height() - y(), screenHeight);
    resize(size.width(), height);
    if (scene())
        scene()->setSceneRect(0, 0, size.width(), height);
    if ((hideTray || fullscreenState) && trayWindow)
        moveTray(screenHeight);
    if (fullscreenChangePending) {
        fullscreenChangePending = false;
        emit fullscreenChanged(fullscreen());
    }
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

    for (IProvider *provider : qAsConst(providers))
        provider->BeginInitialize();

    show();

    if (QSettings().value(QStringLiteral("main/fullscreen"), false).toBool())
        QCoreApplication::postEvent(this, new FullscreenEvent(true));

    for (IProvider *provider : qAsConst(providers))
        provider->EndInitialize();

    initialized = true;
}

void Application::CleanUp()
{
    if (cleanedUp)
        return;
    cleanedUp = true;

    if (activeAppNotification) {
        Registry::closeNotification(activeAppNotification);
        activeAppNotification = 0;
    }
    if ((hideTray || fullscreenState) && trayWindow)
        moveTray(trayRect.top);
    setFullscreen(false);
    if (powerStopEvent)
        NamedEvent::set(powerStopEvent);

    engine.Unload();

    delete scriptProxy;
    scriptProxy = nullptr;

    const QList<IProvider *> loaded = providers.values();
    for (IProvider *provider : loaded) {
        provider->Unload();
        delete provider;
    }
    providers.clear();

    if (powerStopEvent) {
        NamedEvent::close(powerStopEvent);
        powerStopEvent = 0;
    }
}

void Application::customEvent(QEvent *event)
{
    switch (static_cast<int>(event->type())) {
    case FullscreenEventType:
        setFullscreen(static_cast<FullscreenEvent *>(event)->fullscreen);
        break;
    case FocusChangedEventType:
        focusChanged();
        break;
    case PowerEventType: {
        QString name = static_cast<PowerEvent *>(event)->on ? QStringLiteral("PowerOn") : QStringLiteral("PowerOff");
        engine.RaiseEvent(name, QList<QScriptValue>());
        break;
    }
    default:
        break;
    }
}

void Application::focusChanged()
{
    const HWND fg = DeviceWindows::foregroundWindow();
    const HWND own = container ? container->containerWindow() : 0;
    QWidget *modal = QApplication::activeModalWidget();
    active = (fg != 0 && (fg == desktopWindow || fg == own)) || (modal && fg != 0 && fg == own);
    if (active) {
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
    GestureParam param(g);
    emit gesture(&param);
}

void Application::setFullscreen(bool on)
{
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
    if (!InputPanel::getInfo(info))
        return;
    info.fdwFlags = show ? SIPF_ON : 0;
    InputPanel::setInfo(info);
}

bool Application::landscape()
{
    return width() > height();
}

bool Application::isVGA()
{
    return SystemMetrics::screenWidth() > 440;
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
    const QString file = prefix + QLatin1Char('_') + QLocale::system().name();
    if (QTranslator *translator = translators.take(file)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    return true;
}

int Application::userCustomEvent()
{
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
    return engine.getScriptEngine()->newQObject(object, scriptOwned ? QScriptEngine::ScriptOwnership
                                                                    : QScriptEngine::QtOwnership);
}
QNetworkAccessManager *Application::networkManager() { return netManager; }

// ---------------------------------------------------------------------------------------
// Providers, the script bridge, the command thread and the cross-thread hand-over are
// built by their own issue; until then calls run on the calling (GUI) thread.

bool Application::RegisterFunction(IProvider *, QString, bool, bool, int) { return true; }
IProvider *Application::getProvider(QString name) { return providers.value(name); }
void Application::AddObjectCreator(IObjectCreator *, QString) {}
void Application::clearCommands() {}
void Application::setThreadedCommands(bool on) { threadedCommands = on; }
bool Application::getThreadedCommands() { return threadedCommands; }

void Application::SetVariable(KSObject *object, QString name, QScriptValue value) { engine.SetVariable(object, name, value); }
void Application::SetVariable(QString name, QScriptValue value) { engine.SetVariable(name, value); }
QScriptValue Application::GetVariable(KSObject *object, QString name) { return engine.GetVariable(object, name); }
QScriptValue Application::GetVariable(QString name) { return engine.GetVariable(name); }
QScriptValue Application::CallFunction(KSObject *object, QString function, QList<QScriptValue> args, bool)
{
    return engine.CallFunction(object, function, args);
}
QScriptValue Application::CallFunction(QString function, QList<QScriptValue> args, bool)
{
    return engine.CallFunction(function, args);
}
QScriptValue Application::CallFunction(QScriptValue thisObject, QScriptValue function, QList<QScriptValue> args, bool)
{
    return engine.CallFunction(thisObject, function, args);
}
QScriptValue Application::Execute(QString script, bool)
{
    return engine.getScriptEngine()->evaluate(script, QString(), 1);
}
void Application::UnLoad(KSObject *object, bool callOnUnload) { engine.Remove(object, callOnUnload); }
void Application::RaiseEvent(QString &event, QList<QScriptValue> args) { engine.RaiseEvent(event, args); }
void Application::registerEventHandler(QScriptValue object, QScriptValue function, QString event)
{
    engine.registerEventHandler(object, function, event);
}
void Application::unregisterEventHandler(QScriptValue object, QString event)
{
    engine.unregisterEventHandler(object, event);
}
