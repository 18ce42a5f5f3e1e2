#pragma once

#include "PlatformTypes.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>

class RegistrySubscription;

// Follows one registry value named by a script path ("HKCU\Software\App\Value") through
// the registry's change notification and emits `changed` with the old and the new value
// on every change. The notification's callback runs on the registry's notification thread;
// receivers connect with a queued connection. Deleting the monitor ends the notification
// and waits for a callback that is running.
class RegistryMonitor : public QObject
{
    Q_OBJECT
public:
    explicit RegistryMonitor(const QString &path);
    ~RegistryMonitor() override;

    // A change reported by the notification: the kind the new data were written with, the
    // data and their size in bytes, or null when the value was deleted. Runs on the
    // notification thread.
    void valueChanged(DWORD kind, const std::uint8_t *data, DWORD size);

    // The monitor's number, never given to another monitor of the process: a change still
    // queued when its monitor goes is told apart from a change of a later monitor, which
    // may get the same address.
    const quint64 serial;
    RegistrySubscription *subscription = nullptr; // set by the provider after construction
    HANDLE notification = 0;                      // 0 when registration failed or was not made
    int root = -1;                                // the registry root, -1 for an unknown root name
    QString path;                                 // the path as the script wrote it
    DWORD valueType = 0;                          // the kind of the value last known, 0 while none is
    QString keyPath;
    QString valueName;
    QVariant currentValue; // the last known value; invalid while none is known

signals:
    void changed(RegistryMonitor *m, QVariant oldValue, QVariant newValue);
};
