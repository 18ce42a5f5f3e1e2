#pragma once

// A stand-in for the core in the main provider's tests: it records the script functions
// a provider registers and the settings it pushes into the core (`calls`), and answers
// the few questions the widget manager asks (the application directory, the orientation,
// VGA, the drag lock, threaded commands). Everything else does nothing.

#include "IApplication.h"
#include "IProvider.h"
#include "SystemMetrics.h"

#include <QList>
#include <QString>
#include <QStringList>

// One RegisterFunction call: the provider is kept by its name() rather than as a pointer, so
// records stay valid after the plug-in's object is gone.
struct Registration
{
    QString provider;
    QString function;
    bool usesKSObjects;
    bool returnsValue;
    int index;

    // All five fields count, so two lists of registrations compare equal only when their commands,
    // flags and indexes match in the same order.
    bool operator==(const Registration &o) const
    {
        return provider == o.provider && function == o.function && usesKSObjects == o.usesKSObjects &&
               returnsValue == o.returnsValue && index == o.index;
    }
};

inline char *toString(const Registration &r)
{
    return qstrdup(QStringLiteral("%1.%2 usesKSObjects=%3 returnsValue=%4 index=%5")
                       .arg(r.provider, r.function)
                       .arg(r.usesKSObjects)
                       .arg(r.returnsValue)
                       .arg(r.index)
                       .toUtf8()
                       .constData());
}

class RecordingApplication : public IApplication
{
public:
    // `dir` is the application directory (with or without a closing "/").
    explicit RecordingApplication(const QString &dir = QString()) : IApplication(nullptr), dir(dir)
    {
        // Normalises to one closing slash: "/tmp/app" and "/tmp/app/" both become "/tmp/app/", and
        // the empty default becomes "/".
        if (!this->dir.endsWith(QLatin1Char('/')))
            this->dir += QLatin1Char('/');
        _instance = this;
    }

    QString dir;                     // answer of appPath()
    bool landscapeMode = false;      // answer of landscape()
    bool dragLock = false;           // answer of getDragLock()
    QList<Registration> registered;  // every RegisterFunction call, in order
    bool threadedCommands = true;    // answer of getThreadedCommands(), as last set
    QStringList calls;               // "name argument" of the recorded calls, in order
    // userCustomEvent hands out 1013, then 1014, and so on, so each caller gets a different
    // number.
    int nextCustomEvent = 1013;      // answer of the next userCustomEvent()

    void resizeApp(const QSize &) override {}
    bool RegisterFunction(IProvider *provider, QString function, bool usesKSOBjects, bool returnsValue,
                          int index) override
    {
        // Reads the provider's name, so `provider` must not be null. It always returns true, so no
        // registration ever fails.
        registered << Registration{provider->name(), function, usesKSOBjects, returnsValue, index};
        return true;
    }
    KSObject *FindObject(KSObject *, QString &) override { return nullptr; }
    KSObject *FindObject(QString &) override { return nullptr; }
    void SetVariable(KSObject *, QString, QScriptValue) override {}
    void SetVariable(QString, QScriptValue) override {}
    QScriptValue GetVariable(KSObject *, QString) override { return QScriptValue(); }
    QScriptValue GetVariable(QString) override { return QScriptValue(); }
    QScriptValue CallFunction(KSObject *, QString, QList<QScriptValue>, bool) override { return QScriptValue(); }
    QScriptValue CallFunction(QString, QList<QScriptValue>, bool) override { return QScriptValue(); }
    QScriptValue CallFunction(QScriptValue, QScriptValue, QList<QScriptValue>, bool) override
    {
        return QScriptValue();
    }
    QScriptValue Execute(QString, bool) override { return QScriptValue(); }
    void BringToFront(KSObject *) override {}
    float NextHighestDepth(KSObject *) override { return 0; }
    void Reparent(KSObject *, KSObject *) override {}
    void showHideSIP(bool) override {}
    void CreateImageResourceFromHBITMAP(HBITMAP, QString &) override {}
    void CreateImageResource(QPixmap *, QString &) override {}
    QPixmap *GetImageResource(QString &) override { return nullptr; }
    void RemoveResource(QString &) override {}
    KSObject *Load(QString, KSObject *, QString, bool, void *) override { return nullptr; }
    KSObject *Load(QString, QString, bool, void *) override { return nullptr; }
    void UnLoad(KSObject *, bool) override {}
    bool landscape() override { return landscapeMode; }
    bool isVGA() override { return SystemMetrics::isVga(); }
    void setDragLock(bool locked) override { dragLock = locked; }
    bool getDragLock() override { return dragLock; }
    void setSensorsEnabled(bool) override {}
    bool sensorsEnabled() override { return true; }
    void setHapticFeedbackTime(int) override {}
    int hapticFeedbackTime() override { return 50; }
    IProvider *getProvider(QString) override { return nullptr; }
    // Calls that change settings are recorded as "name argument", for example "vibrate 30".
    void vibrate(int ms) override { calls << QStringLiteral("vibrate %1").arg(ms); }
    bool getHapticOnClick() override { return true; }
    // A bool argument is written as a number: setHapticOnClick(true) records "setHapticOnClick 1".
    void setHapticOnClick(bool on) override { calls << QStringLiteral("setHapticOnClick %1").arg(on); }
    bool playSounds() override { return true; }
    void setPlaySounds(bool) override {}
    void cacheSound(QString) override {}
    QString appPath() override { return dir; }
    QScriptValue newObject() override { return QScriptValue(); }
    QScriptValue newArray(int) override { return QScriptValue(); }
    QScriptValue newVariant(QVariant) override { return QScriptValue(); }
    QScriptValue newDate(const QDateTime &) override { return QScriptValue(); }
    QScriptValue newRegExp(const QString &, const QString &) override { return QScriptValue(); }
    QScriptValue newRegExp(const QRegExp &) override { return QScriptValue(); }
    QScriptValue nullValue() override { return QScriptValue(QScriptValue::NullValue); }
    QScriptValue newQObject(QObject *, bool) override { return QScriptValue(); }
    QNetworkAccessManager *networkManager() override { return nullptr; }
    void RaiseEvent(QString &, QList<QScriptValue>) override {}
    void registerEventHandler(QScriptValue, QScriptValue, QString) override {}
    void unregisterEventHandler(QScriptValue, QString) override {}
    void AddObjectCreator(IObjectCreator *, QString) override {}
    int userCustomEvent() override { return nextCustomEvent++; }
    // Records the prefix and returns false, so the provider always runs as if no translation had
    // loaded.
    bool loadTranslator(QString prefix) override
    {
        calls << QStringLiteral("loadTranslator ") + prefix;
        return false;
    }
    bool unloadTranslator(QString) override { return false; }
    void setFullscreen(bool on) override { calls << QStringLiteral("setFullscreen %1").arg(on); }
    bool fullscreen() override { return false; }
    void configChanged() override {}
    void clearCommands() override { calls << QStringLiteral("clearCommands"); }
    // Keeps the value so that getThreadedCommands answers with the last one set, and records the
    // call as well.
    void setThreadedCommands(bool on) override
    {
        threadedCommands = on;
        calls << QStringLiteral("setThreadedCommands %1").arg(on);
    }
    bool getThreadedCommands() override { return threadedCommands; }
};
