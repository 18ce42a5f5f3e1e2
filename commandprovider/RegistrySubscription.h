#pragma once

#include <QString>

class RegistryMonitor;

// One watched registry path, shared by every widget that subscribed to it: its monitor,
// the script event its changes are raised under, and the subscriptions not yet ended.
class RegistrySubscription
{
public:
    RegistrySubscription(RegistryMonitor *monitor, const QString &eventName);

    // "regChanged" followed by the decimal hash of the path: every subscription of one
    // path finds the same name.
    static QString eventNameFor(const QString &path);

    RegistryMonitor *monitor = nullptr; // owned; deleted by the provider with the last subscriber
    QString eventName;                  // the script event of the path
    int count = 0;                      // subscribe calls not yet matched by an unsubscribe
};
