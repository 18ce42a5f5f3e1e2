#pragma once

#include "PickerWindow.h"
#include "kestroservices_export.h"

#include <QString>
#include <QStringList>

class IFlickListItem;
class QAction;

// The modal file and folder picker. It shows one folder at a time, folders (with a ".."
// row that goes up) before files, lets the user walk down and up, and leaves the answer
// in selectedPath: a file tapped twice, the folder on screen after "Select" (when
// picking a folder; empty on the ".." row), "None" after "None", or nothing when the
// window was cancelled, closed or hidden. A start folder written the device way has its
// every "\" turned into "/" before the picker walks from it.
class KESTROSERVICES_EXPORT FileSelector : public PickerWindow
{
    Q_OBJECT

public:
    explicit FileSelector(QWidget *parent);
    ~FileSelector() override;

    // Runs the picker from `startFolder` and returns when it has closed. Files matching
    // `nameFilters` are listed unless `selectFolder`; folders when `showFolders`. With
    // `selectFolder` the menu offers "Select", else with `allowNone` "None". A file named
    // `currentName` in the start folder is preselected.
    void show(QString startFolder, bool showFolders, QStringList nameFilters, bool selectFolder, bool allowNone,
              QString currentName);
    // The same with the filters as one ";"-separated text; an empty text lists all files.
    void show(QString startFolder, bool showFolders, QString nameFilters, bool selectFolder, bool allowNone,
              QString currentName);

    QString selectedPath; // the answer, empty unless something was picked

public slots:
    // A tap on the selected row: ".." goes up, a folder opens, a file is picked.
    void clicked(IFlickListItem *item);
    // "Select" or "None" with a row selected ends the picker with its answer.
    void closeSelecting();

protected:
    // Fills the list with the current folder; `name` is a file to preselect.
    void loadDir(QString name);

    QAction *actionSelect = nullptr; // "Select" or "None", when offered
    bool showFolders = true;         // folders and the ".." row are listed
    bool selectFolder = false;       // a folder is picked; files are not listed
    QStringList nameFilters;         // wildcards of the files listed
    QString startFolder;             // the folder show() began in
    QString currentFolder;           // the folder on screen, as written
};
