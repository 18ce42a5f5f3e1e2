#pragma once

#include "kestroservices_export.h"

#include <QObject>
#include <QString>
#include <QVariant>

class QSettings;

// The settings store the plug-ins keep their values in: one value under a group (a
// widget's unique id, or "main") and a key in the application's settings, kept as a text
// that starts with its type's digit ("1" double, "2" bool, "3" int, "4" anything else). An
// empty key stands for the group itself; with an empty group and key nothing is written,
// read or removed. Every change is written to the settings file at once. The main provider
// holds the one store; the other plug-ins get it through ISharedSettings.
class KESTROSERVICES_EXPORT SettingsStore : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void setConfig(const QString &group, const QString &key, const QVariant &value);
    // The decoded value, or the value read as it is when it is invalid or equal to
    // `defaultValue`; `defaultValue` for an absent key.
    QVariant getConfig(const QString &group, const QString &key, const QVariant &defaultValue) const;
    // Removes the value and everything under its key; with an empty key every value of
    // the group.
    void deleteConfig(const QString &group, const QString &key);

    // Writes one of the application's own settings as it is (not in the store's typed
    // form), and the file at once, unless the settings hold a text, number or truth value
    // as the same text already: QSettings rewrites its file (two flushes to disk) for every
    // value set, even one that changes nothing, and the start-up sets several values it
    // read a moment before. A value in another form (a list, say) is always set. A write
    // that does not reach the file is said.
    static void storeSetting(QSettings &settings, const QString &key, const QVariant &value);

signals:
    // The application settings were changed in the widget selector.
    void configChanged();
};
