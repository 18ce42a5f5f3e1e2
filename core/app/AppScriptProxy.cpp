#include "AppScriptProxy.h"

#include "Application.h"

AppScriptProxy::AppScriptProxy(Application *app) : QObject(nullptr), application(app) {}

void AppScriptProxy::Invoke(QString, int, bool) {}

QScriptValue AppScriptProxy::InvokeRet(QString, int)
{
    return QScriptValue();
}

bool AppScriptProxy::isVGA()
{
    return application->isVGA();
}
