#include "TestProvider.h"

#include "FunctionArguments.h"
#include "IApplication.h"
#include "TestProviderLog.h"

#include <QCoreApplication>

extern "C" Q_DECL_EXPORT TestProviderLog *testProviderLog()
{
    static TestProviderLog log;
    return &log;
}

TestProvider::TestProvider() : log(testProviderLog()) {}

TestProvider::~TestProvider()
{
    log->record(QStringLiteral("deleted"));
}

QString TestProvider::name()
{
    return log->providerName();
}

void TestProvider::InitializeScript(IApplication *app)
{
    application = app;
    log->record(QStringLiteral("InitializeScript"));
    application->RegisterFunction(this, QStringLiteral("queued"), false, false, TestProviderLog::Queued);
    application->RegisterFunction(this, QStringLiteral("direct"), true, false, TestProviderLog::Direct);
    application->RegisterFunction(this, QStringLiteral("value"), false, true, TestProviderLog::Value);
    application->RegisterFunction(this, QStringLiteral("hold"), false, false, TestProviderLog::Hold);
    application->RegisterFunction(this, QStringLiteral("callBack"), false, false, TestProviderLog::CallBack);
    application->RegisterFunction(this, QStringLiteral("nothing"), true, false, TestProviderLog::Nothing);
    application->RegisterFunction(this, QStringLiteral("clear"), false, false, TestProviderLog::Clear);
    // Value functions are numbered apart from the void ones: "count" shares number 0 with "queued".
    application->RegisterFunction(this, QStringLiteral("count"), false, true, TestProviderLog::Queued);
}

void TestProvider::BeginInitialize()
{
    log->record(QStringLiteral("BeginInitialize"));
}

void TestProvider::EndInitialize()
{
    log->record(QStringLiteral("EndInitialize"));
}

void TestProvider::Unload()
{
    log->record(QStringLiteral("Unload"));
}

int TestProvider::record(int index, FunctionArguments *args)
{
    TestProviderLog::Call call;
    call.index = index;
    call.count = args->count();
    call.hadValues = args->values != nullptr;
    call.thread = QThread::currentThread();
    const bool guiThread = call.thread == QCoreApplication::instance()->thread();
    for (int i = 0; i < args->count(); ++i) {
        // Off the GUI thread a provider may not use the engine: only plain values are read.
        const QScriptValue value = args->at(i);
        call.arguments << (value.engine() && !guiThread ? QStringLiteral("<script value>") : value.toString());
    }
    return log->enter(call);
}

void TestProvider::invoke(int index, FunctionArguments *args)
{
    if (index == TestProviderLog::Nothing)
        return;
    const int position = record(index, args);
    QString result;
    if (index == TestProviderLog::Hold) {
        log->holdAtGate();
    } else if (index == TestProviderLog::CallBack) {
        const QScriptValue answer = application->CallFunction(args->at(3), args->at(0),
                                                              QList<QScriptValue>() << args->at(2),
                                                              args->at(1).toBool());
        result = !answer.isValid() ? QStringLiteral("<invalid>")
                                   : answer.engine() ? QStringLiteral("<script value>") : answer.toString();
    } else if (index == TestProviderLog::Clear) {
        application->clearCommands();
        application->UnLoad(nullptr, false);
        result = QStringLiteral("cleared");
    }
    log->leave(position, result);
}

QScriptValue TestProvider::invokeRet(int index, FunctionArguments *args)
{
    const int position = record(index, args);
    log->leave(position);
    if (index == TestProviderLog::Queued)
        return QScriptValue(args->count());
    if (index != TestProviderLog::Value)
        return QScriptValue();
    QStringList texts;
    for (int i = 0; i < args->count(); ++i)
        texts << args->at(i).toString();
    return QScriptValue(texts.join(QLatin1Char('|')));
}
