/*
 * Every call to a registered function goes through record(), which turns the call's index,
 * argument count, thread and arguments into a TestProviderLog::Call and enters it in the log;
 * leave() then closes that entry, with a result where one exists. InitializeScript has to run
 * first, since it stores the application that "callBack" and "clear" use. invoke handles the
 * functions that return nothing, invokeRet the two value functions, and readArguments rewrites the
 * arguments of "read" before they are used. The log is one static object, returned by a function
 * with C linkage so it can be looked up under that name in the library.
 */
#include "TestProvider.h"

#include "FunctionArguments.h"
#include "IApplication.h"
#include "PlainValue.h"
#include "ScriptHandle.h"
#include "TestProviderLog.h"

#include <QCoreApplication>

// A function-local static is built on the first call and lives until the program exits, so every
// TestProvider in this library writes to this same log.
extern "C" Q_DECL_EXPORT TestProviderLog *testProviderLog()
{
    static TestProviderLog log;
    return &log;
}

TestProvider::TestProvider() : log(testProviderLog()) {}

TestProvider::~TestProvider()
{
    // Writing "deleted" lets a test see when the core destroys the provider.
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
    // The third flag is true only for "direct" and "nothing"; the fourth is true only for "value"
    // and "count", the two functions answered by invokeRet.
    application->RegisterFunction(this, QStringLiteral("queued"), false, false, TestProviderLog::Queued);
    application->RegisterFunction(this, QStringLiteral("direct"), true, false, TestProviderLog::Direct);
    application->RegisterFunction(this, QStringLiteral("value"), false, true, TestProviderLog::Value);
    application->RegisterFunction(this, QStringLiteral("hold"), false, false, TestProviderLog::Hold);
    application->RegisterFunction(this, QStringLiteral("callBack"), false, false, TestProviderLog::CallBack);
    application->RegisterFunction(this, QStringLiteral("nothing"), true, false, TestProviderLog::Nothing);
    application->RegisterFunction(this, QStringLiteral("clear"), false, false, TestProviderLog::Clear);
    application->RegisterFunction(this, QStringLiteral("read"), false, false, TestProviderLog::Read);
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
    call.hadScriptValues = false;
    // hadScriptValues is true as soon as any argument value is bound to an engine.
    for (int i = 0; i < args->count(); ++i)
        call.hadScriptValues = call.hadScriptValues || args->values[i].engine();
    // A function that may run on the command thread reads the plain form only: the
    // engine's values are no more than held there.
    const bool plain = index != TestProviderLog::Direct && index != TestProviderLog::Value;
    for (int i = 0; i < args->count(); ++i) {
        if (!plain)
            call.arguments << args->at(i).toString();
        else if (PlainValue::handle(args->plain.value(i)).isValid())
            call.arguments << QStringLiteral("<script value>");
        else
            call.arguments << PlainValue::toString(args->plain.value(i));
    }
    // enter returns the entry's position, which leave() later uses to close that same entry.
    return log->enter(call);
}

void TestProvider::invoke(int index, FunctionArguments *args)
{
    // "nothing" returns before record(), so it leaves no entry in the log.
    if (index == TestProviderLog::Nothing)
        return;
    const int position = record(index, args);
    QString result;
    if (index == TestProviderLog::Hold) {
        // holdAtGate runs before leave(), so the entry stays open for as long as it holds.
        log->holdAtGate();
    } else if (index == TestProviderLog::CallBack) {
        // The plain arguments 3, 0, 2 and 1 go to CallFunction's four parameters in that order;
        // the answer is logged as "<invalid>", as "<script value>" when it is bound to an engine,
        // or otherwise as its text.
        const QVariantList &a = args->plain;
        const QScriptValue answer = application->CallFunction(
            PlainValue::scriptValue(a.value(3)), PlainValue::scriptValue(a.value(0)),
            QList<QScriptValue>() << PlainValue::scriptValue(a.value(2)), PlainValue::toBool(a.value(1)));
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
    // Value functions close their entry at once, before the result is built.
    const int position = record(index, args);
    log->leave(position);
    // At this index the call is "count", which answers with its number of arguments, so count(1,
    // 2, 3) gives 3.
    if (index == TestProviderLog::Queued)
        return QScriptValue(args->count());
    if (index != TestProviderLog::Value)
        return QScriptValue();
    QStringList texts;
    for (int i = 0; i < args->count(); ++i)
        texts << args->at(i).toString();
    // For example, value('a', 2) gives "a|2".
    return QScriptValue(texts.join(QLatin1Char('|')));
}

void TestProvider::readArguments(int index, FunctionArguments *args)
{
    if (index != TestProviderLog::Read)
        return;
    for (int i = 0; i < args->count(); ++i) {
        // The id is read from the engine value at(i) and written into args->plain, so record()
        // logs the text rather than the object.
        if (PlainValue::isObject(args->plain.at(i)))
            args->plain[i] = args->at(i).property(QStringLiteral("id")).toString();
    }
}
