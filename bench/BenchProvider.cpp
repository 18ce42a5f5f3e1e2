#include "BenchProvider.h"

#include "FunctionArguments.h"
#include "IApplication.h"

QString BenchProvider::name()
{
    return QStringLiteral("Bench");
}

void BenchProvider::InitializeScript(IApplication *app)
{
    application = app;
    application->RegisterFunction(this, QStringLiteral("nothing"), true, false, Nothing);
    application->RegisterFunction(this, QStringLiteral("ping"), false, false, Ping);
}

void BenchProvider::invoke(int index, FunctionArguments *args)
{
    if (index == Ping)
        application->CallFunction(args->at(1), args->at(0), QList<QScriptValue>(), true);
}

QScriptValue BenchProvider::invokeRet(int, FunctionArguments *)
{
    return QScriptValue();
}
