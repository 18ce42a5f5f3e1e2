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
#include <climits>

#include <sys/stat.h>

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

bool PackageExtractor::plan(const QString &packagePath, bool strict, QString *error)
{
    int count = 0;
    this->packagePath = packagePath;
    archive = openPackage(packagePath, &count);
    if (!archive) {
        *error = installerLastError();
        return false;
    }
    archiveSetBaseDirectory(archive, appDir.toStdU16String());
    qint64 bytes = 0;
    qint64 unpacked = 0; // what the planned entries declare; the reader writes no more
    QStringList folders;
    QSet<QString> named; // cleaned, lower-cased
    for (int i = 0; i < count; ++i) {
        ArchiveEntry entry;
        if (archiveGetEntry(archive, i, &entry) != ArchiveSuccess)
            continue; // an entry that cannot be read is passed over, as when extracting
        const QString name = QString::fromStdU16String(entry.name);
        const QString relative = cleanRelativePath(name);
        const bool folder = entry.attributes & ArchiveEntry::Directory;
        // The reader refuses these names as well: nothing of them would be written.
        if (relative.isEmpty() || relative == QLatin1String(".") || relative == QLatin1String("..")
            || relative.startsWith(QLatin1String("../")) || hasControlCharacter(relative))
            continue;
        // A name longer than the packages' paths hold (260 characters with its end) is no
        // entry of a package's: left out, the widget would lack it.
        if (name.size() > NameLimit) {
            *error = packageText("The package holds an entry whose name is too long: ") + name.left(64)
                + QStringLiteral("...");
            return false;
        }
        if (installerOwnsEntry(relative)) {
            // The manifest itself is read from the package, not extracted with it.
            if (relative.compare(QLatin1String("manifest.xml"), Qt::CaseInsensitive) != 0)
                qCWarning(lcInstaller) << "Package" << packagePath << "may not replace" << name;
            continue;
        }
        // One path written twice would be noted as made and then as kept (its first copy
        // then stays after a roll-back): such a package is no package.
        if (named.contains(relative.toLower())) {
            *error = packageText("The package holds two entries for ") + name;
            return false;
        }
        named.insert(relative.toLower());
        bool refused = installerProtectsPath(relative) || (!folder && othersFiles.contains(relative.toLower()));
        if (!refused && !folder) {
            const QString path = absolute(relative);
            const QString existing = CaseInsensitivePath::resolve(path);
            const QFileInfo info(existing);
            if (info.exists() || info.isSymLink()) {
                const QString existingRelative = QDir::cleanPath(existing).mid(appDir.size() + 1);
                refused = !mayReplace(relative) && !mayReplace(existingRelative);
            }
        }
        if (refused) {
            if (strict) {
                *error = packageText("The package may not write ") + name;
                return false;
            }
            qCWarning(lcInstaller) << "Package" << packagePath << "may not write" << name;
            continue;
        }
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
    if (unpacked > MaxUnpackedBytes) {
        *error = packageText("The package unpacks to more than %1 MB: ").arg(MaxUnpackedBytes / (1024 * 1024))
            + packagePath;
        return false;
    }
    // What the entries declare, in whole blocks, with their folders and a margin for the
    // catalogue and the definitions that the install writes anew beside the old ones.
    const qint64 needed = bytes + folderCount(folders) * Block + Margin + fileSize(absolute(QStringLiteral("widgets.xml")))
        + fileSize(absolute(QStringLiteral("configurators/simple.xml")));
    const qint64 available = installerFreeSpace(appDir);
    if (available >= 0 && needed > available) {
        *error = packageText("There is not enough free space to install ") + packagePath;
        return false;
    }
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
            if (!S_ISDIR(st.st_mode))
                return false;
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
    // found the disk full, else the entry's name.
    auto cannotWrite = [this, error](const Entry &entry) {
        if (journal && journal->failure() == InstallJournal::NoRoom)
            *error = packageText("There is not enough free space to install ") + packagePath;
        else
            *error = packageText("Could not write ") + entry.name;
        qCWarning(lcInstaller) << "Package" << packagePath << ":" << *error;
        return false;
    };
    for (const Entry &entry : qAsConst(entries)) {
        const QString folder = entry.folder ? entry.relative : parentOf(entry.relative);
        if (!makeFolders(folder, record))
            return cannotWrite(entry);
        if (entry.folder)
            continue;
        const QString path = absolute(entry.relative);
        struct stat st;
        const bool exists = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode))
            return cannotWrite(entry); // a folder is never replaced by a file
        if (journal) {
            if (!foldersSwept.contains(folder)) {
                foldersSwept.insert(folder);
                InstallJournal::removeStaleTemporaries(folder.isEmpty() ? appDir : absolute(folder));
                if (!journal->willWriteIn(folder))
                    return cannotWrite(entry);
            }
            if (undoable && !(exists ? journal->keep(entry.relative) : journal->willCreate(entry.relative)))
                return cannotWrite(entry);
        }
        if (archiveExtractToFile(archive, entry.index, entry.relative.toStdU16String()) != ArchiveSuccess)
            return cannotWrite(entry);
        QDomElement element = record.createElement(QStringLiteral("File"));
        element.setAttribute(QStringLiteral("Name"), path);
        record.documentElement().appendChild(element);
        written.insert(QDir::cleanPath(path));
    }
    return true;
}
