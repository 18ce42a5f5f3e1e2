#pragma once

#include "ProviderRecord.h"
#include "ksmainprovider_export.h"

#include <QHash>
#include <QString>

class IProgressHandler;

// Installs the provider package `packagePath` (or the provider manifest it names, a path
// ending in ".xml"), the providers it needs in turn, and registers its library in the
// provider list, which the core reads at its next start. `providers` is the install
// thread's list of installed providers, updated on success. Unless `force` is set, a
// provider installed in a version at least as new as the package's is left alone. True
// when the provider is installed or already up to date; false, with the installer's last
// error set for a package, manifest or provider-list failure, after rolling back what the
// package put on disk. A package already being installed further up the chain of
// requirements gives false at once. `progress` may be null.
KSMAINPROVIDER_EXPORT bool installProvider(const QString &packagePath, QHash<QString, ProviderRecord> *providers,
                                           bool force, IProgressHandler *progress);
