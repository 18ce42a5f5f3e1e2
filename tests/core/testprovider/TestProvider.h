#pragma once

#include <QObject>

#include "IArgumentReader.h"
#include "IProvider.h"

class TestProviderLog;

// A provider built only for the tests: it registers one function of each kind and writes
// every call, with its arguments and thread, to its TestProviderLog. Built twice: with its
// argument reader, and as a provider that has none (TEST_PROVIDER_WITHOUT_READER).
class TestProvider : public QObject, public IProvider, public IArgumentReader
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "JRV.IProvider/1.0" FILE "TestProvider.json")
#ifdef TEST_PROVIDER_WITHOUT_READER
    Q_INTERFACES(IProvider)
#else
    Q_INTERFACES(IProvider IArgumentReader)
#endif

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
    // "read": each object argument becomes the text of its "id".
    void readArguments(int index, FunctionArguments *args) override;

private:
    int record(int index, FunctionArguments *args);

    IApplication *application = nullptr; // given by InitializeScript
    TestProviderLog *log;                // this library's log
};
