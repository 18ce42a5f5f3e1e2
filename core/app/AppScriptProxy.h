#pragma once

#include <QObject>
#include <QScriptable>
#include <QScriptValue>

class Application;

// The script object "ScriptProxy": the generated provider wrappers hand each script call
// to it with the provider's name and the function's number.
class AppScriptProxy : public QObject, protected QScriptable
{
    Q_OBJECT
public:
    explicit AppScriptProxy(Application *application);

public slots:
    void Invoke(QString providerName, int index, bool usesKSOBjects);
    QScriptValue InvokeRet(QString providerName, int index);
    bool isVGA();

private:
    Application *application; // the application object that owns the proxy
};
