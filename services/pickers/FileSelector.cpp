/*
 * Drives the file picker on top of PickerWindow: show() builds the window and its menu, tidies the
 * start folder, fills the list through loadDir and blocks in runWindow until the window closes.
 * Taps reach clicked, which changes currentFolder and refills the list for ".." and folders, or
 * sets selectedPath and closes for a file; closeSelecting answers for the "Select" or "None"
 * action. The ".." row is told apart by its empty file path, an unresolvable link by kind 2.
 */
#include "FileSelector.h"

#include "FLFileItem.h"
#include "FlickList.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>

FileSelector::FileSelector(QWidget *parent) : PickerWindow(parent) {}

FileSelector::~FileSelector() = default;

void FileSelector::show(QString start, bool folders, QString filters, bool selectFolders, bool allowNone,
                        QString currentName)
{
    // "*.txt;*.log" becomes two patterns; an empty text becomes "*.*", which loadDir widens to
    // every file.
    const QStringList list = filters.isEmpty() ? QStringList{QStringLiteral("*.*")}
                                               : filters.split(QLatin1Char(';'));
    show(start, folders, list, selectFolders, allowNone, currentName);
}

void FileSelector::show(QString start, bool folders, QStringList filters, bool selectFolders, bool allowNone,
                        QString currentName)
{
    // createWindow must come first: it makes the list that the connect below and loadDir use.
    createWindow(tr("File Browser"), QCoreApplication::translate("WidgetsSelector", "Cancel"));
    connect(list, &FlickList::clicked, this, &FileSelector::clicked);
    showFolders = folders;
    selectFolder = selectFolders;
    nameFilters = filters;
    // "Select" wins over "None": with selectFolders the "None" action is never offered, whatever
    // allowNone says.
    if (selectFolder)
        actionSelect = addMenuAction(QStringLiteral("actionSelect"), tr("Select"));
    else if (allowNone)
        actionSelect = addMenuAction(QStringLiteral("actionSelect"), tr("None"));
    // actionSelect stays null when neither action is offered, and then nothing is connected.
    if (actionSelect)
        connect(actionSelect, &QAction::triggered, this, &FileSelector::closeSelecting);
    loadStyle(QStringLiteral("file_list"));
    // Folders written the device way ("\My Documents\Music") are walked as "/" paths:
    // going up looks for "/" only.
    start.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "." and ".." are resolved in the text ("<app>/.." is the folder above, so that its
    // ".." row goes up, not down again), as are doubled and closing separators.
    if (!start.isEmpty())
        start = QDir::cleanPath(start);
    startFolder = start;
    currentFolder = start;
    loadDir(currentName);
    runWindow();
}

void FileSelector::loadDir(QString name)
{
    list->clear();
    list->beginInitialize();
    const QDir dir(currentFolder);
    if (showFolders) {
        const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        // A folder text of one character such as "/", or an empty one, gets no ".." row.
        if (currentFolder.size() > 1) {
            auto *up = new FLFileItem(QStringLiteral(".."));
            up->kind = 1;
            list->addItem(up, -1);
        }
        for (const QFileInfo &info : folders) {
            auto *row = new FLFileItem(info.fileName());
            row->kind = 1;
            row->fileInfo = info;
            list->addItem(row, -1);
        }
    }
    // Picking a folder lists no files, so taps can only enter or leave folders.
    if (!selectFolder) {
        // "*.*" stands for every file, also one without a dot in its name.
        QStringList patterns = nameFilters;
        for (QString &pattern : patterns) {
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        const QFileInfoList files =
            dir.entryInfoList(patterns, QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
        // currentName names a file of the start folder only; after walking elsewhere a file of the
        // same name is not preselected.
        const bool preselect = !name.isEmpty() && currentFolder == startFolder;
        FLFileItem *preselected = nullptr;
        for (const QFileInfo &info : files) {
            auto *row = new FLFileItem(info.fileName());
            row->fileInfo = info;
            // A link that leads nowhere (or round in a loop) is neither file nor folder.
            if (!info.exists())
                row->kind = 2;
            list->addItem(row, -1);
            // The first match wins; the name comparison is case-sensitive even though the listing
            // is sorted ignoring case.
            if (preselect && !preselected && info.fileName() == name)
                preselected = row;
        }
        if (preselected)
            list->select(preselected);
    }
    list->endInitialize();
}

void FileSelector::clicked(IFlickListItem *item)
{
    const auto *row = qobject_cast<FLFileItem *>(item);
    if (!row)
        return;
    if (row->kind == 2)
        return; // nothing to pick or enter
    if (row->fileInfo.filePath().isEmpty()) {
        // ".." goes up to the text before the last "/" (a closing separator aside).
        const int p = upSeparator(currentFolder);
        // For example "/a/b" is cut at 2 to "/a", "/a" gives 0 and becomes "/", and a text with no
        // "/" (-1) stays as it is and is only reloaded.
        if (p > 0)
            currentFolder = currentFolder.left(p);
        else if (p == 0)
            currentFolder = QStringLiteral("/");
        loadDir(QString());
        return;
    }
    if (row->fileInfo.isDir()) {
        // A folder text already ending in a separator gets no second one: "/" and "Music" give
        // "/Music", "/a" and "b" give "/a/b".
        const bool closed = currentFolder.endsWith(QLatin1Char('/')) || currentFolder.endsWith(QLatin1Char('\\'));
        currentFolder += (closed ? QString() : QStringLiteral("/")) + row->text;
        loadDir(QString());
        return;
    }
    if (selectFolder)
        return;
    // absoluteFilePath resolves a relative currentFolder against the process's working directory.
    selectedPath = row->fileInfo.absoluteFilePath();
    close();
}

void FileSelector::closeSelecting()
{
    const auto *row = qobject_cast<FLFileItem *>(list->selected());
    if (!row)
        return;
    if (selectFolder)
        selectedPath = row->fileInfo.filePath().isEmpty() ? QString() : row->fileInfo.absolutePath();
    else
        selectedPath = QStringLiteral("None");
    close();
}
