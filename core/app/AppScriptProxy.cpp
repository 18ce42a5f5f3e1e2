#include "AppScriptProxy.h"

#include "Application.h"
#include "ApplicationEvents_p.h"
#include "FunctionArguments.h"
#include "FunctionExecutionThread.h"
#include "IArgumentReader.h"
#include "IProvider.h"
#include "PlainValue.h"

#include <QScriptContext>
#include <QScriptEngine>

#include <memory>

AppScriptProxy::AppScriptProxy(Application *app) : QObject(nullptr), application(app) {}

void AppScriptProxy::Invoke(QString providerName, int index, bool)
{
    IProvider *provider = application->providers.value(providerName);
    const Application::Registration *registration = application->registration(provider, index, false);
    if (!registration)
        return;

    // This slot's caller is the wrapper: its arguments are the script call's.
    QScriptContext *call = context() ? context()->parentContext() : nullptr;
    if (registration->usesKSOBjects) {
        FunctionArguments arguments(call);
        provider->invoke(index, &arguments);
        return;
    }

    // A function that touches no widget objects may run on the command thread, where no
    // script value may be read: its arguments are read into their plain form here, on the
    // engine's thread, whether it then runs here or there.
    auto arguments = std::make_unique<FunctionArguments>(call);
    bool engineValues = false;
    arguments->plain.reserve(arguments->count());
    for (int i = 0; i < arguments->count(); ++i) {
        const QScriptValue value = arguments->at(i);
        engineValues = engineValues || detachedValue(value).engine();
        arguments->plain << PlainValue::of(value);
    }
    IArgumentReader *reader = qobject_cast<IArgumentReader *>(application->providerObjects.value(providerName));
    if (reader) {
        QScriptEngine *script = application->renderEngine()->getScriptEngine();
        const bool thrownBefore = script->hasUncaughtException();
        reader->readArguments(index, arguments.get());
        // A getter that threw cancels the call; the exception reaches the calling script.
        if (!thrownBefore && script->hasUncaughtException())
            return;
    }

    // A provider without a reader would read its object arguments there: such a call runs
    // here instead.
    if ((reader || !engineValues) && application->initialized && application->threadedCommands
        && application->commandThread) {
        // What crosses holds nothing of the engine: strings, numbers, booleans, null and
        // undefined become engine-free copies, the other values are dropped here (their
        // plain form holds them for the reader's provider).
        for (int i = 0; i < arguments->count(); ++i) {
            const QScriptValue detached = detachedValue(arguments->values[i]);
            arguments->values[i] = detached.engine() ? QScriptValue() : detached;
        }
        if (application->commandThread->addCommand(providerName, index, arguments.get())) {
            arguments.release(); // the command thread frees it
            return;
        }
        // Refused while a clearCommands() waits or once shutdown has begun: run it here.
    }
    provider->invoke(index, arguments.get());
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
