#include "AppScriptProxy.h"

#include "Application.h"
#include "ApplicationEvents_p.h"
#include "FunctionArguments.h"
#include "FunctionExecutionThread.h"
#include "IProvider.h"

#include <QScriptContext>
#include <QScriptEngine>

#include <memory>

namespace {

// The arguments of a call that leaves the GUI thread, as values the command thread can
// read and drop without the engine (see detachedValue).
FunctionArguments *detachedArguments(QScriptContext *call)
{
    QList<QScriptValue> values;
    const int count = call ? call->argumentCount() : 0;
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values << detachedValue(call->argument(i));
    return new FunctionArguments(values);
}

} // namespace

AppScriptProxy::AppScriptProxy(Application *app) : QObject(nullptr), application(app) {}

void AppScriptProxy::Invoke(QString providerName, int index, bool)
{
    IProvider *provider = application->providers.value(providerName);
    const Application::Registration *registration = application->registration(provider, index, false);
    if (!registration)
        return;

    // This slot's caller is the wrapper: its arguments are the script call's.
    QScriptContext *call = context() ? context()->parentContext() : nullptr;
    if (!registration->usesKSOBjects && application->initialized && application->threadedCommands
        && application->commandThread) {
        std::unique_ptr<FunctionArguments> queued(detachedArguments(call));
        if (application->commandThread->addCommand(providerName, index, queued.get())) {
            queued.release(); // the command thread frees it
            return;
        }
        // Refused while a clearCommands() waits or once shutdown has begun: run it here.
    }
    FunctionArguments arguments(call);
    provider->invoke(index, &arguments);
}

QScriptValue AppScriptProxy::InvokeRet(QString providerName, int index)
{
    IProvider *provider = application->providers.value(providerName);
    const Application::Registration *registration = application->registration(provider, index, true);
    if (!registration)
        return engine() ? engine()->undefinedValue() : QScriptValue(QScriptValue::UndefinedValue);
    FunctionArguments arguments(context() ? context()->parentContext() : nullptr);
    return provider->invokeRet(index, &arguments);
}

bool AppScriptProxy::isVGA()
{
    return application->isVGA();
}
