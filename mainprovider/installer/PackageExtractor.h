#pragma once

#include "CaseInsensitivePath.h"
#include "Installer.h"
#include "UniqueFd.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class InstallJournal;
class QDomDocument;
struct ArchiveHandle;

// Extracts a package's entries into the application directory in two steps: plan() reads
// every entry and decides, before anything is written, what may be written (never the
// installer's own files or the person's layouts, and an existing file only where it may be
// replaced) and whether it fits on the disk; extract() then writes the planned entries and
// adds a File element per file and a Directory element per folder it made (the folders
// that files need included) to the record, so that an uninstall leaves no empty folder of
// the package behind. With a journal that undoes, every file and folder is noted before it
// is made and every file replaced is kept, so the whole extraction can be rolled back.
class PackageExtractor
{
public:
    // The most that a package's entries may unpack to, whatever the free space.
    static constexpr qint64 MaxUnpackedBytes = qint64(256) * 1024 * 1024;
    // The most entries a package may hold. Each is a file written (the files are flushed
    // to the disk together), a line of the install's journal and an element of its
    // uninstall record: the journal and the record stay within their bounds.
    static constexpr int MaxEntries = 4096;

    // `appDir`: the application directory (absolute, cleaned, without a closing "/").
    // `journal` may be null; when `undoable` is false it only hears where temporaries are
    // written.
    PackageExtractor(const QString &appDir, InstallJournal *journal, bool undoable);
    ~PackageExtractor();
    PackageExtractor(const PackageExtractor &) = delete;
    PackageExtractor &operator=(const PackageExtractor &) = delete;

    // Existing files that entries may replace (or folders whose place a file may take),
    // relative to the application directory (letter case ignored), and a folder whose
    // existing files all may be replaced.
    void setReplaceable(const QSet<QString> &relativePaths) { replaceable = relativePaths; }
    void setReplaceableFolder(const QString &relativeFolder) { replaceableFolder = relativeFolder; }
    // Whether the replaceable files are removed before extract() (a forced upgrade sets
    // the old version aside first): one of them may then stand where an entry needs a
    // folder.
    void setReplaceableGoFirst(bool goFirst) { replaceableGoFirst = goFirst; }
    // What other widgets' records list (relative, lower-cased): such a file is never
    // written, even where it does not exist yet, and such a folder, when an entry lands in
    // it, is listed in this record too, so that it goes with the last widget that uses it.
    void setOthers(const QSet<QString> &files, const QSet<QString> &folders)
    {
        othersFiles = files;
        othersFolders = folders;
    }

    // Opens the package and plans its extraction. Paths that differ only in letter case
    // are one path, as on the device: each folder and file an entry names is written in the
    // letter case of what stands on disk already, or else of the first entry that named
    // it, so that entries "sub/a.xml" and "SUB/b.xml" both land in an existing "Sub/".
    // Every entry is extracted or the package refused: an entry that cannot be read (its local header does not match its record),
    // whose name holds a control character or names no file, is an error naming it. With
    // `strict` (a widget package), so is an entry that would write what it may not (the
    // installer's own files, the person's, "providers/", which only provider packages
    // write); otherwise it is passed over. False, with `error` set and errorKind() telling
    // whether a later try may pass, when the package cannot be read, holds more than
    // MaxEntries entries, names one path twice (letter case ignored) or a path longer than
    // the packages' paths hold, an entry is refused, the entries' declared sizes add up to
    // more than MaxUnpackedBytes or do not fit the free space of the application
    // directory's disk, or the install is asked to stop; and, as a package that installs
    // once the person moves the file away (InstallerErrorKind::NotNow), when a file stands
    // where an entry needs a folder.
    bool plan(const QString &packagePath, bool strict, QString *error);
    // The files the plan writes, relative to the application directory.
    QStringList plannedFiles() const;
    // Writes the planned entries, noting each in the record, then flushes them to disk
    // together (one flush of their file system). False, with `error` naming the entry, when
    // one cannot be written (or noted in the journal), its data is damaged, or the install
    // is asked to stop; or when the flush fails: the extraction stops there, and what it
    // wrote is the caller's to roll back.
    bool extract(QDomDocument &record, QString *error);
    // What the last failure of plan() or extract() says of the package.
    InstallerErrorKind errorKind() const { return failureKind; }
    // Where the packages' files were written (cleaned absolute paths), for the caller to
    // hand on.
    const QSet<QString> &writtenFiles() const { return written; }

private:
    struct Entry
    {
        int index;
        QString name;     // the entry's cleaned name, as the record gives it
        QString relative; // the path it writes, cleaned, relative to the application directory
        bool folder;
    };

    bool mayReplace(const QString &relative) const;
    QString placed(const QString &entryPath, QString *standing);
    bool refuse(QString *error, const QString &text, InstallerErrorKind kind = InstallerErrorKind::PackageFault);
    bool makeFolders(const QString &relative, QDomDocument &record);
    QString absolute(const QString &relative) const { return appDir + QLatin1Char('/') + relative; }

    QString appDir;
    QString packagePath;
    InstallJournal *journal;
    bool undoable;
    QSet<QString> replaceable;
    QString replaceableFolder;
    bool replaceableGoFirst = false;
    QSet<QString> othersFiles;
    QSet<QString> othersFolders;
    ArchiveHandle *archive = nullptr;
    UniqueFd fileSystem;        // the application directory, flushed with what is written
    QList<Entry> entries;       // planned, in archive order
    QSet<QString> foldersSeen;  // folders known to exist or made, relative
    QSet<QString> foldersSwept; // folders whose old temporaries were removed
    QSet<QString> written;      // files written, cleaned absolute paths
    CaseInsensitivePath existing; // the application directory before anything is written
    QHash<QString, QString> spellings; // an entry's path so far, case-folded, to where it lands
    QSet<QString> absent;             // such paths that stand nowhere on disk
    QSet<QString> noFolders;          // such paths where a file or a link stands
    InstallerErrorKind failureKind = InstallerErrorKind::MayPass;
};
