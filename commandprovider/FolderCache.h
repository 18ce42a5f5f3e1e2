#pragma once

#include <QDateTime>
#include <QStringList>

// The listing of one start folder of the programs menu, as it was when the folder last
// changed: its subfolders and its shortcut files (the name "icon.lnk" included).
struct FolderCache
{
    QStringList folders;    // names of the subfolders, as listed
    QStringList shortcuts;  // names of the shortcut files, as listed
    QDateTime lastModified; // the folder's modification time when it was listed
};
