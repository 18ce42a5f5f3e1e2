#pragma once

#include <QDateTime>
#include <QGraphicsView>
#include <QHash>
#include <QList>
#include <QRect>
#include <QRegExp>
#include <QScriptValue>
#include <QSize>
#include <QString>
#include <QVariant>

#include "PlatformTypes.h"
#include "kestrocore_export.h"

class KSObject;
class IProvider;
class IObjectCreator;
class GestureParam;
class QPixmap;
class QNetworkAccessManager;

// The one door from the plug-ins into the core: the view that shows the widget scene,
// and the object through which plug-ins load widget objects, reach the script engine,
// register script functions and change application-wide settings. Plug-ins are built
// against the order of these virtuals; it never changes.
//
// Operations that reach the script engine from another thread hand the request to the
// GUI thread (SetVariable, GetVariable, CallFunction, Execute, UnLoad, RaiseEvent,
// registerEventHandler, unregisterEventHandler); the waiting ones block until it answers,
// unless noWait is true.
class KESTROCORE_EXPORT IApplication : public QGraphicsView
{
    Q_OBJECT
public:
    ~IApplication() override;

    // The application object; null before it is constructed and after it is destroyed.
    static IApplication *instance() { return _instance; }

    // The device's screen in the window system's coordinates: where the engine's windows
    // stand, over the Today screen, also while one of them stands in for the engine. Empty
    // while there is no application object or its container was never shown.
    static QRect deviceScreen();

    // The root object of the provider plug-in loaded under the name (the object its library
    // gave the core), to be asked with qobject_cast for the interfaces it has beside
    // IProvider; null when no provider has the name. Not one of the virtual operations
    // below, whose order plug-ins are built against.
    static QObject *providerObject(const QString &name);

public slots:
    virtual void resizeApp(const QSize &size) = 0; // 1

public:
    virtual bool RegisterFunction(IProvider *provider, QString function, bool usesKSOBjects, bool returnsValue,
                                  int index) = 0;                                          // 2
    virtual KSObject *FindObject(KSObject *parent, QString &id) = 0;                       // 3
    virtual KSObject *FindObject(QString &path) = 0;                                       // 4
    virtual void SetVariable(KSObject *object, QString name, QScriptValue value) = 0;      // 5
    virtual void SetVariable(QString name, QScriptValue value) = 0;                        // 6
    virtual QScriptValue GetVariable(KSObject *object, QString name) = 0;                  // 7
    virtual QScriptValue GetVariable(QString name) = 0;                                    // 8
    virtual QScriptValue CallFunction(KSObject *object, QString function, QList<QScriptValue> args,
                                      bool noWait = false) = 0;                            // 9
    virtual QScriptValue CallFunction(QString function, QList<QScriptValue> args,
                                      bool noWait = false) = 0;                            // 10
    virtual QScriptValue CallFunction(QScriptValue thisObject, QScriptValue function, QList<QScriptValue> args,
                                      bool noWait = false) = 0;                            // 11
    virtual QScriptValue Execute(QString script, bool noWait = false) = 0;                 // 12
    virtual void BringToFront(KSObject *object) = 0;                                       // 13
    virtual float NextHighestDepth(KSObject *object) = 0;                                  // 14
    virtual void Reparent(KSObject *object, KSObject *newParent) = 0;                      // 15
    virtual void showHideSIP(bool show) = 0;                                               // 16
    virtual void CreateImageResourceFromHBITMAP(HBITMAP bitmap, QString &name) = 0;        // 17
    virtual void CreateImageResource(QPixmap *pixmap, QString &name) = 0;                  // 18
    virtual QPixmap *GetImageResource(QString &name) = 0;                                  // 19
    virtual void RemoveResource(QString &name) = 0;                                        // 20
    virtual KSObject *Load(QString file, KSObject *parent, QString id, bool raiseOnLoad = true,
                           void *userData = nullptr) = 0;                                  // 21
    virtual KSObject *Load(QString file, QString id, bool raiseOnLoad = true,
                           void *userData = nullptr) = 0;                                  // 22
    virtual void UnLoad(KSObject *object, bool callOnUnload = true) = 0;                   // 23
    virtual bool landscape() = 0;                                                          // 24
    virtual bool isVGA() = 0;                                                              // 25
    virtual void setDragLock(bool locked) = 0;                                             // 26
    virtual bool getDragLock() = 0;                                                        // 27
    virtual void setSensorsEnabled(bool enabled) = 0;                                      // 28
    virtual bool sensorsEnabled() = 0;                                                     // 29
    virtual void setHapticFeedbackTime(int ms) = 0;                                        // 30
    virtual int hapticFeedbackTime() = 0;                                                  // 31
    virtual IProvider *getProvider(QString name) = 0;                                      // 32
    virtual void vibrate(int ms) = 0;                                                      // 33
    virtual bool getHapticOnClick() = 0;                                                   // 34
    virtual void setHapticOnClick(bool on) = 0;                                            // 35
    virtual bool playSounds() = 0;                                                         // 36
    virtual void setPlaySounds(bool on) = 0;                                               // 37
    virtual void cacheSound(QString file) = 0;                                             // 38
    virtual QString appPath() = 0;                                                         // 39
    virtual QScriptValue newObject() = 0;                                                  // 40
    virtual QScriptValue newArray(int length = 0) = 0;                                     // 41
    virtual QScriptValue newVariant(QVariant value) = 0;                                   // 42
    virtual QScriptValue newDate(const QDateTime &value) = 0;                              // 43
    virtual QScriptValue newRegExp(const QString &pattern, const QString &flags) = 0;      // 44
    virtual QScriptValue newRegExp(const QRegExp &regexp) = 0;                             // 45
    virtual QScriptValue nullValue() = 0;                                                  // 46
    virtual QScriptValue newQObject(QObject *object, bool scriptOwned = false) = 0;        // 47
    virtual QNetworkAccessManager *networkManager() = 0;                                   // 48
    virtual void RaiseEvent(QString &event, QList<QScriptValue> args) = 0;                 // 49
    virtual void registerEventHandler(QScriptValue object, QScriptValue function, QString event) = 0; // 50
    virtual void unregisterEventHandler(QScriptValue object, QString event) = 0;           // 51
    virtual void AddObjectCreator(IObjectCreator *creator, QString element) = 0;           // 52
    virtual int userCustomEvent() = 0;                                                     // 53
    virtual bool loadTranslator(QString prefix) = 0;                                       // 54
    virtual bool unloadTranslator(QString prefix) = 0;                                     // 55
    virtual void setFullscreen(bool on) = 0;                                               // 56
    virtual bool fullscreen() = 0;                                                         // 57
    virtual void configChanged() = 0;                                                      // 58
    virtual void clearCommands() = 0;                                                      // 59
    virtual void setThreadedCommands(bool on) = 0;                                         // 60
    virtual bool getThreadedCommands() = 0;                                                // 61

signals:
    void landscapeChanged(bool landscape);
    void fullscreenChanged(bool fullscreen);
    void gesture(GestureParam *p);
    void dragLockChanging(bool v);

protected:
    explicit IApplication(QWidget *parent);

    static IApplication *_instance; // the one application object, set by its constructor
    QHash<QString, QObject *> providerObjects; // root objects of the providers by name, kept by the implementation
};
