#pragma once

#include <QObject>

#include "IArgumentReader.h"
#include "IProvider.h"

// The provider the script-bridge benchmark calls: "nothing" does nothing on the GUI
// thread; "ping"(callback, this) runs on the command thread and calls the callback back
// through the application without waiting; it reads its arguments' plain form, in which
// the callback and `this` are held for the engine.
class BenchProvider : public QObject, public IProvider, public IArgumentReader
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "JRV.IProvider/1.0" FILE "BenchProvider.json")
    Q_INTERFACES(IProvider IArgumentReader)

public:
    enum Function { Nothing = 0, Ping = 1 };

    QString name() override;
    void InitializeScript(IApplication *application) override;
    void BeginInitialize() override {}
    void EndInitialize() override {}
    void Unload() override {}
    void invoke(int index, FunctionArguments *args) override;
    QScriptValue invokeRet(int index, FunctionArguments *args) override;
    // Nothing to read beyond the plain form.
    void readArguments(int, FunctionArguments *) override {}

private:
    IApplication *application = nullptr; // given by InitializeScript
};
