/*
 * Shows one folder of shortcuts at a time in the modal programs menu and keeps the listing and
 * icon caches shared by every menu. show sets the start and current folder to the same text and
 * calls loadDir; clicked then either changes currentFolder and calls loadDir again, or stores the
 * chosen path and closes. A listing found in startFolderCacheDir is reused only while the folder's
 * modification time matches. Only start folders are written back there; buildCaches and
 * purgeCaches fill and empty the table, which owns its entries.
 */
#include "ProgramsMenu.h"

#include "DevicePaths.h"
#include "FLProgramItem.h"
#include "FlickList.h"
#include "FolderCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

bool ProgramsMenu::useCache = true;
bool ProgramsMenu::useIconsCache = true;
QHash<QString, QPixmap> ProgramsMenu::iconsCache;
QHash<QString, FolderCache *> ProgramsMenu::startFolderCacheDir;

namespace {

QString local(const QString &folder)
{
    return QString::fromStdString(DevicePaths::localPath(folder.toStdString()));
}

QDateTime modificationTime(const QString &folder)
{
    return QFileInfo(local(folder)).lastModified();
}

// The entries that are what they are listed as, a link counting as what it leads to: Qt
// lists a link to a device among the folders, and FIFOs, sockets, devices and links to
// them among the system entries, which hold the shortcuts.
QStringList only(const QDir &dir, QStringList names, bool (QFileInfo::*is)() const)
{
    // Keeps only the names whose QFileInfo, resolved against dir, answers true to the member test
    // `is`; the order from entryList is kept.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&dir, is](const QString &name) { return !(QFileInfo(dir, name).*is)(); }),
                names.end());
    return names;
}

QStringList subfolders(const QDir &dir)
{
    return only(dir, dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase), &QFileInfo::isDir);
}

QStringList shortcutFiles(const QDir &dir)
{
    return only(dir,
                dir.entryList({QStringLiteral("*.lnk")}, QDir::Files | QDir::System, QDir::Name | QDir::IgnoreCase),
                &QFileInfo::isFile);
}

} // namespace

ProgramsMenu::ProgramsMenu(QWidget *parent) : PickerWindow(parent) {}

ProgramsMenu::~ProgramsMenu() = default;

void ProgramsMenu::show(QString folder)
{
    createWindow(tr("Programs"), QCoreApplication::translate("KSCommandProvider", "Cancel"));
    loadStyle(QStringLiteral("programs_list"));
    connect(list, &FlickList::clicked, this, &ProgramsMenu::clicked);
    currentFolder = folder;
    startFolder = folder;
    loadDir();
    runWindow();
    // The list exists only while the menu runs and is null between shows.
    delete list;
    list = nullptr;
}

void ProgramsMenu::loadDir()
{
    list->clear();
    list->beginInitialize();
    const QDir dir(local(currentFolder));
    const bool atStart = currentFolder == startFolder;
    // Row 0 means "Back" only when this is set, which clicked relies on.
    hasBackRow = !atStart;
    if (hasBackRow)
        list->addItem(new FLProgramItem(QCoreApplication::translate("KSCommandProvider", "Back"), FLProgramItem::Back,
                                        false),
                      -1);

    const QDateTime modified = modificationTime(currentFolder);
    FolderCache *cached = startFolderCacheDir.value(currentFolder);
    QStringList folders;
    QStringList shortcuts;
    // Example: an entry read at time T is reused while the folder still reports T. At T2 the
    // folder is read again; the entry is refreshed only at the start folder with useCache on, so
    // an entry for another folder is left stale.
    if (cached && cached->lastModified == modified) {
        folders = cached->folders;
        shortcuts = cached->shortcuts;
    } else {
        FolderCache *entry = nullptr;
        if (atStart && useCache) {
            // An existing entry is overwritten in place, so the pointer held by the table stays
            // the only one.
            entry = cached;
            if (!entry) {
                entry = new FolderCache;
                startFolderCacheDir.insert(currentFolder, entry);
            }
        }
        folders = subfolders(dir);
        shortcuts = shortcutFiles(dir);
        if (entry) {
            entry->lastModified = modified;
            entry->folders = folders;
            entry->shortcuts = shortcuts;
        }
    }

    const bool cacheIcons = atStart && useIconsCache;
    for (const QString &name : qAsConst(folders)) {
        auto *row = new FLProgramItem(name, FLProgramItem::Folder, cacheIcons);
        row->owner = this;
        list->addItem(row, -1);
    }
    for (const QString &name : qAsConst(shortcuts)) {
        // A shortcut named "icon.lnk" is never shown as a row.
        if (name == QLatin1String("icon.lnk"))
            continue;
        // Shortcut rows carry absolute paths, which clicked hands to selectedPath. Folder rows
        // carry bare names, which clicked appends to currentFolder.
        auto *row = new FLProgramItem(dir.absoluteFilePath(name), FLProgramItem::Shortcut, cacheIcons);
        row->owner = this;
        list->addItem(row, -1);
    }
    list->endInitialize();
}

void ProgramsMenu::clicked(IFlickListItem *item)
{
    const auto *row = qobject_cast<FLProgramItem *>(item);
    if (!row)
        return;
    if (hasBackRow && row->index == 0) {
        // Up: to the text before the last "/" (a closing separator aside).
        const int p = upSeparator(currentFolder);
        // When p is negative, currentFolder is unchanged and the same folder is listed again. When
        // p is 0, the menu goes to the root "\".
        if (p > 0)
            currentFolder = currentFolder.left(p);
        else if (p == 0)
            currentFolder = QStringLiteral("\\");
        loadDir();
        return;
    }
    if (item->type() != FLProgramItem::Folder) {
        selectedPath = row->path;
        close();
        return;
    }
    // Example: "/Windows/Start Menu" and the row "Games" give "/Windows/Start Menu/Games".
    currentFolder += QLatin1Char('/') + row->path;
    loadDir();
}

QPixmap &ProgramsMenu::folderIcon()
{
    static QPixmap icon;
    return icon;
}

QPixmap &ProgramsMenu::backIcon()
{
    static QPixmap icon;
    return icon;
}

void ProgramsMenu::buildCaches(QString folder)
{
    // A folder already listed is not read again; purgeCaches must drop it first.
    if (startFolderCacheDir.contains(folder) || !useCache)
        return;
    auto *entry = new FolderCache;
    startFolderCacheDir.insert(folder, entry);
    const QDir dir(local(folder));
    entry->folders = subfolders(dir);
    entry->lastModified = modificationTime(folder);
    entry->shortcuts = shortcutFiles(dir);
}

void ProgramsMenu::purgeIconsCache()
{
    iconsCache.clear();
}

void ProgramsMenu::purgeCaches(QString folder)
{
    if (folder.isEmpty()) {
        qDeleteAll(startFolderCacheDir);
        startFolderCacheDir.clear();
        return;
    }
    // Deleting the null that take returns for an absent folder does nothing.
    delete startFolderCacheDir.take(folder);
}
