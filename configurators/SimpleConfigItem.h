#pragma once

#include <QString>
#include <QVariant>

struct SimpleConfigurator;

// One setting of a widget's block in the configurator definitions ("Config" element).
struct SimpleConfigItem
{
    QString text;                     // the row's label
    QString items;                    // "Items" as written; its meaning depends on the type
    QString type;                     // the row kind ("boolean", "integer", "list", ...)
    QString configPath;               // the setting's key ("ConfigPath" or "Execute")
    QVariant defaultValue;            // typed default; null when none is given
    bool valuesOnOdd = false;         // "list" entries alternate shown text and stored value
    bool native = false;              // stored in the settings file under key/configPath
    bool allowBlank = false;          // the file or folder picker offers "None"
    bool requiresReset = false;       // saving a change shows the soft-reset notice
    QString key;                      // settings group of a native setting
    SimpleConfigurator *owner = nullptr; // the block it belongs to
};
