#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <memory>

#include "IApplication.h"
#include "PlatformTypes.h"
#include "RenderEngine.h"
#include "kestrocore_export.h"

class AppContainer;
class AppScriptProxy;
class FunctionExecutionThread;
class PWThread;
class SettingsFile;
class QTranslator;
struct WaitingCall;

// The one implementation of IApplication: the view that shows the engine's scene inside
// the container window, and the owner of the whole runtime (settings identity, script
// engine host, script proxy, providers, command thread, power thread, full screen and the
// shell's tray window, the input panel, focus, translators and swipe gestures).
class KESTROCORE_EXPORT Application : public IApplication
{
    Q_OBJECT
    friend class AppScriptProxy;
    friend class FunctionExecutionThread;
    friend class PluginsParser;

public:
    explicit Application(AppContainer *container);
    ~Application() override;

    static Application *ainstance; // the one application object

    // IApplication
    void resizeApp(const QSize &size) override;
    bool RegisterFunction(IProvider *provider, QString function, bool usesKSOBjects, bool returnsValue,
                          int index) override;
    KSObject *FindObject(KSObject *parent, QString &id) override;
    KSObject *FindObject(QString &path) override;
    void SetVariable(KSObject *object, QString name, QScriptValue value) override;
    void SetVariable(QString name, QScriptValue value) override;
    QScriptValue GetVariable(KSObject *object, QString name) override;
    QScriptValue GetVariable(QString name) override;
    QScriptValue CallFunction(KSObject *object, QString function, QList<QScriptValue> args,
                              bool noWait = false) override;
    QScriptValue CallFunction(QString function, QList<QScriptValue> args, bool noWait = false) override;
    QScriptValue CallFunction(QScriptValue thisObject, QScriptValue function, QList<QScriptValue> args,
                              bool noWait = false) override;
    QScriptValue Execute(QString script, bool noWait = false) override;
    void BringToFront(KSObject *object) override;
    float NextHighestDepth(KSObject *object) override;
    void Reparent(KSObject *object, KSObject *newParent) override;
    void showHideSIP(bool show) override;
    void CreateImageResourceFromHBITMAP(HBITMAP bitmap, QString &name) override;
    void CreateImageResource(QPixmap *pixmap, QString &name) override;
    QPixmap *GetImageResource(QString &name) override;
    void RemoveResource(QString &name) override;
    KSObject *Load(QString file, KSObject *parent, QString id, bool raiseOnLoad = true,
                   void *userData = nullptr) override;
    KSObject *Load(QString file, QString id, bool raiseOnLoad = true, void *userData = nullptr) override;
    void UnLoad(KSObject *object, bool callOnUnload = true) override;
    bool landscape() override;
    bool isVGA() override;
    void setDragLock(bool locked) override;
    bool getDragLock() override;
    void setSensorsEnabled(bool enabled) override;
    bool sensorsEnabled() override;
    void setHapticFeedbackTime(int ms) override;
    int hapticFeedbackTime() override;
    IProvider *getProvider(QString name) override;
    void vibrate(int ms) override;
    bool getHapticOnClick() override;
    void setHapticOnClick(bool on) override;
    bool playSounds() override;
    void setPlaySounds(bool on) override;
    void cacheSound(QString file) override;
    QString appPath() override;
    QScriptValue newObject() override;
    QScriptValue newArray(int length = 0) override;
    QScriptValue newVariant(QVariant value) override;
    QScriptValue newDate(const QDateTime &value) override;
    QScriptValue newRegExp(const QString &pattern, const QString &flags) override;
    QScriptValue newRegExp(const QRegExp &regexp) override;
    QScriptValue nullValue() override;
    QScriptValue newQObject(QObject *object, bool scriptOwned = false) override;
    QNetworkAccessManager *networkManager() override;
    void RaiseEvent(QString &event, QList<QScriptValue> args) override;
    void registerEventHandler(QScriptValue object, QScriptValue function, QString event) override;
    void unregisterEventHandler(QScriptValue object, QString event) override;
    void AddObjectCreator(IObjectCreator *creator, QString element) override;
    int userCustomEvent() override;
    bool loadTranslator(QString prefix) override;
    bool unloadTranslator(QString prefix) override;
    void setFullscreen(bool on) override;
    bool fullscreen() override;
    void configChanged() override;
    void clearCommands() override;
    void setThreadedCommands(bool on) override;
    bool getThreadedCommands() override;

    RenderEngine *renderEngine() { return &engine; }
    bool isInitialized() const { return initialized; }

public slots:
    void DoGesture(int g);
    void CleanUp();

protected:
    void customEvent(QEvent *event) override;

private:
    // How a provider registered one of its functions.
    struct Registration
    {
        bool usesKSOBjects; // runs on the GUI thread
        bool returnsValue;  // reached through invokeRet
    };

    bool Initialize();
    void EndInitialize(QSize size);
    void focusChanged();
    void moveTray(int y);
    bool onGuiThread() const;

    // Providers.
    void loadProviders();
    void loadProvider(const QString &path);
    const Registration *registration(IProvider *provider, int index, bool returnsValue) const;

    // Cross-thread calls: post the request to the GUI thread and wait for its answer, or
    // give up with an invalid value when the GUI thread cannot answer (shutdown has begun,
    // or it waits in clearCommands for a queue that may need this caller to move on).
    QScriptValue postAndWait(QEvent *event, const std::shared_ptr<WaitingCall> &waiting);
    void answer(const std::shared_ptr<WaitingCall> &waiting, const QScriptValue &value);
    void setGuiWaitingForCommands(bool waiting);

    AppContainer *container;        // the container given to the constructor, our parent widget
    std::unique_ptr<SettingsFile> settingsFile; // the settings files, checked before the first read
    bool initialized = false;       // start-up complete (end of EndInitialize)
    bool threadedCommands = false;  // provider commands may run on the command thread
    bool fullscreenState = false;   // the current full-screen state
    bool hideTray = false;          // setting "main/hideTray"
    RECT trayRect;                  // the tray window's rectangle at start
    HWND trayWindow = 0;            // the tray window, or 0
    HWND desktopWindow = 0;         // top-level ancestor of the Today item window
    HWND todayItemWindow = 0;       // the container's parent window
    int customEventCounter = 1012;  // last number handed out by userCustomEvent()
    QHash<QString, QTranslator *> translators; // loaded by loadTranslator, by file name
    RenderEngine engine;            // the script and scene host
    QHash<QString, IProvider *> providers;     // loaded providers by name
    QList<IProvider *> loadedProviders;        // every provider loaded, in load order, also replaced ones
    // What each provider registered, by number and kind: a provider numbers its void and its
    // value functions apart, so the same number can name one of each.
    QHash<IProvider *, QHash<QPair<int, bool>, Registration>> registrations;
    FunctionExecutionThread *commandThread = nullptr; // owned
    AppScriptProxy *scriptProxy = nullptr;            // owned
    bool landscapeState = false;    // landscape() as of the last resize
    QNetworkAccessManager *netManager = nullptr; // child of this object, made when first asked for
    HANDLE powerStopEvent = 0;      // stops the power thread
    HANDLE activeAppNotification = 0; // on the shell's "Active Application" value
    HANDLE powerQueue = 0;          // the power message queue
    HANDLE powerNotification = 0;   // the power-notification request on powerQueue
    PWThread *powerThread = nullptr; // owned
    bool fullscreenChangePending = false; // a switch waits for its resize
    bool active = false;            // the Today screen or the engine is in the foreground
    bool embeddedInDesktop = false; // full screen is allowed only inside the shell's desktop
    bool firstResizeDone = false;   // the first resizeApp has run
    bool cleanedUp = false;         // CleanUp has run

    QMutex crossThreadMutex;          // guards the waiting calls' records and the two fields below
    QWaitCondition crossThreadAnswered; // wakes callers waiting for the GUI thread
    bool shutdownBegun = false;       // CleanUp has started: nobody waits for the GUI thread any more
    int guiWaitingForCommands = 0;    // the GUI thread waits in clearCommands
};
