#pragma once

#include "InstallJournal.h"

#include <QDomElement>
#include <QLatin1String>
#include <QList>
#include <QString>

// What a widget's install and its uninstall share: the installer's documents, the
// widget's record, the configurator plug-ins and the journal's messages.

inline const QLatin1String Catalogue("widgets.xml");
inline const QLatin1String CatalogueTemporary("widgets.tmp");
inline const QLatin1String Definitions("configurators/simple.xml");
inline const QLatin1String DefinitionsTemporary("configurators/simple.tmp");

// Whether the catalogue's configurator is the built-in one, whose blocks are in the
// settings definitions.
bool isBuiltInConfigurator(const QString &configurator);
// The widget's uninstall record, relative to the application directory.
QString recordPathOf(const QString &uniqueId);
// Takes the elements out of their document.
void removeElements(const QList<QDomElement> &elements);
// Tells a configurator plug-in (not the built-in one) of a widget installed or
// uninstalled. A plug-in that does not load is passed over.
void tellConfigurator(const QString &configurator, const QString &uniqueId, bool installed);
// Begins the journal of an install (of the package `packagePath`) or uninstall; false with
// the last error set to what failed when it cannot be written. `unfinished` is what kept
// the journal of an earlier operation that could not be finished, if that is the reason.
bool beginJournal(InstallJournal &journal, InstallJournal::Kind kind, const QString &uniqueId,
                  const QString &packagePath, const QString &unfinished);
// What the journal could not do, as the installer says it.
QString journalProblemText(const InstallJournal &journal);
