/*
 * Registers "nothing" and "ping" with the application under their enum indices and keeps the
 * application for later calls; invoke acts only on Ping, calling back through the application,
 * while invokeRet returns an empty value.
 */
#include "BenchProvider.h"

#include "FunctionArguments.h"
#include "IApplication.h"
#include "PlainValue.h"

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
    // Nothing needs no work; Ping hands plain arguments 1 and 0 to CallFunction as engine values,
    // with an empty argument list.
    if (index == Ping)
        application->CallFunction(PlainValue::scriptValue(args->plain.value(1)),
                                  PlainValue::scriptValue(args->plain.value(0)), QList<QScriptValue>(), true);
}

QScriptValue BenchProvider::invokeRet(int, FunctionArguments *)
{
    return QScriptValue();
}
