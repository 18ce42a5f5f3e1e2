#pragma once

#include "InstalledWidgetRecord.h"
#include "ProviderRecord.h"
#include "ksmainprovider_export.h"

#include <QHash>
#include <QString>

class IProgressHandler;

// Installs the widget package at `packagePath`: its entries land in the application
// directory with an uninstall record, the providers it needs are installed, the catalogue
// gets its entry and the configurator its block. An upgrade of an installed widget asks
// the user first. The package writes only new files and those its earlier version
// recorded, and only when they fit on the disk; a failed install, or one cut short, leaves
// exactly what was there (the providers it installed stay). The installer's last error
// says why it failed; it is empty when the person declined the upgrade. A success whose
// last step could not be done (a scratch file or the settings of a replaced version left
// for the next start to finish) keeps the last error saying so. `providers` is updated,
// `widgets` only read; `progress` may be null.
KSMAINPROVIDER_EXPORT bool installWidgetPackage(const QString &packagePath, QHash<QString, ProviderRecord> *providers,
                                                const QHash<QString, InstalledWidgetRecord> *widgets,
                                                IProgressHandler *progress);

// Finds an install or uninstall that was cut short (the process killed) in the
// application directory and undoes it, or finishes it when it had committed, so that the
// catalogue, the records and the files agree again. What cannot be done now (a file that
// cannot be put back) stays in the journal, with a log line, and is taken up again at the
// next call; meanwhile installs and uninstalls are refused. What can never be put back
// (its place now lies behind a link, or a folder holding something stands there) is set
// aside with the journal, said once in the installer's error box, and no longer holds up
// the installer. Called at the start of the
// widget manager and of every install and uninstall; cheap when there is nothing to do.
KSMAINPROVIDER_EXPORT void recoverInterruptedInstall();

// Uninstalls a widget through its uninstall record: its files (not those another widget's
// record lists), its catalogue entry, its configurator block and its settings go. False,
// with the last error set, when it has no record or a file cannot be read or written;
// once begun, an uninstall whose step fails is finished at the next start.
KSMAINPROVIDER_EXPORT bool uninstallWidget(const QString &uniqueId);
