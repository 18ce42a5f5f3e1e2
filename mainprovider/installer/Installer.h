#pragma once

#include "InstalledWidgetRecord.h"
#include "ProviderRecord.h"
#include "ksmainprovider_export.h"

#include <QDir>
#include <QHash>
#include <QString>

#include <functional>

class QDomDocument;

// The widget installer's shared functions: its last error, the lists of installed
// providers and widgets, the package extraction that writes an uninstall record, the
// roll-back that reads one, and the deletion of folders. Paths are joined to the
// application directory; nothing is ever deleted outside it.

// What a failed install says of its package: that a later try may pass (a full disk, a
// file that could not be written), that the package itself can never install as it is (it
// is no ZIP archive or is damaged, its manifest is wrong, it writes what it may not, it
// clashes with an installed widget), that this very package file is installed already, or
// that it cannot install as the directory stands now and will once the person changes it
// (a newer version of the widget is installed; a file stands where it needs a folder): it
// stays, and that is said once.
enum class InstallerErrorKind { MayPass, PackageFault, AlreadyInstalled, NotNow };

// The last error of an install or uninstall, shown to the user after a failure; empty
// when the last operation reported nothing. Safe from any thread.
KSMAINPROVIDER_EXPORT QString installerLastError();
KSMAINPROVIDER_EXPORT void setInstallerLastError(const QString &text,
                                                 InstallerErrorKind kind = InstallerErrorKind::MayPass);
KSMAINPROVIDER_EXPORT InstallerErrorKind installerLastErrorKind();

// Asks an install under way to stop at its next entry (the application quits): its journal
// is left, as a kill would leave it, for the next start to undo, and the package stays for
// the next start to install. Cleared with false once the install thread has ended.
KSMAINPROVIDER_EXPORT void setInstallerStopRequested(bool stop);
KSMAINPROVIDER_EXPORT bool installerStopRequested();

// The bytes free to the installer on the disk that holds `path`, -1 when unknown. A test
// stands in a figure of its own with setInstallerFreeSpaceProbe (an empty probe ends it),
// as a full disk would give.
KSMAINPROVIDER_EXPORT qint64 installerFreeSpace(const QString &path);
KSMAINPROVIDER_EXPORT void setInstallerFreeSpaceProbe(std::function<qint64(const QString &)> probe);

// The application directory, ending in "/" (empty without an application).
KSMAINPROVIDER_EXPORT QString installerAppPath();

// Whether a manifest's unique id may become a file name, a settings group and a dotted
// object path: what the catalogue accepts, without control characters, at most 200 bytes
// of UTF-8, and never "." or the application's own group "main" in any letter case.
KSMAINPROVIDER_EXPORT bool installerAcceptsUniqueId(const QString &id);

// Whether a package entry (its cleaned name) would replace one of the installer's own
// files: the catalogue, the provider list, the configurator definitions, their
// temporaries, the two manifest copies and the uninstall records. No package writes them,
// and no record deletes them.
KSMAINPROVIDER_EXPORT bool installerOwnsEntry(const QString &name);

// Whether a path relative to the application directory is out of every package's reach:
// one of the person's files (PersonsFiles: the installer's own files, the layouts, the
// packages waiting to install, the update's defaults) or one of the engine's screen files
// ("main.xml", "window.xml" and the widgets-bar files "widgetsbar*.xml"). A package never
// writes such a path, neither an uninstall record nor a manifest's Uninstall section
// deletes it, and the recovery of an install touches it only as the install's own steps
// on the installer's files.
KSMAINPROVIDER_EXPORT bool installerProtectsPath(const QString &relative);

// Removes whatever stands at `path` inside the application directory (a file, a link, or a
// folder with its content): the installer's fixed scratch names are always files, and one
// that a package made into a folder must not stand in the way of the next install. False
// when something there could not be removed.
KSMAINPROVIDER_EXPORT bool removeInstallerScratch(const QString &path);

// The installed providers of providers/providers.xml by lower-cased file name, and the
// installed widgets of widgets.xml by unique id; a missing or unreadable file gives an
// empty hash.
KSMAINPROVIDER_EXPORT QHash<QString, ProviderRecord> readInstalledProviders();
KSMAINPROVIDER_EXPORT QHash<QString, InstalledWidgetRecord> readInstalledWidgets();

// Fills the record's version from the provider library's plug-in metadata ("Version":
// "major.minor.build[.revision]"), read without loading it; 0.0.0 and false without one.
KSMAINPROVIDER_EXPORT bool readProviderDllVersion(ProviderRecord *record);

// Extracts a provider package under `baseFolder` and adds a File element per file written
// and a Directory element per folder made to the record's root. It writes new files and
// replaces existing ones only under "providers/"; the installer's own files and the
// layouts are never written. False, with the last error set, when the package cannot be
// opened or read, names one path twice, does not fit on the disk, or an entry cannot be
// written (what was written stays listed in the record, for the caller's roll-back).
KSMAINPROVIDER_EXPORT bool extractPackageWithRecord(const QString &packagePath, QDomDocument &record,
                                                    const QDir &baseFolder);

// Deletes the files the record lists, then removes the folders it lists that are empty,
// the deepest first. Paths outside the application directory, the installer's own files
// and the layouts are passed over. Always true.
KSMAINPROVIDER_EXPORT bool rollBackFromRecord(const QDomDocument &record);

// Deletes the folder's files and sub-folders, then the folder. A link is removed itself,
// never followed. False when something in it could not be deleted (a hidden entry left
// inside keeps the folder without that being a failure).
KSMAINPROVIDER_EXPORT bool removeFolderTree(const QDir &folder);

// Whether the file names after the last "/" of `a` and `b` are equal, ignoring case.
KSMAINPROVIDER_EXPORT bool sameFileName(const QString &a, const QString &b);

// The bound in bytes of the documents read and written besides the catalogue and the
// provider list: the settings definitions and an uninstall record (a short list each, or
// one block a widget) within a larger one.
constexpr qint64 DocumentLimit = 4 * 1024 * 1024;
// Reads an XML file into the document: only a regular file (after links) of at most
// `limit` bytes, opened once and without waiting on a pipe. False when it is missing or
// cannot be used, or is not well-formed (said in a warning, with the fault's place); then
// `fault`, when given, says why a file that stands there was not read ("it is larger than
// 4194304 bytes", "line 3, column 7: ..."), and is empty for a missing one.
bool readDocument(const QString &path, QDomDocument *document, qint64 limit = DocumentLimit,
                  QString *fault = nullptr);
// Writes the document, one space of indentation per level, over `target` through
// FileReplacement, with `temporary` (beside the target) as its temporary: the old file
// stays whole until the new one is complete, and a link at either name is replaced, never
// followed. False, with the temporary removed and what failed said in a warning, when it
// cannot be written or the document is larger than `limit` (its readers would refuse it);
// then `cause`, when given, says why (the system's words).
bool writeDocument(const QDomDocument &document, const QString &temporary, const QString &target,
                   qint64 limit = DocumentLimit, QString *cause = nullptr);

// The file of a configurator plug-in named in the catalogue: an absolute name ("/" or
// "\" first) is the plug-in itself, any other lies under "configurators/" of the
// application directory; a ".dll" name gives this platform's library file.
QString configuratorPath(const QString &configurator);
