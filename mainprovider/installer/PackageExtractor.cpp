#include "PackageExtractor.h"

#include "ArchiveHandle.h"
#include "CaseInsensitivePath.h"
#include "ControlCharacters.h"
#include "InstallJournal.h"
#include "Installer.h"
#include "Installer_p.h"

#include <QDomDocument>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a file or a folder takes on a disk at the least: one block.
constexpr qint64 Block = 4096;
// Kept free beside what the package itself takes, for the files the install rewrites.
constexpr qint64 Margin = 1024 * 1024;
// The longest entry name the packages' paths hold.
constexpr int NameLimit = 259;

QString parentOf(const QString &relative)
{
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

// The number of distinct folders the paths need (each of their leading parts counted
// once): sorted, a path adds the parts it does not share with the one before it.
qint64 folderCount(QStringList folders)
{
    std::sort(folders.begin(), folders.end());
    qint64 count = 0;
    QStringList previous;
    for (const QString &folder : qAsConst(folders)) {
        const QStringList parts = folder.isEmpty() ? QStringList() : folder.split(QLatin1Char('/'));
        int shared = 0;
        while (shared < parts.size() && shared < previous.size() && parts.at(shared) == previous.at(shared))
            ++shared;
        count += parts.size() - shared;
        previous = parts;
    }
    return count;
}

// An entry's name as a message shows it: control characters written as "\\xNN", and an
// entry without a name by its number.
QString shownName(const QString &name, int index)
{
    if (name.isEmpty())
        return QStringLiteral("#%1").arg(index + 1);
    QString shown;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

qint64 fileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

} // namespace

PackageExtractor::PackageExtractor(const QString &appDir, InstallJournal *journal, bool undoable)
    : appDir(appDir), journal(journal), undoable(undoable)
{
}

PackageExtractor::~PackageExtractor()
{
    if (archive)
        archiveClose(archive);
}

bool PackageExtractor::mayReplace(const QString &relative) const
{
    if (!replaceableFolder.isEmpty() && relative.startsWith(replaceableFolder + QLatin1Char('/'), Qt::CaseInsensitive))
        return true;
    return replaceable.contains(relative.toLower());
}

bool PackageExtractor::refuse(QString *error, const QString &text, InstallerErrorKind kind)
{
    *error = text;
    failureKind = kind;
    return false;
}

QString PackageExtractor::placed(const QString &entryPath, QString *standing)
{
    const QStringList parts = entryPath.split(QLatin1Char('/'));
    QString path;   // where the entry lands so far
    QString folded; // the entry's path so far, case-folded
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        folded += (i > 0 ? QStringLiteral("/") : QString()) + part.toCaseFolded();
        const auto known = spellings.constFind(folded);
        if (known != spellings.constEnd()) {
            path = *known;
        } else {
            const bool parentOnDisk = i == 0 || !absent.contains(folded.left(folded.lastIndexOf(QLatin1Char('/'))));
            path = path.isEmpty() ? part : path + QLatin1Char('/') + part;
            // The disk's own spelling when something of that name stands there (the path
            // so far is the disk's own).
            struct stat st;
            const QString found = parentOnDisk ? QDir::cleanPath(existing.find(absolute(path))) : QString();
            if (pathIsInside(found, appDir))
                path = found.mid(appDir.size() + 1);
            if (!parentOnDisk || ::lstat(QFile::encodeName(absolute(path)).constData(), &st) != 0)
                absent.insert(folded);
            else if (!S_ISDIR(st.st_mode))
                noFolders.insert(folded);
            spellings.insert(folded, path);
        }
        if (i + 1 < parts.size() && standing->isEmpty() && noFolders.contains(folded))
            *standing = path;
    }
    return path;
}

bool PackageExtractor::plan(const QString &packagePath, bool strict, QString *error)
{
    int count = 0;
    this->packagePath = packagePath;
    archive = openPackage(packagePath, &count);
    if (!archive)
        return refuse(error, installerLastError(), installerLastErrorKind());
    if (count > MaxEntries)
        return refuse(error, packageText("The package holds %1 entries, more than the %2 a package may hold: ")
                                     .arg(count)
                                     .arg(MaxEntries)
                          + packagePath);
    archiveSetBaseDirectory(archive, appDir.toStdU16String());
    // The entries are flushed to disk together once they are all written (extract()); the
    // file system is taken before the first is, so that a write-back that fails on the way
    // is reported by that flush.
    archiveSetFlushDeferred(archive, true);
    fileSystem.reset(::open(QFile::encodeName(appDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    qint64 bytes = 0;
    qint64 unpacked = 0; // what the planned entries declare; the reader writes no more
    QStringList folders;
    QSet<QString> named; // cleaned, lower-cased
    for (int i = 0; i < count; ++i) {
        if (installerStopRequested())
            return refuse(error, packageText("The install was stopped."), InstallerErrorKind::MayPass);
        ArchiveEntry entry;
        const ArchiveResult read = archiveGetEntry(archive, i, &entry);
        const QString name = QString::fromStdU16String(entry.name);
        if (read == ArchiveReadFailed)
            return refuse(error, packageReadFailure(packagePath), InstallerErrorKind::MayPass);
        if (read != ArchiveSuccess)
            return refuse(error, packageText("The package is damaged: its entry %1 does not match its directory.")
                                     .arg(shownName(name, i)));
        const QString entryPath = cleanRelativePath(name);
        const bool folder = entry.attributes & ArchiveEntry::Directory;
        // A name the disk cannot take as it stands (a NUL or another control character
        // would write another file than the one recorded) is no entry of a package's.
        if (hasControlCharacter(name))
            return refuse(error, packageText("The package holds an entry whose name holds a control character: %1")
                                     .arg(shownName(name, i)));
        // A folder entry of the top itself makes nothing; any other entry that names no
        // path inside the directory would be left out.
        if (folder && (entryPath.isEmpty() || entryPath == QLatin1String(".")))
            continue;
        if (entryPath.isEmpty() || entryPath == QLatin1String(".") || entryPath == QLatin1String("..")
            || entryPath.startsWith(QLatin1String("../")))
            return refuse(error, packageText("The package holds an entry that names no file: %1").arg(shownName(name, i)));
        // A name longer than the packages' paths hold (260 characters with its end) is no
        // entry of a package's: left out, the widget would lack it.
        if (name.size() > NameLimit)
            return refuse(error, packageText("The package holds an entry whose name is too long: ") + name.left(64)
                                     + QStringLiteral("..."));
        QString standing;
        const QString relative = placed(entryPath, &standing);
        // The manifest itself is read from the package, not extracted with it.
        if (relative.compare(QLatin1String("manifest.xml"), Qt::CaseInsensitive) == 0)
            continue;
        // Only provider packages place files in "providers/", where the engine looks for
        // the providers its list names.
        if (strict && isUnderProviders(relative))
            return refuse(error, packageText("The package may not write %1: only provider packages write in providers/.")
                                     .arg(name));
        if (installerOwnsEntry(relative)) {
            if (strict)
                return refuse(error, packageText("The package may not write ") + name);
            qCWarning(lcInstaller) << "Package" << packagePath << "may not replace" << name;
            continue;
        }
        // One path written twice would be noted as made and then as kept (its first copy
        // then stays after a roll-back): such a package is no package.
        if (named.contains(relative.toLower()))
            return refuse(error, packageText("The package holds two entries for ") + name);
        named.insert(relative.toLower());
        bool refused = installerProtectsPath(relative) || (!folder && othersFiles.contains(relative.toLower()));
        if (!refused && !folder) {
            const QFileInfo info(absolute(relative));
            if (info.exists() || info.isSymLink())
                refused = !mayReplace(relative);
        }
        if (refused) {
            if (strict)
                return refuse(error, packageText("The package may not write ") + name);
            qCWarning(lcInstaller) << "Package" << packagePath << "may not write" << name;
            continue;
        }
        // A file (or a link) where the entry needs a folder: the package installs once it
        // is moved away, unless it is one the install removes first.
        if (!standing.isEmpty() && !(replaceableGoFirst && mayReplace(standing)))
            return refuse(error,
                          packageText("%1 in the application directory is a file, where the package needs a folder: "
                                      "the package installs once that file is moved away.")
                              .arg(standing),
                          InstallerErrorKind::NotNow);
        entries.append({i, name, relative, folder});
        if (folder) {
            folders << relative;
        } else {
            const qint64 declared = entry.uncompressedSize < 0 ? qint64(INT_MAX) : qint64(entry.uncompressedSize);
            unpacked += declared;
            bytes += std::max(Block, (declared + Block - 1) / Block * Block);
            folders << parentOf(relative);
        }
    }
    if (unpacked > MaxUnpackedBytes)
        return refuse(error, packageText("The package unpacks to more than %1 MB: ").arg(MaxUnpackedBytes / (1024 * 1024))
                          + packagePath);
    // What the entries declare, in whole blocks, with their folders and a margin for the
    // catalogue and the definitions that the install writes anew beside the old ones.
    const qint64 needed = bytes + folderCount(folders) * Block + Margin + fileSize(absolute(QStringLiteral("widgets.xml")))
        + fileSize(absolute(QStringLiteral("configurators/simple.xml")));
    const qint64 available = installerFreeSpace(appDir);
    if (available >= 0 && needed > available)
        return refuse(error, packageText("There is not enough free space to install ") + packagePath,
                      InstallerErrorKind::MayPass);
    return true;
}

QStringList PackageExtractor::plannedFiles() const
{
    QStringList files;
    for (const Entry &entry : entries) {
        if (!entry.folder)
            files << entry.relative;
    }
    return files;
}

bool PackageExtractor::makeFolders(const QString &relative, QDomDocument &record)
{
    if (relative.isEmpty())
        return true;
    QString prefix;
    for (const QString &part : relative.split(QLatin1Char('/'))) {
        prefix = prefix.isEmpty() ? part : prefix + QLatin1Char('/') + part;
        if (foldersSeen.contains(prefix))
            continue;
        const QString path = absolute(prefix);
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
            // An existing folder; never a link, which the journal could not undo without
            // following it.
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
            if (othersFolders.contains(prefix.toLower())) {
                QDomElement element = record.createElement(QStringLiteral("Directory"));
                element.setAttribute(QStringLiteral("Name"), path + QLatin1Char('/'));
                record.documentElement().appendChild(element);
            }
        } else {
            if (journal && undoable && !journal->willCreateFolder(prefix))
                return false;
            if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
                return false;
            QDomElement element = record.createElement(QStringLiteral("Directory"));
            element.setAttribute(QStringLiteral("Name"), path + QLatin1Char('/'));
            record.documentElement().appendChild(element);
        }
        foldersSeen.insert(prefix);
    }
    return true;
}

bool PackageExtractor::extract(QDomDocument &record, QString *error)
{
    // What an entry that cannot be written says: the free-space message when the journal
    // has no room, the journal's failure when it could not note the entry, that the package
    // could not be read when a read of it failed, that it is damaged when its data cannot
    // be read whole, else the entry's name and the system's cause.
    auto cannotWrite = [this, error](const Entry &entry, ArchiveResult result, int written) {
        const InstallJournal::Failure noted = journal ? journal->failure() : InstallJournal::NoFailure;
        if (noted == InstallJournal::NoRoom)
            refuse(error, packageText("There is not enough free space to install ") + packagePath,
                   InstallerErrorKind::MayPass);
        else if (noted != InstallJournal::NoFailure)
            refuse(error, journalWriteError(*journal), InstallerErrorKind::MayPass);
        else if (result == ArchiveReadFailed)
            refuse(error, packageReadFailure(packagePath), InstallerErrorKind::MayPass);
        else if (result == ArchiveInflateFailed || result == ArchiveCorrupt || result == ArchivePassword)
            refuse(error, packageText("The package is damaged: the data of its entry %1 cannot be read.").arg(entry.name));
        else if (result == ArchiveCannotOpen && written == 0)
            // The reader refused the entry before it touched the disk: it makes no links,
            // devices or pipes.
            refuse(error, packageText("The package holds an entry that is no file or folder: %1").arg(entry.name));
        else
            refuse(error, packageText("Could not write ") + entry.name + reasonOf(written), InstallerErrorKind::MayPass);
        qCWarning(lcInstaller) << "Package" << packagePath << ":" << *error;
        return false;
    };
    for (const Entry &entry : qAsConst(entries)) {
        if (installerStopRequested())
            return refuse(error, packageText("The install was stopped."), InstallerErrorKind::MayPass);
        const QString folder = entry.folder ? entry.relative : parentOf(entry.relative);
        errno = 0;
        if (!makeFolders(folder, record))
            return cannotWrite(entry, ArchiveSuccess, errno);
        if (entry.folder)
            continue;
        const QString path = absolute(entry.relative);
        struct stat st;
        const bool exists = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode))
            return cannotWrite(entry, ArchiveSuccess, EISDIR); // a folder is never replaced by a file
        if (journal) {
            if (!foldersSwept.contains(folder)) {
                foldersSwept.insert(folder);
                InstallJournal::removeStaleTemporaries(folder.isEmpty() ? appDir : absolute(folder));
                if (!journal->willWriteIn(folder))
                    return cannotWrite(entry, ArchiveSuccess, 0);
            }
            if (undoable && !(exists ? journal->keep(entry.relative) : journal->willCreate(entry.relative)))
                return cannotWrite(entry, ArchiveSuccess, 0);
        }
        errno = 0;
        const ArchiveResult result = archiveExtractToFile(archive, entry.index, entry.relative.toStdU16String());
        if (result != ArchiveSuccess)
            return cannotWrite(entry, result, errno);
        QDomElement element = record.createElement(QStringLiteral("File"));
        element.setAttribute(QStringLiteral("Name"), path);
        record.documentElement().appendChild(element);
        written.insert(QDir::cleanPath(path));
    }
    // One flush of the file system for every file and folder the package wrote, before the
    // install goes on to its commit: a flush a file made a package of thousands of entries
    // take a minute on a busy disk.
    if (!entries.isEmpty() && (!fileSystem.valid() || ::syncfs(fileSystem.get()) != 0)) {
        const int flushed = fileSystem.valid() ? errno : EBADF;
        return refuse(error, packageText("Could not write the files of %1 to disk").arg(packagePath) + reasonOf(flushed),
                      InstallerErrorKind::MayPass);
    }
    return true;
}
