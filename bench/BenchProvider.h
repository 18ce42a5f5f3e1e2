#pragma once

#include <QObject>

#include "IProvider.h"

// The provider the script-bridge benchmark calls: "nothing" does nothing on the GUI
// thread; "ping"(callback, this) runs on the command thread and calls the callback back
// through the application without waiting.
class BenchProvider : public QObject, public IProvider
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "JRV.IProvider/1.0" FILE "BenchProvider.json")
    Q_INTERFACES(IProvider)

public:
    enum Function { Nothing = 0, Ping = 1 };

    QString name() override;
    void InitializeScript(IApplication *application) override;
    void BeginInitialize() override {}
    void EndInitialize() override {}
    void Unload() override {}
    void invoke(int index, FunctionArguments *args) override;
    QScriptValue invokeRet(int index, FunctionArguments *args) override;

private:
    IApplication *application = nullptr; // given by InitializeScript
};
