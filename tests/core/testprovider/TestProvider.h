#pragma once

#include <QObject>

#include "IProvider.h"

class TestProviderLog;

// A provider built only for the tests: it registers one function of each kind and writes
// every call, with its arguments and thread, to its TestProviderLog.
class TestProvider : public QObject, public IProvider
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "JRV.IProvider/1.0" FILE "TestProvider.json")
    Q_INTERFACES(IProvider)

public:
    TestProvider();
    ~TestProvider() override;

    QString name() override;
    void InitializeScript(IApplication *application) override;
    void BeginInitialize() override;
    void EndInitialize() override;
    void Unload() override;
    void invoke(int index, FunctionArguments *args) override;
    QScriptValue invokeRet(int index, FunctionArguments *args) override;

private:
    int record(int index, FunctionArguments *args);

    IApplication *application = nullptr; // given by InitializeScript
    TestProviderLog *log;                // this library's log
};
