#pragma once

#include "ksmainprovider_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the install window said once of the entries of "install/" that stay there: a
// package that cannot install as the directory stands now (an older version than the one
// installed, a file standing where it needs a folder) and a ".zip" that is no package (a
// folder) are said at the first run that finds them, and not again while the same file
// stays for the same reason. The notes are kept in "uninstall/install.notices", one line
// each: the SHA-256 of the entry's identity (name, size, time, file number) and of the
// words said. A run that looked at every entry keeps only the notes it made or met again,
// so notes of what left the folder go.
class KSMAINPROVIDER_EXPORT InstallNotices
{
public:
    // The most notes kept; the oldest beyond it go first.
    static constexpr int MaxNotes = 1024;

    // Reads the notes of the application directory `appPath` (ending in "/"); a file that
    // cannot be read, or lines that are no notes, count as none.
    explicit InstallNotices(const QString &appPath);

    // Whether `text` is to be said of the entry at `path`: true the first time, and false
    // while the same entry stays for the same words.
    bool isNew(const QString &path, const QString &text);
    // Writes the notes back when they changed; `wholeRun` when every entry of the folder
    // was looked at (the notes not met again then go). A failure is logged: the note is
    // said again at the next run.
    void save(bool wholeRun);

private:
    QString file;
    QList<QByteArray> before; // in the order of the file
    QList<QByteArray> met;    // this run's, in the order met
};
