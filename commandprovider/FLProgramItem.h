#pragma once

#include "FLPickerItem.h"
#include "kscommandprovider_export.h"

#include <QPixmap>
#include <QString>

class ProgramsMenu;

// A row of the programs menu: a shortcut (kind 0), a folder (kind 1) or the row that goes
// back up (kind 2), drawn as the pickers' rows are with the icon of its shortcut or
// folder at its left. The icon is loaded when the list style has styled the row, from
// the menu's icon cache when it holds the row's key.
class KSCOMMANDPROVIDER_EXPORT FLProgramItem : public FLPickerItem
{
    Q_OBJECT
    // The icon files of the back row and of folder rows without an icon of their own,
    // relative to the application directory.
    Q_PROPERTY(QString BackIconPNG READ getBackIconFile WRITE setBackIconFile)
    Q_PROPERTY(QString DirIconPNG READ getDirIconFile WRITE setDirIconFile)

public:
    enum Kind { Shortcut = 0, Folder = 1, Back = 2 };

    // `path`: a shortcut's absolute path, a folder's name or the back row's text. A
    // shortcut row shows its file name without ".lnk"; the others show `path`. With
    // `useIconCache` an icon that had to be extracted is kept in the menu's icon cache.
    FLProgramItem(const QString &path, int kind, bool useIconCache);
    ~FLProgramItem() override;

    int type() override;
    void styleSet() override;
    // The row, its name beside the icon, then the icon.
    void paintItem(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget,
                   bool pixmapDrawn) override;

    QString getBackIconFile() const { return backIconFile; }
    void setBackIconFile(const QString &file) { backIconFile = file; }
    QString getDirIconFile() const { return dirIconFile; }
    void setDirIconFile(const QString &file) { dirIconFile = file; }

    ProgramsMenu *owner = nullptr; // the menu whose current folder keys the icon
    QString path;                  // see the constructor
    QPixmap icon;                  // set by styleSet; null when the row has none

private:
    int iconX = 2;             // left of the icon
    int iconY = 3;             // top of the icon
    bool useIconCache = false; // an extracted icon goes into the menu's icon cache
    QString dirIconFile;       // property DirIconPNG
    QString backIconFile;      // property BackIconPNG
    int kind = Shortcut;
};
