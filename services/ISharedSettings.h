#pragma once

#include <QObject>
#include <QtPlugin>

class SettingsStore;

// Asked with qobject_cast of a provider's root object (IApplication::providerObject): the
// provider holds the settings store the plug-ins keep their values in. The main provider
// ("VIRiv") has it; the others find the store through it. The interface id and the order
// of its virtuals never change: plug-ins are built against them.
class ISharedSettings
{
public:
    virtual ~ISharedSettings() = default;
    // The store; null when the provider has none.
    virtual SettingsStore *sharedSettings() = 0;

    // The store of the provider's root object, or null when it holds none (or is null).
    static SettingsStore *of(QObject *provider);
};

Q_DECLARE_INTERFACE(ISharedSettings, "JRV.ISharedSettings/1.0")

inline SettingsStore *ISharedSettings::of(QObject *provider)
{
    auto *holder = qobject_cast<ISharedSettings *>(provider);
    return holder ? holder->sharedSettings() : nullptr;
}
