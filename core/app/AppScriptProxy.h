#pragma once

#include <QObject>
#include <QScriptable>
#include <QScriptValue>

class Application;

// The script object "ScriptProxy": the generated provider wrappers hand each script call
// to it with the provider's name and the function's number. It captures the wrapper's
// arguments and runs the provider's function at once on the GUI thread or queues it for
// the command thread.
class AppScriptProxy : public QObject, protected QScriptable
{
    Q_OBJECT
public:
    explicit AppScriptProxy(Application *application);

public slots:
    // Any script can call these with any values: only a (provider, number) pair that the
    // provider registered runs, and its registration, not the flag given here, decides the
    // thread. A pair never registered (or registered as returning a value) does nothing.
    void Invoke(QString providerName, int index, bool usesKSOBjects);
    // The provider's value for a pair registered as returning one; undefined otherwise.
    QScriptValue InvokeRet(QString providerName, int index);
    bool isVGA();

private:
    Application *application; // the application object that owns the proxy
};
