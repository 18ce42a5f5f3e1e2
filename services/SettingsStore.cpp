/*
 * Keeps settings in QSettings as text that starts with a type digit, and writes the file through
 * SettingsFile after each change. setConfig puts '1' before a double, '2' before a bool, '3'
 * before an int and '4' before anything else. getConfig takes that digit off and turns the rest
 * back into its type. storeSetting writes a value under its own key and skips the write when an
 * equal plain value is already stored.
 */
#include "SettingsStore.h"

#include "SettingsFile.h"

#include <QSettings>

namespace {

// The settings key of a group and a key; empty when both are.
QString configKey(const QString &group, const QString &key)
{
    if (key.isEmpty())
        return group;
    return group + QLatin1Char('/') + key;
}

} // namespace

void SettingsStore::storeSetting(QSettings &settings, const QString &key, const QVariant &value)
{
    const int type = value.userType();
    // Only strings, bools and ints are compared. A stored string "true" and a new bool true count
    // as equal, so nothing is written.
    const bool plain = type == QMetaType::QString || type == QMetaType::Bool || type == QMetaType::Int;
    if (plain && settings.contains(key)) {
        const QVariant stored = settings.value(key);
        const int storedType = stored.userType();
        if ((storedType == QMetaType::QString || storedType == type) && stored.toString() == value.toString())
            return;
    }
    settings.setValue(key, value);
    SettingsFile::write(settings);
}

void SettingsStore::setConfig(const QString &group, const QString &key, const QVariant &value)
{
    const QString settingsKey = configKey(group, key);
    if (settingsKey.isEmpty())
        return;
    QChar type;
    switch (value.userType()) {
    case QMetaType::Double:
        type = QLatin1Char('1');
        break;
    case QMetaType::Bool:
        type = QLatin1Char('2');
        break;
    case QMetaType::Int:
        type = QLatin1Char('3');
        break;
    default:
        type = QLatin1Char('4');
        break;
    }
    QSettings settings;
    // For example, the int 5 under group "a" and key "b" is stored at "a/b" as the text "35".
    settings.setValue(settingsKey, QString(type) + value.toString());
    SettingsFile::write(settings);
}

QVariant SettingsStore::getConfig(const QString &group, const QString &key, const QVariant &defaultValue) const
{
    const QString settingsKey = configKey(group, key);
    if (settingsKey.isEmpty())
        return defaultValue;
    const QVariant stored = QSettings().value(settingsKey, defaultValue);
    // A missing key yields the default itself, which is returned as is rather than losing its
    // first character.
    if (!stored.isValid() || stored == defaultValue)
        return stored;
    // The first character is taken as the type digit whoever wrote the text.
    const QString text = stored.toString();
    const QChar type = text.isEmpty() ? QChar() : text.at(0);
    const QString rest = text.mid(1);
    if (type == QLatin1Char('1'))
        return rest.toDouble();
    if (type == QLatin1Char('2'))
        return rest == QLatin1String("true");
    if (type == QLatin1Char('3'))
        return rest.toInt(nullptr, 10);
    return rest;
}

void SettingsStore::deleteConfig(const QString &group, const QString &key)
{
    // An empty settings key would name the whole file.
    const QString settingsKey = configKey(group, key);
    if (settingsKey.isEmpty())
        return;
    QSettings settings;
    settings.remove(settingsKey);
    SettingsFile::write(settings);
}
