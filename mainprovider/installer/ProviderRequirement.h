#pragma once

#include <QString>

// A provider library that a widget or provider package needs.
struct ProviderRequirement
{
    QString packagePath;          // the provider package that supplies it; empty when none
    QString version = QStringLiteral("0"); // least version: major.minor.build
    QString file;                 // the library's file name, relative to "providers/"
    bool needsInstall = false;    // set by the widget installer
};
