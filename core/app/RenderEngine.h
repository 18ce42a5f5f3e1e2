#pragma once

#include <QGraphicsScene>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QScriptEngine>
#include <QScriptValue>
#include <QSet>

#include <memory>

#include "ClickFeedback.h"
#include "KeyFrameTimeLines.h"
#include "Orientation.h"
#include "OrientationSensor.h"
#include "ResourceManager.h"
#include "ScriptEventHandlers.h"
#include "ScriptHost.h"
#include "ScriptValues.h"
#include "kestrocore_export.h"

class KSObject;
class QGraphicsView;
class QPolygonF;
class QTimeLine;
class TimerRegistry;
class ScriptChildNames;

// The one host of the widget engine's scene and scripts: it owns the graphics scene that
// the application view shows, the script engine in which every widget script runs (through
// its ScriptHost), the registries of widget objects, the script timers, the registered
// script event handlers, the image and sound caches, the vibrator and the orientation
// sensor.
class KESTROCORE_EXPORT RenderEngine : public QObject
{
    Q_OBJECT
    // The object-file reader runs Script elements through the private script entry points.
    friend class KSObjectParser;

public:
    // Swipe gestures: 1 down, 2 up (vertical), 3 right, 4 left (horizontal).
    enum Gestures { GestureDown = 1, GestureUp = 2, GestureRight = 3, GestureLeft = 4 };
    Q_ENUM(Gestures)

    RenderEngine();
    ~RenderEngine() override;

    static RenderEngine *getInstance() { return Instance; }

    // Releases every object, timer, handler, the vibrator, the sensor and the click
    // sounds. Called once at shutdown, before the providers are unloaded.
    void Unload();

    void DoGesture(Gestures g);

    // The application directory, always ending in "/".
    static QString getAppPath();
    // A file's name as messages show it: relative to the application directory when it
    // lies there, otherwise as given.
    static QString nameInAppPath(const QString &file);
    static void setAppPath(QString &path);

    int hapticFeedbackTime() const { return feedback->hapticFeedbackTime(); }
    void setHapticFeedbackTime(int ms) { feedback->setHapticFeedbackTime(ms); }
    bool loading() const { return loadInProgress; }
    bool getDragLock() const { return dragLockState; }
    void setDragLock(bool v);
    int dragStartPixels() const { return dragStartDistance; }
    void setDragStartPixels(int pixels) { dragStartDistance = pixels; }
    void setDoubleKineticSpeed(bool on) { doubleKineticSpeed = on; }

    bool getHapticOnClick() const { return feedback->hapticOnClick(); }
    void setHapticOnClick(bool on) { feedback->setHapticOnClick(on); }
    bool playSounds() const { return feedback->playSounds(); }
    void setPlaySounds(bool on);
    void cacheSound(QString file);
    bool sensorsEnabled() const { return orientation.allowed(); }
    void setSensorsEnabled(bool enabled);
    void vibrate(int ms);

    // The scene's first view, remembered while it lives; null when no view shows the scene.
    QGraphicsView *view();
    // Repaints at once, without waiting for the event loop, the part of the view that a
    // scene area covers, together with everything the scene has changed meanwhile, so
    // that the view shows exactly the scene afterwards.
    static void repaintNow(QGraphicsView *view, const QPolygonF &sceneArea);

    QScriptValue CreateClass(QString name, QObject *object,
                             QScriptValue::PropertyFlags flags = QScriptValue::PropertyFlags(),
                             QScriptEngine::ValueOwnership ownership = QScriptEngine::QtOwnership);

    QScriptEngine *getScriptEngine() { return &scriptEngine; }

    // A widget object's script value. The engine makes it when a script, a handler call or
    // a look-up first needs it, with the object's tree links and the handlers its file
    // gave it; objects that no script reaches never get one.
    QScriptValue scriptValue(KSObject *object);
    // Whether the object's script value has a function under the name, without making the
    // script value when the answer is known without it.
    bool hasScriptFunction(KSObject *object, const QString &name);
    // Shows the errors of the handlers read so far whose text does not parse, before
    // something else is shown (the reader's notes of a file, for one); see the source.
    void checkWaitingDefinitions();
    // Drops the handlers of an object deleted while they wait to be looked at.
    void forgetWaitingDefinitions(KSObject *object);
    void setScriptProperty(KSObject *object, const QString &name, const QScriptValue &value);
    ResourceManager *getResourceManager() { return &resourceManager; }

    // Script calls, variables and events. Each evaluation and call runs in a script context
    // of its own, so names a script declares stay local to that run; an uncaught exception
    // of a call is shown in the "Script Error" box.
    QScriptValue CallFunction(QString function, QList<QScriptValue> arguments);
    QScriptValue CallFunction(KSObject *object, QString function, QList<QScriptValue> arguments);
    QScriptValue CallFunction(QScriptValue thisObject, QScriptValue function, QList<QScriptValue> arguments);
    QScriptValue GetVariable(QString expression);
    QScriptValue GetVariable(KSObject *object, QString expression);
    void SetVariable(QString name, QScriptValue value);
    void SetVariable(KSObject *object, QString name, QScriptValue value);
    void RaiseEvent(QString &eventName, QList<QScriptValue> arguments);

    // The object tree.
    KSObject *FindObject(KSObject *parent, QString &id);
    KSObject *FindObject(QString &path);
    KSObject *Load(QString file, KSObject *parent, QString id, bool raiseOnLoad = true, void *userData = nullptr);
    KSObject *Load(QString file, QString id, bool raiseOnLoad = true, void *userData = nullptr);
    void Remove(KSObject *object, bool callOnUnload);
    // Drops every script event handler registered for an object (at its Remove, or when
    // it is deleted without one).
    void releaseEventHandlers(KSObject *object);
    void BringToFront(KSObject *object);
    float NextHighestDepth(KSObject *object);
    void Reparent(KSObject *object, KSObject *newParent);
    bool IdIsValid(QString &id, KSObject *parent);
    QString GenerateId(KSObject *parent);
    void InitalizeScripting(KSObject *object);
    void UnInitalizeScripting(KSObject *object);
    int FindChildIndex(KSObject *parent, QString &id);
    void raiseOnLoad(KSObject *object);
    void TimeLineCreated(QTimeLine *timeLine);
    void TimeLineDeleted(QTimeLine *timeLine);

    // The Today screen lost or regained the foreground.
    void Suspend();
    void Resume();

    QGraphicsScene scene; // the one scene; every widget object's item lives in it

    int dragStartDistance = 5;        // pixels a press must move before a drag starts
    bool doubleKineticSpeed = false;  // flings run twice as fast (VGA screens)
    bool dragLockState = false;       // no object can be dragged while set

    static RenderEngine *Instance;    // the engine, once constructed
    static QString AppPath;           // the application directory, see getAppPath()
    static float gestureModifier;     // share of the scene a swipe must travel
    static const int zValueThreshold; // published constant
    // The largest object file and script file read: a larger object file makes nothing and
    // shows a note, as a malformed one does; a larger script file runs nothing, as a
    // missing one.
    static constexpr qint64 MaxObjectFile = 4 * 1024 * 1024;
    static constexpr qint64 MaxScriptFile = 4 * 1024 * 1024;

signals:
    void Suspended();
    void Resumed();
    void Gesture(int g);
    void dragLockChanging(bool v);

public slots:
    void registerEventHandler(QScriptValue ksObject, QScriptValue function, QString evtName);
    void unregisterEventHandler(QScriptValue ksObject, QString evtName);
    QScriptValue setInterval(QScriptValue expression, int delay, bool stopOnSuspend, QScriptValue context);
    QScriptValue setInterval(QScriptValue expression, int delay, bool stopOnSuspend);
    QScriptValue setInterval(QScriptValue expression, int delay);
    QScriptValue clearInterval(int timerId);
    QScriptValue setTimeout(QScriptValue expression, int delay, QScriptValue context);
    QScriptValue setTimeout(QScriptValue expression, int delay);
    QScriptValue clearTimeout(int timerId);
    QScriptValue loadObject(QString fileName, QScriptValue parent, QString Id);
    void unloadObject(QScriptValue obj);
    void bringToFront(QScriptValue o);
    qreal nextHighestDepth(QScriptValue o);
    void alert(QString text, QString title);
    void alert(QString text);
    QString appPath();
    QScriptValue formatDate(QScriptValue d, QScriptValue format);
    bool enableSensors(bool v);
    void getVector(QScriptValue v);
    int getOrientation();
    void registerOrientationEventHandler(QScriptValue object, QScriptValue function);
    void unregisterOrientationEventHandler(QScriptValue object);
    unsigned int getTicks();

protected slots:
    void orientationChanged(Orientation o);

private:
    bool readScriptFile(const QString &file, QString &text) const;
    void loadScriptTranslator(KSObject *object, const QString &file);
    // Runs a script timer's code with its `this`; an uncaught exception is shown.
    void runTimerCode(const QScriptValue &code, const QScriptValue &thisObject);

    void UpdateParents(KSObject *object, KSObject *newRoot, KSObject *newMain, KSObject *oldRoot);
    void RepathChildren(KSObject *object);
    // A plain image file loaded as an image object (no script object, no path).
    KSObject *CreatePlainImage(QString &file, KSObject *parent, QString &id);
    void reportMissingFile(const QString &file);

protected:
    // Script runs on behalf of widget objects (the object-file reader's Script elements).
    // The file name and the line the code starts on in it name the place of an error.
    void Execute(KSObject *object, const QString &code, QString fileName, int lineNumber = 1);
    void ExecuteFromFile(KSObject *object, const QString &file);
    void CreateFunction(KSObject *object, QString &name, const QString &body, const QString &fileName = QString(),
                        int lineNumber = 1);
    void CreateFunctionFromFile(KSObject *object, QString &name, const QString &file);

private:
    // Children by id, made by `values` on first use; outlives the script engine.
    std::unique_ptr<ScriptChildNames> childNames;
    QScriptEngine scriptEngine;      // the one script engine
    // Script runs, compiled programs, waiting handlers and plain names: held in place, as
    // every script run and property passes through it, and freed before the script engine.
    ScriptHost host;
    // setInterval and setTimeout: a child of the engine, whose timers are among the engine's
    // children's, freed by the engine before the script engine goes.
    std::unique_ptr<TimerRegistry> timers;
    ResourceManager resourceManager; // named images and sounds

    QHash<QString, KSObject *> topLevelObjects;   // objects without a parent, by id
    QHash<QString, KSObject *> objectsByPath;     // every scripted object, by path
    KeyFrameTimeLines keyFrames;                  // running key-frame time lines, their frame clock a child of the engine
    bool suspended = false;                       // between Suspend and Resume
    QPointer<QGraphicsView> viewCache;            // the scene's first view, looked up again once gone
    bool loadInProgress = false;                  // while Load runs
    // The vibrator, the haptic settings and the click sounds: made in the constructor after
    // the scene's set-up, the vibrator a child of the engine.
    std::unique_ptr<ClickFeedback> feedback;
    OrientationSensor orientation;                // the orientation sensor, a child of the engine while in use
    QSet<KSObject *> removing;                    // objects whose Remove is running
    QSet<QString> missingFilesReported;           // object files that could not be read, each logged once
    // Widget objects' script values, their tree links and children's names: held in
    // place, as every script value passes through it, and freed before the script engine.
    ScriptValues values;

protected:
    // The registered script event handlers and their dispatch: the last field, so that the
    // handlers go first when the engine goes, before the script engine their functions
    // live in.
    ScriptEventHandlers handlers;
};
