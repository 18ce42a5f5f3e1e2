#pragma once

#include <QObject>
#include <QScriptValue>
#include <QString>

#include "IProvider.h"
#include "ksmainprovider_export.h"

class IApplication;
class FunctionArguments;

// The main provider plug-in, seen by scripts as the object "VIRiv". For now it only
// carries the plug-in's identity so the core can load it; the widget manager fills in
// its work.
class KSMAINPROVIDER_EXPORT KSMainProvider : public QObject, public IProvider
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "JRV.IProvider/1.0" FILE "KSMainProvider.json")
    Q_INTERFACES(IProvider)

public:
    explicit KSMainProvider(QObject *parent = nullptr);
    ~KSMainProvider() override;

    QString name() override;
    void InitializeScript(IApplication *application) override;
    void BeginInitialize() override;
    void EndInitialize() override;
    void Unload() override;
    void invoke(int index, FunctionArguments *args) override;
    QScriptValue invokeRet(int index, FunctionArguments *args) override;
};
