#pragma once

#include <QScriptValue>
#include <QString>
#include <QtPlugin>

class IApplication;
class FunctionArguments;

// Interface of a provider plug-in. The core loads every provider named in
// providers/providers.xml, asks its name (its script object's name), hands it the
// application, and calls invoke()/invokeRet() with the provider's own function numbers.
// The order of these virtuals and the interface id never change: plug-ins are built
// against them. What a provider has beside this (IArgumentReader, ISharedSettings) its root
// object answers to qobject_cast (see IApplication::providerObject).
class IProvider
{
public:
    virtual ~IProvider() = default;
    virtual QString name() = 0;
    virtual void InitializeScript(IApplication *application) = 0;
    virtual void BeginInitialize() = 0;
    virtual void EndInitialize() = 0;
    virtual void Unload() = 0;
    virtual void invoke(int index, FunctionArguments *args) = 0;
    virtual QScriptValue invokeRet(int index, FunctionArguments *args) = 0;
};

Q_DECLARE_INTERFACE(IProvider, "JRV.IProvider/1.0")
