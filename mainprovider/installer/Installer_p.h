#pragma once

#include "CatalogueFile.h"
#include "Installer.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cerrno>

class IProgressHandler;
class InstallJournal;
class QDomDocument;
class QXmlAttributes;
class QXmlDefaultHandler;
struct ArchiveHandle;
struct ProviderRecord;
struct ProviderRequirement;

Q_DECLARE_LOGGING_CATEGORY(lcInstaller)

// Texts about packages and manifests.
inline QString packageText(const char *text)
{
    return QCoreApplication::translate("KSCommandProvider", text);
}

// Texts about the catalogue, the settings definitions, the provider list and uninstalling.
inline QString mainText(const char *text)
{
    return QCoreApplication::translate("KSMainProvider", text);
}

// Whether `path` (cleaned, absolute) lies inside `folder` (cleaned, absolute), compared
// by whole path components.
inline bool pathIsInside(const QString &path, const QString &folder)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

// A package entry's or record's path relative to the application directory, with "/"
// between folders, cleaned, without a closing "/".
QString cleanRelativePath(const QString &name);
// The application directory's absolute path, with no closing "/".
QString appDirAbsolute();
// A package path named by a manifest, joined to the application directory `appDir`
// (absolute, cleaned); empty when the value is empty or the path leaves that directory.
QString packagePathOf(const QString &appDir, const QString &value);
// A Requires element's requirement: Dll, Version and the package path from the first of
// `packageAttributes` present, joined to `appDir`. The caller owns it.
ProviderRequirement *requirementOf(const QXmlAttributes &atts, const QStringList &packageAttributes,
                                   const QString &appDir);
// Opens a package and reads its entry count. Null, with the installer's last error set
// ("Error opening the file " or "Error reading the file " and the path, or
// packageReadFailure()), on failure.
ArchiveHandle *openPackage(const QString &packagePath, int *count);
// The package file as a record notes it: its name, size, modification time and file
// number, which together tell the very file an install read, still lying where it lay.
// Empty when the file cannot be read.
QString packageIdentity(const QString &packagePath);
// What an install says when reading the package failed (the archive reader's last result
// 0x800, an I/O error): "Could not read " with the path and the system's words. Such a
// failure may pass, like a full disk: the package stays to be tried again.
QString packageReadFailure(const QString &packagePath);

// What an install hands the provider installs inside it: its journal (none outside a
// widget install), which hears where they write; the files its packages brought (cleaned
// absolute paths), of which a manifest that a requirement names must be one; and the
// provider packages under way (cleaned absolute paths), so that a provider that needs
// itself, directly or through others, ends there instead of recursing without end.
struct InstallContext
{
    InstallJournal *journal = nullptr;
    QSet<QString> brought;
    QSet<QString> packagesInProgress;
};

// extractPackageWithRecord within an install: the files written join its brought files.
bool extractProviderPackage(const QString &packagePath, QDomDocument &record, const QDir &baseFolder,
                            InstallContext &context);
// installProvider within an install.
bool installProviderWithin(const QString &packagePath, QHash<QString, ProviderRecord> *providers, bool force,
                           IProgressHandler *progress, InstallContext &context);
// Whether a requirement's package path may be used. A manifest named directly (".xml") is
// read and then deleted: it must be a file that this install's packages brought, never one
// of the installer's own files or anything else already there. False, with the provider
// manifest error as the last error, otherwise.
bool requirementPathAllowed(const QString &packagePath, const InstallContext &context);

// Whether the system's error says that a step can never be done as things stand: the file
// or folder is another user's, protected, or on a read-only disk. A journal whose replay
// fails so is set aside instead of holding up every later install and uninstall.
inline bool isLastingError(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// Whether a path relative to the application directory lies in "providers/" (letter case
// ignored): only provider packages write there, and no widget's record reaches it.
bool isUnderProviders(const QString &relative);

// An uninstall record names absolute paths. It notes on its root, as Base, the application
// directory it was written in; a path under that folder, when the directory has been
// moved since, is the same path under the directory the record now lives in. Records of
// earlier installers have no Base: their paths outside the directory are not found.
QString recordBase(const QDomDocument &record);
// The path a record's Name gives, moved with the directory from `base` when it lies there
// and not in the application directory; the Name itself otherwise.
QString recordedPath(const QString &name, const QString &base);

// The files that the uninstall records of widgets other than `uniqueId` list, relative to
// the application directory and lower-cased, and in `folders` (when given) the folders
// they list: a file another record lists is that widget's, never written, kept aside or
// deleted for this one, and a folder another record lists is shared with that widget.
// Paths out of every package's reach are nobody's and are left out.
QSet<QString> filesOfOtherRecords(const QString &uniqueId, QSet<QString> *folders = nullptr);

// What removeRecordedPaths could not do: the first path (relative) it could not delete or
// remove and the system's error for it, and the files the record names outside the
// application directory, which it did not find.
struct RecordRemoval
{
    QString failed;
    int error = 0;
    QStringList outside;
};
// Deletes the files a record lists, then removes the folders it lists that are empty, the
// deepest first, as rollBackFromRecord does. Paths that differ only in letter case are one
// path, as on the device: each listed path goes in every spelling the disk holds of it.
// Files in `spared` (relative, lower-cased) stay,
// and for a widget's record so does all of "providers/". False, with `removal` saying what
// failed, when a file cannot be deleted or an empty folder cannot be removed.
bool removeRecordedPaths(const QDomDocument &record, const QSet<QString> &spared, bool widgetRecord,
                         RecordRemoval *removal);

// The system's words for an error, after ": ", or nothing without one.
QString reasonOf(int error);
// A sentence ending in "." with the cause of its failure put before its end ("Could not
// write widgets.tmp: No space left on device."); the sentence as it is without a cause.
QString withCause(const QString &sentence, const QString &cause);
// The system's words for an error, empty without one.
QString causeOf(int error);

// What an install or uninstall says when its journal could not note a step, with the
// system's cause when there is one.
QString journalWriteError(const InstallJournal &journal);

// Reports progress when there is a handler.
void report(IProgressHandler *progress, int percent);

// The bounds in bytes of the catalogue and the provider list as the engine reads them at
// start (DocumentLimit bounds the other documents the installer reads and writes).
constexpr qint64 CatalogueLimit = CatalogueFile::MaxSize;
constexpr qint64 ProviderListLimit = 1024 * 1024;
// A package's manifest is a short description: a larger one is refused before it is read.
constexpr qint64 ManifestLimit = 1024 * 1024;

// Reads a package's manifest into `parser` through the bounded reader of outside XML.
// Empty when it read whole; else where and why it did not ("line L, column C: words"), the
// parser's own words when it stopped the reading. A manifest that does not read whole is
// refused: what it leaves out (its uninstall list, its settings) would be missing.
QString readManifestDocument(const QByteArray &bytes, QXmlDefaultHandler *parser);

// Fills the record's version from the library its file names in `providersDir` (ending
// in "/"), as readProviderDllVersion does for the installed one.
bool readProviderDllVersionIn(const QString &providersDir, ProviderRecord *record);
