#pragma once

#include "ksmainprovider_export.h"

#include <QHash>
#include <QString>

class IProgressHandler;
struct InstalledWidgetRecord;
struct ProviderRecord;

// Installs the widget package at `packagePath`: its entries land in the application
// directory with an uninstall record, the providers it needs are installed, the catalogue
// gets its entry and the configurator its block. An upgrade of an installed widget asks
// the user first. After a failure past the manifest everything extracted is rolled back;
// the installer's last error says why. `providers` is updated, `widgets` only read;
// `progress` may be null.
KSMAINPROVIDER_EXPORT bool installWidgetPackage(const QString &packagePath, QHash<QString, ProviderRecord *> *providers,
                                                QHash<QString, InstalledWidgetRecord *> *widgets,
                                                IProgressHandler *progress);

// Uninstalls a widget through its uninstall record: its files, its catalogue entry, its
// configurator block and its settings go. False, with the last error set, when it has no
// record or a file cannot be read or written.
KSMAINPROVIDER_EXPORT bool uninstallWidget(const QString &uniqueId);
