#pragma once

#include "ksmainprovider_export.h"

#include <QHash>
#include <QString>

class IProgressHandler;
struct ProviderRecord;

// Installs the provider package `packagePath` (or the provider manifest it names) and
// registers its library in the provider list; `providers` is the install thread's list of
// installed providers, updated on success. True when the provider is installed or already
// up to date.
KSMAINPROVIDER_EXPORT bool installProvider(const QString &packagePath, QHash<QString, ProviderRecord *> *providers,
                                           bool force, IProgressHandler *progress);
