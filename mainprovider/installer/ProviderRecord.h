#pragma once

#include <QList>
#include <QString>

struct ProviderRequirement;

// An installed or packaged provider library with its version.
struct ProviderRecord
{
    int major = 0;                // the library's version, 0.0.0 when unknown
    int minor = 0;
    int build = 0;
    QString file;                 // relative to "providers/"; lower-cased in the installed list
    QList<ProviderRequirement *> requirements; // of a provider manifest; freed by who walks them
};
