#pragma once

#include <QString>

// An installed widget as the installer reads it from the catalogue.
struct InstalledWidgetRecord
{
    QString uniqueId;
    QString iconPath;             // application directory + the Icon value
    QString objectPath;           // application directory + the Widget value
    QString version = QStringLiteral("0");
    QString configurator;
    QString friendlyName;
};
