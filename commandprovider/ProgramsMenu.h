#pragma once

#include "PickerWindow.h"
#include "kscommandprovider_export.h"

#include <QHash>
#include <QPixmap>
#include <QString>

struct FolderCache;
class FLProgramItem;
class IFlickListItem;

// The modal programs menu: one folder of program shortcuts at a time, subfolders before
// shortcuts, each with its icon, and a "Back" row away from the start folder. A tap on
// the selected shortcut ends the menu with it in selectedPath; nothing picked leaves
// selectedPath empty. The user never walks above the start folder.
//
// Two caches live as long as the library: the listings of start folders, renewed when a
// folder's modification time changes ("main/useProgramsCache"), and the icons of the rows
// of start folders ("main/useProgramsIconCache"), which never expire until purged.
class KSCOMMANDPROVIDER_EXPORT ProgramsMenu : public PickerWindow
{
    Q_OBJECT

public:
    explicit ProgramsMenu(QWidget *parent);
    ~ProgramsMenu() override;

    // Runs the menu on `folder` (as scripts write it) and returns when it has closed.
    void show(QString folder);

    // Lists `folder` into the listing cache, unless it is there already or the cache is
    // off. Icons are not touched.
    static void buildCaches(QString folder);
    static void purgeIconsCache();
    // Drops the listing of `folder`, or every listing when `folder` is empty.
    static void purgeCaches(QString folder);

    QString selectedPath; // the chosen shortcut's absolute path; empty when none

    static bool useCache;      // keep the listings of start folders
    static bool useIconsCache; // keep the icons of the rows of start folders

public slots:
    // A tap on the selected row: "Back" goes up, a folder opens, a shortcut is chosen.
    void clicked(IFlickListItem *item);

protected:
    // Fills the list with the current folder.
    void loadDir();

    QString currentFolder;    // the folder on screen, as written
    QString startFolder;      // the folder given to show()
    bool hasBackRow = false;  // row 0 is the back row

private:
    friend class FLProgramItem;

    static QHash<QString, QPixmap> iconsCache;               // icons by row key
    static QHash<QString, FolderCache *> startFolderCacheDir; // listings by folder text; owned
    // The icon of folder rows without their own and the back row's: made when first
    // asked for, since no pixmap may exist before the application.
    static QPixmap &folderIcon();
    static QPixmap &backIcon();
};
