#include "KSMainProvider.h"

KSMainProvider::KSMainProvider(QObject *parent) : QObject(parent) {}

KSMainProvider::~KSMainProvider() = default;

QString KSMainProvider::name()
{
    return QStringLiteral("VIRiv");
}

void KSMainProvider::InitializeScript(IApplication *application) {}

void KSMainProvider::BeginInitialize() {}

void KSMainProvider::EndInitialize() {}

void KSMainProvider::Unload() {}

void KSMainProvider::invoke(int index, FunctionArguments *args) {}

QScriptValue KSMainProvider::invokeRet(int index, FunctionArguments *args)
{
    return QScriptValue();
}
